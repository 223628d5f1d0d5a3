# Decoding from each place that --index lists gives the tail of the full
# conversion, from that place's paragraph on. (The JSON view of the same is
# checked in process, in render_test.)
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)

foreach(example letter styles region long)
  set(doc examples/${example}.ow)
  owconv_run(index ARGS --index ${doc})
  owconv_run(full ARGS --layout ${doc})
  string(REPLACE "\n" ";" places "${index_OUT}")
  string(REPLACE ";" "\\;" text "${full_OUT}")
  string(REPLACE "\n" ";" lines "${text}")
  list(LENGTH places n)
  if(n LESS 5)
    message(SEND_ERROR "${example}: only ${n} places listed")
  endif()
  foreach(place ${places})
    separate_arguments(fields UNIX_COMMAND "${place}")
    list(GET fields 0 paragraph)
    list(GET fields 2 record)
    math(EXPR skip "${paragraph} - 1")
    list(SUBLIST lines ${skip} -1 tail)
    list(JOIN tail "\n" expected)
    owconv_run(r ARGS --layout --from ${record} ${doc})
    expect_equal("${example} from paragraph ${paragraph} (exit status)" "${r_RC}" 0)
    expect_equal("${example} from paragraph ${paragraph}" "${r_OUT}" "${expected}")
  endforeach()
endforeach()

# The same through standard input, which the filter reads through the
# window: it goes back to the format line that a record names.
owconv_run(index ARGS --index examples/long.ow)
string(STRIP "${index_OUT}" index_OUT)
string(REPLACE "\n" ";" places "${index_OUT}")
list(GET places -1 last)
separate_arguments(fields UNIX_COMMAND "${last}")
list(GET fields 2 record)
owconv_run(file ARGS --from ${record} examples/long.ow)
owconv_run(piped INPUT_FILE examples/long.ow ARGS --from ${record} -)
expect_equal("long.ow from its last place, through standard input" "${piped_OUT}" "${file_OUT}")

# A record that names places outside the document says so, not that the
# document ends early. (Offsets little-endian: pos first, then the format
# line's offset.)
set(misfits
  "past the end|ffff000000000000f00001000000000000001800|offset 65535 lies past the end \\(1537 bytes\\)"
  "before the text|1000000000000000f00001000000000000001800|offset 16 lies before the text"
  "format line after the place|0003000000200000f00001000000000000001800|its format line at offset 8192 lies after its offset 768")
foreach(c IN LISTS misfits)
  string(REPLACE "|" ";" fields "${c}")
  list(POP_FRONT fields name record pattern)
  owconv_run(r ARGS --from ${record} examples/letter.ow)
  expect_equal("${name}: exit status" "${r_RC}" 1)
  if(NOT r_ERR MATCHES "the record does not belong to this document: ${pattern}")
    message(SEND_ERROR "${name}: [${r_ERR}]")
  endif()
endforeach()
