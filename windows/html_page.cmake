# cmake "-DCONVERT=mandoc;-T;html" -DPAGE=man/pgcd.1 -DOUTPUT=pgcd.html -P html_page.cmake
# A manual page as HTML: CONVERT's command on PAGE, its output into OUTPUT.
execute_process(COMMAND ${CONVERT} ${PAGE} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${CONVERT} ${PAGE}: ${errors}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
