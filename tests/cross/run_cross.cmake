# Runs ovy-cross once and checks what it did.  Used by the tests in this folder.
#
#   -DTOOL=path/to/ovy-cross -DDIR=working-dir -DARGS="--tokens;x.py"
#   -DEXPECT_RC=0|1|2
#   -DEXPECT_OUT=file   (optional) expected stdout, byte for byte
#   -DEXPECT_ERR=file   (optional) expected stderr, byte for byte
#   -DONE_ERR_LINE=1    (optional) stderr must be exactly one line
#   -DACTUAL=prefix     where the actual output is kept for inspection
execute_process(COMMAND ${TOOL} ${ARGS}
                WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(failures "")
if(DEFINED ACTUAL)
  file(WRITE ${ACTUAL}.out "${out}")
  file(WRITE ${ACTUAL}.err "${err}")
endif()
if(NOT "${rc}" STREQUAL "${EXPECT_RC}")
  string(APPEND failures "exit status ${rc}, expected ${EXPECT_RC}\n")
endif()
foreach(stream OUT ERR)
  if(DEFINED EXPECT_${stream})
    file(READ ${DIR}/${EXPECT_${stream}} expected)
    string(TOLOWER ${stream} s)
    if(NOT "${${s}}" STREQUAL "${expected}")
      string(APPEND failures "std${s} differs from ${EXPECT_${stream}}")
      if(DEFINED ACTUAL)
        execute_process(COMMAND diff -u ${DIR}/${EXPECT_${stream}} ${ACTUAL}.${s} OUTPUT_VARIABLE d)
        string(APPEND failures ":\n${d}")
      endif()
      string(APPEND failures "\n")
    endif()
  endif()
endforeach()
if(ONE_ERR_LINE AND NOT "${err}" MATCHES "^[^\n]+\n$")
  string(APPEND failures "stderr is not exactly one line: [${err}]\n")
endif()
if(failures)
  message(FATAL_ERROR "ovy-cross ${ARGS}:\n${failures}")
endif()
