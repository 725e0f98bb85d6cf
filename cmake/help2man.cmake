# Makes a manual page from a program's --help with help2man (cmake -P). A program whose
# --help does not succeed gets no page, with a note, so the build does not depend on it.
#   -DPROGRAM=<file> -DOUTPUT=<page> -DSTAMP=<file> -DNAME=<one line> -DVERSION=<version>
file(REMOVE "${OUTPUT}")
execute_process(COMMAND env -u DISPLAY -u SETUP_UI "${PROGRAM}" --help
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 20)
if(status EQUAL 0)
  execute_process(COMMAND env -u DISPLAY -u SETUP_UI help2man --no-info --no-discard-stderr
                          "--name=${NAME}" "--version-string=${VERSION}" "--output=${OUTPUT}" "${PROGRAM}"
                  RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed for ${PROGRAM}")
  endif()
else()
  message(STATUS "No manual page for ${PROGRAM}: its --help did not succeed")
endif()
file(TOUCH "${STAMP}")
