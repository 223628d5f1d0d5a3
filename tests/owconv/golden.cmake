# One example in one view against its golden file; the damaged example
# must also fail with its message.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/views.cmake)

owconv_run(r ARGS ${view_args_${VIEW}} examples/${EXAMPLE}.ow)
file(READ ${SOURCE_DIR}/tests/owconv/golden/${EXAMPLE}.${VIEW} golden)
expect_equal("output of ${EXAMPLE}.ow as ${VIEW}" "${r_OUT}" "${golden}")
if(EXAMPLE STREQUAL "damaged")
  expect_equal("exit status" "${r_RC}" 1)
  expect_equal("diagnostics" "${r_ERR}" "owconv: examples/damaged.ow: ends early at offset 1541\n")
else()
  expect_equal("exit status" "${r_RC}" 0)
  expect_equal("diagnostics" "${r_ERR}" "")
endif()
