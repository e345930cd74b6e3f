# Runs corvane-convert with its stand-in host: cmake -DTOOL=... -DWORK=... -P ConvertToolTest.cmake
set(failures "")

function(run_tool)
  execute_process(COMMAND ${TOOL} ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status TIMEOUT 60)
  set(output "${output}" PARENT_SCOPE)
  set(error "${error}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    set(failures "${failures}\n${what}:\n  expected [${expected}]\n  actual   [${actual}]" PARENT_SCOPE)
  endif()
endfunction()

function(expect_contains what text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    set(failures "${failures}\n${what}:\n  [${part}] not found in\n  [${text}]" PARENT_SCOPE)
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(deck ${WORK}/jfet.cir)
file(WRITE ${deck} "* jfets\nJ1 d g s jmod\nR1 d 0 1k\n.SUBCKT amp a b\nJ2 a b 0 jm\n.ENDS\n")
run_tool(deck --engine quellin --lf ${deck})
expect("quellin: status" "${status}" "0")
expect("quellin: messages name top-level devices only"
  "${error}"
  "[Error] Corvane: J1 - JFET device not supported by Quellin\n[Error] Corvane: JFET device not supported by Quellin\n")

set(plot ${WORK}/plot.cir)
file(WRITE ${plot} "R1 OUT 0 1k\n*PLOT TRAN 0 0 A=OUT\n")
run_tool(deck --lf ${plot})
expect("graphs by default: status" "${status}" "0")
expect_contains("graphs by default" "${output}" "\n.GRAPH OUT ")
run_tool(deck --lf --graphs on ${plot})
expect_contains("--graphs on" "${output}" "\n.GRAPH OUT ")
run_tool(deck --lf --graphs off ${plot})
expect("--graphs off: status" "${status}" "0")
expect_contains("--graphs off" "${output}" "\n*GRAPH OUT ")
run_tool(deck --graphs maybe ${plot})
expect("--graphs maybe: status" "${status}" "2")
expect_contains("--graphs maybe: reason" "${error}" "--graphs needs on or off\n")

if(failures)
  message(FATAL_ERROR "corvane-convert with a stand-in host:${failures}")
endif()
