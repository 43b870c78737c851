# Runs the composer and compares its output with the committed module.
execute_process(COMMAND ${COMPOSE} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compose failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE differs)
if(differs)
  file(SIZE ${OUTPUT} made)
  file(SIZE ${EXPECTED} kept)
  message(FATAL_ERROR "compose output (${made} bytes) differs from ${EXPECTED} (${kept} bytes); "
                      "regenerate it with: compose ${EXPECTED}")
endif()
