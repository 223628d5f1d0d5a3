# What owconv says, and with which status, for each kind of bad input and
# wrong usage; standard output carries nothing but documents.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
fresh_dir(dir errors)
file(WRITE ${dir}/empty.ow "")
file(MAKE_DIRECTORY ${dir}/folder.ow)
set(good examples/letter.ow)

# Files that are not documents. Nothing marks a document as one, so these
# are the kinds a user hands over by mistake, and the edges of what the
# filter can read: a picture and plain text (no format line ends in the
# first block), bytes at random (the same ones every run, and no 0x11
# among them), and a format line that ends after the first block, before
# text the file cuts off or text that runs to a proper end.
string(ASCII 137 80 78 71 13 10 26 10 png_signature)
file(WRITE ${dir}/picture.png "${png_signature}IHDR and the rest of a picture")
string(REPEAT "Plain text, one line after another, and no document at all.\n" 20 plain)
file(WRITE ${dir}/notes.txt "${plain}")
set(seed 12345)
set(noise "")
foreach(i RANGE 2047)
  math(EXPR seed "(${seed} * 1103515245 + 12345) % 2147483648")
  math(EXPR b "(${seed} >> 16) % 255 + 1")
  if(b EQUAL 17)
    set(b 18)
  endif()
  string(ASCII ${b} c)
  string(APPEND noise "${c}")
endforeach()
file(WRITE ${dir}/noise.bin "${noise}")
string(ASCII 17 line_end)
string(ASCII 222 block_end)
string(REPEAT "a" 600 long_line)
string(REPEAT "b" 1000 text)
file(WRITE ${dir}/late-line-cut.ow "${long_line}${line_end}${text}")
set(late_line_whole "${long_line}${line_end}${text}${block_end}")
file(WRITE ${dir}/late-line-whole.ow "${late_line_whole}")
# An output path that runs through a regular file cannot be made, as root
# or not.
file(WRITE ${dir}/plain-file "")

file(COPY_FILE ${SOURCE_DIR}/examples/letter.ow ${dir}/-dash.ow)
file(STRINGS ${SOURCE_DIR}/frame/vudir_ev.h buffer_max REGEX "#define VW_BUFFER_KB_MAX ")
string(REGEX REPLACE ".*VW_BUFFER_KB_MAX ([0-9]+).*" "\\1" buffer_max "${buffer_max}")

