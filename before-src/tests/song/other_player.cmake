# openmpt123 --info must load the song and report one pass of 2:03.52.
execute_process(COMMAND ${OPENMPT123} --info ${SONG} OUTPUT_VARIABLE info ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "openmpt123 failed (${status}): ${errors}")
endif()
foreach(expected "Duration...: 02:03.5" "Channels...: 18" "Orders.....: 36" "Patterns...: 24"
                 "Instruments: 6" "Samples....: 12")
  string(FIND "${info}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "openmpt123 --info lacks \"${expected}\":\n${info}")
  endif()
endforeach()
