# The icon tool names the file it could not read or write and ends with status 1, and renders a
# picture it can read. Run as
#   cmake -DTOOL=<tessan-icon-tool> -DPICTURE=<a PNG> -DWORK=<scratch folder> -P icon_tool_failures.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Each case: input, output, the status expected, and what standard error must name.
set(cases
    "${WORK}/missing.png|${WORK}/out.png|1|${WORK}/missing.png: "
    "${PICTURE}|${WORK}/no-such-folder/out.png|1|${WORK}/no-such-folder/out.png: "
    "${PICTURE}|${WORK}/out.png|0|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 input)
  list(GET fields 1 output)
  list(GET fields 2 expected)
  list(LENGTH fields count)
  set(named "")
  if(count GREATER 3)
    list(GET fields 3 named)
  endif()
  execute_process(COMMAND ${TOOL} png ${input} 16 ${output} RESULT_VARIABLE status
                  ERROR_VARIABLE errors)
  if(NOT status STREQUAL expected)
    message(FATAL_ERROR "${input} to ${output}: status ${status}, not ${expected}:\n${errors}")
  endif()
  if(named AND NOT errors MATCHES "^${named}")
    message(FATAL_ERROR "${input} to ${output}: standard error does not name the file:\n${errors}")
  endif()
  if(expected EQUAL 0 AND NOT EXISTS ${output})
    message(FATAL_ERROR "${input}: no ${output} written")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
