# SPDX-License-Identifier: Apache-2.0
# cmake -DFILES=a;b|c;d -DDESTINATION=dir -P CopyRuntime.cmake: copies each
# file into DESTINATION unless the same bytes are there (an empty list is
# nothing to do, where `cmake -E copy_if_different` would fail).
string(REPLACE "|" ";" files "${FILES}")
foreach(f ${files})
  get_filename_component(name "${f}" NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${f}" "${DESTINATION}/${name}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot copy ${f} to ${DESTINATION}")
  endif()
endforeach()
