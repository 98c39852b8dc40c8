# Plays a scenario file that must fail and checks what the runner says about it:
# exit status 1 and standard output exactly as in the expected file.
string(REPLACE "|" ";" options "${OPTIONS}")
execute_process(
  COMMAND ${RUNNER} ${options} ${FILE}
  WORKING_DIRECTORY ${DIR}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 240)
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the runner printed:\n${output}\nexpected:\n${expected}\n"
                      "standard error:\n${errors}")
endif()
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "the runner ended with status '${status}', expected 1")
endif()
