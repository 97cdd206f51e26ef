# Renders the manual page as plain text for systems without man (the Windows zip):
#   cmake -DGROFF=<groff> -DINPUT=<page.1> -DOUTPUT=<page.txt> -P RenderManPage.cmake
# ASCII output without overstriking or escape sequences, so that any editor shows it.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${INPUT}"
                OUTPUT_FILE "${OUTPUT}" ERROR_VARIABLE Errors RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "groff could not render ${INPUT} (${Status}):\n${Errors}")
endif()
