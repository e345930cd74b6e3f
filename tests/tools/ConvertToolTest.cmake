# Runs corvane-convert as a user would: cmake -DTOOL=... -DWORK=... -P ConvertToolTest.cmake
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
  file(READ ${WORK}/stdout.txt output_text)
  set(output "${output}" PARENT_SCOPE)
  set(output_text "${output_text}" PARENT_SCOPE)
  set(error "${error}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    set(failures "${failures}\n${what}:\n  expected [${expected}]\n  actual   [${actual}]" PARENT_SCOPE)
  endif()
endfunction()

function(expect_output what expected)
  string(HEX "${expected}" expected_hex)
  expect("${what}" "${output}" "${expected_hex}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(expect_contains what text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    set(failures "${failures}\n${what}:\n  [${part}] not found in\n  [${text}]" PARENT_SCOPE)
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

set(library ${WORK}/library.lib)
file(WRITE ${library} "* lib\n.NODE_MAP a b\n.IC 1 0\nX1 a b S PINNAMES: P Q\n")
run_tool(ARGS model ${library})
expect("model: status" "${status}" "0")
expect_output("model: output" "* lib\r\n*NODE_MAP a b\r\n.IC V(1)=0\r\nX1 a b S")
expect("model: standard error" "${error}" "")

set(vars ${WORK}/vars.lib)
file(WRITE ${vars} ".SUBCKT S 1 2 VARS: A=1\nR1 1 2 {A}\n.ENDS S\n")
run_tool(ARGS model --engine quellin --name S_2 --vars A=2 --lf ${vars})
expect("model without installation: status" "${status}" "1")
expect("model without installation: dialog" "${error}" "Error: Can't find valid Corvane installation\n")
expect_output("model without installation: output" "")

run_tool(ARGS model --engine quellin --lf INPUT ${library})
expect("quellin model: status" "${status}" "0")
expect_output("quellin model: output" "* lib\n*NODE_MAP a b\n.IC 1 0\nX1 a b S PINNAMES: P Q")

run_tool(ARGS deck --engine nonesuch ${deck})
expect("unknown engine: status" "${status}" "2")
expect("unknown engine: message" "${error}" "unknown engine: nonesuch (valid engines: corvane, quellin)\n")

run_tool(ARGS deck --colour ${deck})
expect("unknown option: status" "${status}" "2")
expect("unknown option: message" "${error}"
  "unknown option: --colour\nusage: corvane-convert deck [--engine corvane|quellin] [--graphs on|off] [--lf] [FILE]\n       corvane-convert model [--engine corvane|quellin] [--name NAME] [--vars VALUES] [--lf] [FILE]\n")

# Messages reach standard error through the stand-in host; only top-level devices are found in its netlist, and
# their messages start with the place of the card. An error message makes the exit status 1.
set(jfets ${WORK}/jfet.cir)
file(WRITE ${jfets} "* jfets\nJ1 d g s jmod\nR1 d 0 1k\n.SUBCKT amp a b\nJ2 a b 0 jm\n.ENDS\n")
run_tool(ARGS deck --engine quellin --lf ${jfets})
expect("quellin: status" "${status}" "1")
expect("quellin: messages name top-level devices only"
  "${error}"
  "${jfets}:2: [Error] Corvane: J1 - JFET device not supported by Quellin\n[Error] Corvane: JFET device not supported by Quellin\n")

# Models and subcircuits: with no simulator installation every extraction fails at once; after the other
# messages, a warning at the model's card says what its conversion lacks (one for models that lack the same),
# one dialog after them names how many models failed alike, and the deck is still converted; an error shown is
# an exit status of 1.
set(models ${WORK}/models.cir)
file(WRITE ${models} ".MODEL DZ D(BV=5.1)\n.MODEL D1 D\n.SUBCKT IDEALTRANS a b c d\n.ENDS\nX1 n1 n2 n3 n4 IDEALTRANS\n")
set(ENV{XDG_CONFIG_HOME} ${WORK}/no-settings)
run_tool(ARGS deck --engine quellin --lf ${models})
expect("quellin models: status" "${status}" "1")
expect("quellin models: dialogs and messages"
  "${error}"
  "${models}:3: [Hint] Corvane: Using built-in Quellin equivalent of IDEALTRANS model\n${models}:1: [Warning] Corvane: .MODEL DZ: Zener parameters not extracted; ZENER_DIODE is written without IS, N, RS, VZ, RZ, Ileak, Itest and PMAX, which the simulation reports missing\n${models}:2: [Warning] Corvane: .MODEL D1: part limits not looked up; the converted model uses IMAX=0.1\nError: Can't find valid Corvane installation (2 models)\n")
expect_contains("quellin models: Zener equivalent" "${output_text}" "Xx 1 2 ZENER_DIODE vars: \n.ENDS DZ\n")
expect_contains("quellin models: transformer" "${output_text}" "!Tx N_WIND=2 1 2 N1=1 3 4 N2={RATIO}\n")
expect_contains("quellin models: instance" "${output_text}" "\nX1 5 6 7 8 IDEALTRANS")

set(plot ${WORK}/plot.cir)
file(WRITE ${plot} "R1 OUT 0 1k\n*PLOT TRAN 0 0 A=OUT\n")
run_tool(ARGS deck --lf ${plot})
expect("graphs by default: status" "${status}" "0")
expect_contains("graphs by default" "${output_text}" "\n.GRAPH OUT ")
run_tool(ARGS deck --lf --graphs on ${plot})
expect_contains("--graphs on" "${output_text}" "\n.GRAPH OUT ")
run_tool(ARGS deck --lf --graphs off ${plot})
expect("--graphs off: status" "${status}" "0")
expect_contains("--graphs off" "${output_text}" "\n*GRAPH OUT ")
run_tool(ARGS deck --graphs maybe ${plot})
expect("--graphs maybe: status" "${status}" "2")
expect_contains("--graphs maybe: reason" "${error}" "--graphs needs on or off\n")

if(failures)
  message(FATAL_ERROR "corvane-convert:${failures}")
endif()
