# Runs corvane-convert as a user would: cmake -DTOOL=... -DWORK=... -P ToolTest.cmake
set(failures "")

function(run_tool)
  cmake_parse_arguments(ARG "" "INPUT" "ARGS" ${ARGN})
  set(input_option "")
  if(ARG_INPUT)
    set(input_option INPUT_FILE ${ARG_INPUT})
  endif()
  execute_process(COMMAND ${TOOL} ${ARG_ARGS}
    ${input_option}
    OUTPUT_FILE ${WORK}/stdout.txt
    ERROR_VARIABLE error
    RESULT_VARIABLE status
    TIMEOUT 60)
  # Read as hex: a text read would fold CR LF into LF.
  file(READ ${WORK}/stdout.txt output HEX)
  set(output "${output}" PARENT_SCOPE)
  set(error "${error}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

function(expect_output what expected)
  string(HEX "${expected}" expected_hex)
  expect("${what}" "${output}" "${expected_hex}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    set(failures "${failures}\n${what}:\n  expected [${expected}]\n  actual   [${actual}]" PARENT_SCOPE)
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(deck ${WORK}/small.cir)
file(WRITE ${deck} "R1 a b 1k ; load\n.MODEL 1N4148 D\n\n")

run_tool(ARGS deck --engine corvane ${deck})
expect("file: status" "${status}" "0")
expect_output("file: output is CR LF without a final line break" "R1 a b 1k\r\n.MODEL _1N4148 D")
expect("file: standard error" "${error}" "")

run_tool(ARGS deck --lf ${deck})
expect("--lf: status" "${status}" "0")
expect_output("--lf: output" "R1 a b 1k\n.MODEL _1N4148 D")

run_tool(ARGS deck --engine corvane INPUT ${deck})
expect("standard input: status" "${status}" "0")
expect_output("standard input: output" "R1 a b 1k\r\n.MODEL _1N4148 D")

set(missing ${WORK}/no-such-deck.cir)
file(REMOVE ${missing})
run_tool(ARGS deck --engine corvane ${missing})
expect("missing file: status" "${status}" "2")
expect("missing file: message" "${error}" "cannot open ${missing}: No such file or directory\n")
expect_output("missing file: output" "")

run_tool(ARGS model ${deck})
expect("model: status" "${status}" "2")
expect("model: message" "${error}" "the model sub-command is not available yet\n")

run_tool(ARGS deck --engine nonesuch ${deck})
expect("unknown engine: status" "${status}" "2")
expect("unknown engine: message" "${error}" "unknown engine: nonesuch\n")

run_tool(ARGS deck --colour ${deck})
expect("unknown option: status" "${status}" "2")
expect("unknown option: message" "${error}"
  "unknown option: --colour\nusage: corvane-convert deck [--engine corvane|quellin] [--lf] [FILE]\n")

if(failures)
  message(FATAL_ERROR "corvane-convert:${failures}")
endif()
