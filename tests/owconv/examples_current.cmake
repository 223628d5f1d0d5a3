# The committed example documents are what the generator writes.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
fresh_dir(dir examples)
execute_process(COMMAND ${_emulator} ${MAKE_EXAMPLES} ${dir} RESULT_VARIABLE rc)
expect_equal("make_examples exit status" "${rc}" 0)
file(GLOB made RELATIVE ${dir} ${dir}/*.ow)
file(GLOB kept RELATIVE ${SOURCE_DIR}/examples ${SOURCE_DIR}/examples/*.ow)
expect_equal("example documents" "${made}" "${kept}")
foreach(name ${made})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/${name}
                          ${SOURCE_DIR}/examples/${name} RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "examples/${name} is not what make_examples writes: "
                       "run tests/owconv/regenerate.sh")
  endif()
endforeach()
