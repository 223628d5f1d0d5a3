# The examples and md_documents' documents through pandoc_check.py.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
fresh_dir(dir pandoc)
execute_process(COMMAND ${MD_DOCUMENTS} ${dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "md_documents: ${rc}")
endif()
file(GLOB made ${dir}/*.ow)
file(GLOB examples ${SOURCE_DIR}/examples/*.ow)
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/pandoc_check.py ${OWCONV}
                        ${CMAKE_CURRENT_LIST_DIR}/pandoc_rows.lua ${examples} ${made}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "pandoc read back something else (above)")
endif()
file(REMOVE_RECURSE ${dir})
