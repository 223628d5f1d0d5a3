# Streams and devices read through the bounded window, and an output that
# cannot take more ends the work at once.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)

# Endless devices are refused by what their first blocks hold, with a
# message and status 1, never an abort.
foreach(device /dev/zero /dev/urandom)
  owconv_run(r ARGS ${device})
  expect_equal("${device}: exit status" "${r_RC}" 1)
  expect_equal("${device}: message" "${r_ERR}"
               "owconv: ${device}: is not an OfficeWriter document\n")
endforeach()
owconv_run(r INPUT_FILE /dev/zero ARGS -)
expect_equal("- </dev/zero: exit status" "${r_RC}" 1)
expect_equal("- </dev/zero: message" "${r_ERR}"
             "owconv: -: is not an OfficeWriter document\n")

# A document on standard input converts as the file does.
owconv_run(file ARGS -f json examples/long.ow)
owconv_run(piped INPUT_FILE examples/long.ow ARGS -f json -)
string(REPLACE "\"file\":\"examples/long.ow\"" "\"file\":\"standard input\"" file_OUT "${file_OUT}")
expect_equal("long.ow through standard input" "${piped_OUT}" "${file_OUT}")

# A reader that takes ten bytes of a large raw view, and a full device:
# owconv stops within a buffer instead of decoding the rest (which takes
# many seconds).
foreach(view "-f;raw;-" "-o;/dev/full;-f;raw;-")
  string(TIMESTAMP start "%s")
  if(view MATCHES "/dev/full")
    execute_process(COMMAND ${_emulator} ${BIG_DOCUMENT} prose 256
                    COMMAND ${_emulator} ${OWCONV} ${view}
                    RESULT_VARIABLE rcs ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${_emulator} ${BIG_DOCUMENT} prose 256
                    COMMAND ${_emulator} ${OWCONV} ${view}
                    COMMAND head -c 10
                    OUTPUT_VARIABLE out RESULTS_VARIABLE rcs ERROR_VARIABLE err)
    expect_equal("${view}: the ten bytes" "${out}" "SOEmitSect")
  endif()
  string(TIMESTAMP end "%s")
  math(EXPR took "${end} - ${start}")
  if(took GREATER 5)
    message(SEND_ERROR "${view}: took ${took} s to notice its output was gone")
  endif()
endforeach()
if(NOT err MATCHES "cannot write /dev/full: No space left on device")
  message(SEND_ERROR "full device: [${err}]")
endif()