# name | exit status | standard error (a regular expression) | arguments, split at spaces
set(cases
  "missing file|1|^owconv: ${dir}/none.ow: cannot open: No such file or directory\n$|${dir}/none.ow"
  "directory|1|^owconv: ${dir}/folder.ow: is a directory \\(-r walks it\\)\n$|${dir}/folder.ow"
  "empty file|1|^owconv: ${dir}/empty.ow: is empty\n$|${dir}/empty.ow"
  "ends early|1|^owconv: examples/damaged.ow: ends early at offset 1541\n$|examples/damaged.ow"
  "no input|2|^owconv: no input files\nTry 'owconv --help'|"
  "unknown option|2|^owconv: unknown option '--colour'\n|--colour ${good}"
  "option without value|2|^owconv: option '-f' needs a value\n|${good} -f"
  "unknown format|2|^owconv: unknown format 'pdf'|-f pdf ${good}"
  "unknown encoding|2|^owconv: unknown encoding 'EBCDIC'|-e EBCDIC ${good}"
  "long option without value|2|^owconv: option '--format' needs a value\n|${good} --format"
  "an option group with an unknown letter|2|^owconv: unknown option '-d' in '-dash.ow' \\(a file whose name starts with - goes after --: owconv -- -dash.ow\\)\n|-dash.ow"
  "bad jobs|2|^owconv: invalid --jobs: 'many' \\(a whole number from 1 to 256\\)\n|-j many ${good}"
  "zero jobs|2|^owconv: invalid --jobs: '0' \\(1 to 256\\)\n|-j 0 ${good}"
  "too many jobs|2|^owconv: invalid --jobs: '1000' \\(1 to 256\\)\n|-j 1000 ${good}"
  "negative buffer|2|^owconv: invalid --buffer-kb: '-4' \\(a whole number from 1 to ${buffer_max}\\)\n|--buffer-kb -4 ${good}"
  "buffer with a sign|2|^owconv: invalid --buffer-kb: '\\+5' \\(a whole number|--buffer-kb +5 ${good}"
  "buffer after a space|2|^owconv: invalid --buffer-kb: ' 5' \\(a whole number|--buffer-kb ' 5' ${good}"
  "buffer too large|2|^owconv: invalid --buffer-kb: '9${buffer_max}' \\(1 to ${buffer_max}\\)\n|--buffer-kb 9${buffer_max} ${good}"
  "layout with html|2|^owconv: --layout applies to text only, not to html\n|-f html --layout ${good}"
  "layout with raw|2|^owconv: --layout applies to text only, not to raw\n|--layout -f raw ${good}"
  "layout with the index|2|^owconv: --layout applies to text only, not to --index\n|--index --layout ${good}"
  "format with the index|2|^owconv: -f has no effect with --index|--index -f json ${good}"
  "bad record|2|^owconv: invalid --from: 'abc' \\(a record is 40 hex digits, as the index lists them\\)\n|--from abc ${good}"
  "-t with the index|2|^owconv: -t has no effect with --index|--index -t json ${good}"
  "the input's kind given to -f|2|^owconv: unknown format 'ow' \\(text, html, json, md, odt, docx or raw\\). the input needs no format. -t FORMAT \\(or -f\\) names the output's\n|-f ow ${good}"
  "the input's kind given to --from|2|^owconv: invalid --from: 'OW' \\(a record is 40 hex digits, as the index lists them\\). --from resumes where --index said, and the input needs no format. -t FORMAT \\(or -f\\) names the output's\n|--from OW ${good}"
  "a format given to --from|2|^owconv: invalid --from: 'html' \\([^\n]*. -t FORMAT \\(or -f\\) names the output's\n|--from html -o ${dir}/x.html ${good}"
  "an output name of no known extension|2|^owconv: cannot tell the format of ${dir}/e.rst from its extension \\(.txt, .text, .html, .htm, .xhtml, .json, .md, .markdown, .odt, .docx or .raw\\). name one with -t FORMAT\n|-o ${dir}/e.rst ${good}"
  "a size in a form not taken|2|^owconv: invalid --max-output: '1.5G' \\(bytes, or a whole number with K, M, G or T, as 64M, 64m, 64MiB or 64MB, all powers of 1024\\)\n|-r -o ${dir}/tree/ --max-output 1.5G ${good}"
  "record for several|2|^owconv: --from names a place in one document|--from 0002000000000000f00001000000000000001800 ${good} ${good}"
  "record for a tree|2|^owconv: --from names a place in one document|-r -o ${dir}/tree/ --from 0002000000000000f00001000000000000001800 ${good}"
  "not the filter|1|^owconv: ${WRONG_FILTER}: is filter 1234, not the OfficeWriter filter \\(1051\\)\n$|--filter ${WRONG_FILTER} ${good}"
  "no filter there|1|^owconv: ${dir}/none.so: cannot load the filter: |--filter ${dir}/none.so ${good}"
  "one of several fails|1|^owconv: ${dir}/none.ow: cannot open: No such file or directory\n2 converted, 1 failed\n$|${good} ${dir}/none.ow examples/region.ow"
  "a picture|1|^owconv: ${dir}/picture.png: is not an OfficeWriter document\n$|${dir}/picture.png"
  "plain text|1|^owconv: ${dir}/notes.txt: is not an OfficeWriter document\n$|${dir}/notes.txt"
  "random bytes|1|^owconv: ${dir}/noise.bin: is not an OfficeWriter document\n$|-f html ${dir}/noise.bin"
  "format line past the first block, text cut off|1|^owconv: ${dir}/late-line-cut.ow: is not an OfficeWriter document\n$|-f json ${dir}/late-line-cut.ow"
  "format line past the first block, text whole|1|^owconv: ${dir}/late-line-whole.ow: is not an OfficeWriter document\n$|${dir}/late-line-whole.ow"
  "output file under a file|1|^owconv: ${good}: cannot write ${dir}/plain-file/out.txt: Not a directory\n$|-o ${dir}/plain-file/out.txt ${good}"
  "output directory under a file|1|^owconv: ${dir}/plain-file/out/: cannot create directory: Not a directory\n$|-o ${dir}/plain-file/out/ ${good} examples/region.ow"
  "full disk|1|^owconv: ${good}: cannot write /dev/full: No space left on device\n$|-o /dev/full ${good}"
)
foreach(c IN LISTS cases)
  case_fields("${c}" name status pattern words)
  separate_arguments(args UNIX_COMMAND "${words}")
  owconv_run(r ARGS ${args})
  expect_equal("${name}: exit status" "${r_RC}" "${status}")
  if(NOT r_ERR MATCHES "${pattern}")
    message(SEND_ERROR "${name}: standard error [${r_ERR}] does not match [${pattern}]")
  endif()
  # Wrong usage and a file that is not a document print nothing at all.
  if((status EQUAL 2 OR r_ERR MATCHES "not an OfficeWriter document") AND NOT r_OUT STREQUAL "")
    message(SEND_ERROR "${name}: printed a document")
  endif()
endforeach()
# After --, a name that starts with - is a file.
execute_process(COMMAND sh -c "cd \"$1\" && shift && exec \"$@\"" sh ${dir} ${_emulator} ${OWCONV}
                -- -dash.ow OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
expect_equal("-- -dash.ow: exit status" "${rc}" 0)
expect_equal("-- -dash.ow: diagnostics" "${err}" "")

# A device is written to, never replaced by a file renamed over it.
if(NOT IS_DIRECTORY /dev/full AND EXISTS /dev/full)
  execute_process(COMMAND test -c /dev/full RESULT_VARIABLE not_device)
  expect_equal("/dev/full is still a device" "${not_device}" 0)
endif()

# A file nobody may read (root reads everything, so only as another user).
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  file(WRITE ${dir}/secret.ow "x")
  file(CHMOD ${dir}/secret.ow PERMISSIONS OWNER_WRITE)
  owconv_run(r ARGS ${dir}/secret.ow)
  expect_equal("unreadable: exit status" "${r_RC}" 1)
  expect_equal("unreadable: message" "${r_ERR}"
               "owconv: ${dir}/secret.ow: cannot open: Permission denied\n")
  file(MAKE_DIRECTORY ${dir}/read-only)
  file(CHMOD ${dir}/read-only PERMISSIONS OWNER_READ OWNER_EXECUTE)
  owconv_run(r ARGS -o ${dir}/read-only/letter.txt ${good})
  expect_equal("unwritable directory: exit status" "${r_RC}" 1)
  expect_equal("unwritable directory: message" "${r_ERR}"
               "owconv: ${good}: cannot write ${dir}/read-only/letter.txt: Permission denied\n")
  file(CHMOD ${dir}/read-only PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()

# Standard output that takes nothing more: a full device says so; a
# reader that went away (| head -c1) gets no complaint, and owconv stops
# with status 1, its documents undelivered, one at a time or in parallel.
execute_process(COMMAND ${_emulator} ${OWCONV} ${good} OUTPUT_FILE /dev/full
                ERROR_VARIABLE err RESULT_VARIABLE rc)
expect_equal("full standard output: exit status" "${rc}" 1)
expect_equal("full standard output: message" "${err}"
             "owconv: standard output: write error: No space left on device\n")
file(READ ${SOURCE_DIR}/tests/owconv/golden/long.txt first)
string(SUBSTRING "${first}" 0 1 first)
set(many)
foreach(i RANGE 99)
  list(APPEND many examples/long.ow)
endforeach()
foreach(jobs 1 4)
  execute_process(COMMAND ${_emulator} ${OWCONV} -j ${jobs} ${many} COMMAND head -c1
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULTS_VARIABLE rcs)
  list(GET rcs 0 rc)
  expect_equal("closed standard output, -j ${jobs}: exit status" "${rc}" 1)
  expect_equal("closed standard output, -j ${jobs}: diagnostics" "${err}" "")
  expect_equal("closed standard output, -j ${jobs}: what head read" "${out}" "${first}")
endforeach()

# In a batch, a bad input costs nothing but its own output, whatever the
# number of jobs: to files and to standard output alike.
set(mix ${good} ${dir}/none.ow examples/damaged.ow ${dir}/picture.png examples/region.ow)
set(mix_err "owconv: ${dir}/none.ow: cannot open: No such file or directory
owconv: examples/damaged.ow: ends early at offset 1541
owconv: ${dir}/picture.png: is not an OfficeWriter document
2 converted, 3 failed
")
set(expected_out "")
foreach(name letter damaged region)
  file(READ ${SOURCE_DIR}/tests/owconv/golden/${name}.txt g_${name})
  string(APPEND expected_out "${g_${name}}")
endforeach()
foreach(jobs 1 4)
  owconv_run(r ARGS -j ${jobs} -o ${dir}/mix-${jobs} ${mix})
  expect_equal("mixed batch -j ${jobs}: exit status" "${r_RC}" 1)
  expect_equal("mixed batch -j ${jobs}: diagnostics" "${r_ERR}" "${mix_err}")
  file(GLOB written RELATIVE ${dir}/mix-${jobs} ${dir}/mix-${jobs}/*)
  list(SORT written)
  expect_equal("mixed batch -j ${jobs}: files" "${written}" "damaged.txt;letter.txt;region.txt")
  foreach(name letter damaged region)
    file(READ ${dir}/mix-${jobs}/${name}.txt got)
    expect_equal("mixed batch -j ${jobs}: ${name}.txt" "${got}" "${g_${name}}")
  endforeach()
  owconv_run(r ARGS -j ${jobs} ${mix})
  expect_equal("mixed batch -j ${jobs} to standard output: exit status" "${r_RC}" 1)
  expect_equal("mixed batch -j ${jobs} to standard output: diagnostics" "${r_ERR}" "${mix_err}")
  expect_equal("mixed batch -j ${jobs} to standard output" "${r_OUT}" "${expected_out}")
endforeach()

# Standard input: a document, and nothing at all.
owconv_run(r INPUT_FILE ${SOURCE_DIR}/examples/region.ow ARGS -)
file(READ ${SOURCE_DIR}/tests/owconv/golden/region.txt golden)
expect_equal("standard input" "${r_OUT}" "${golden}")
owconv_run(r INPUT_FILE ${dir}/empty.ow ARGS -)
expect_equal("empty standard input" "${r_ERR}" "owconv: -: is empty\n")
expect_equal("empty standard input: exit status" "${r_RC}" 1)

# The filter named by the environment, and --filter over it.
owconv_run(r ENV OWCONV_FILTER=${WRONG_FILTER} ARGS --info)
expect_equal("filter from the environment" "${r_RC}" 1)
owconv_run(r ENV OWCONV_FILTER=${WRONG_FILTER} ARGS --filter ${FILTER} --info)
expect_equal("--filter wins over the environment" "${r_RC}" 0)
if(NOT r_OUT MATCHES "^filter: [^\n]*\nid: 1051\nformat: OfficeWriter\nbuilt: [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]+ [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\nsave record: 20 bytes\ndocument state: 280 bytes\n$")
  message(SEND_ERROR "--info printed [${r_OUT}]")
endif()

# --strict: nothing for a document that ends early, on standard output or
# in a file; the good ones are still written.
owconv_run(r ARGS --strict examples/damaged.ow)
expect_equal("strict: standard output" "${r_OUT}" "")
expect_equal("strict: exit status" "${r_RC}" 1)
owconv_run(r ARGS --strict -o ${dir}/out examples/damaged.ow examples/letter.ow)
expect_equal("strict: exit status with files" "${r_RC}" 1)
if(EXISTS ${dir}/out/damaged.txt OR NOT EXISTS ${dir}/out/letter.txt)
  message(SEND_ERROR "strict: wrote damaged.txt or left out letter.txt")
endif()
owconv_run(r ARGS -o ${dir}/kept.txt examples/damaged.ow)
file(READ ${dir}/kept.txt kept)
file(READ ${SOURCE_DIR}/tests/owconv/golden/damaged.txt golden)
expect_equal("without --strict the decoded part is kept" "${kept}" "${golden}")

# Two inputs that would write one file, the second refused its own name.
file(MAKE_DIRECTORY ${dir}/other)
file(COPY ${SOURCE_DIR}/examples/letter.ow DESTINATION ${dir}/other)
owconv_run(r ARGS --names replace -o ${dir}/clash/ ${good} ${dir}/other/letter.ow)
expect_equal("clashing outputs: exit status" "${r_RC}" 2)
if(EXISTS ${dir}/clash)
  message(SEND_ERROR "clashing outputs: the output directory was made before usage was checked")
endif()

# No temporary file is left beside the outputs.
file(GLOB leftovers ${dir}/out/.owconv-* ${dir}/.owconv-*)
expect_equal("temporary files left" "${leftovers}" "")
