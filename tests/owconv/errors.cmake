# What owconv says, and with which status, for each kind of bad input and
# wrong usage; standard output carries nothing but documents.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
fresh_dir(dir errors)
file(WRITE ${dir}/empty.ow "")
file(MAKE_DIRECTORY ${dir}/folder.ow)
set(good examples/letter.ow)

# name | exit status | standard error (a regular expression) | arguments, split at spaces
set(cases
  "missing file|1|^owconv: ${dir}/none.ow: cannot open: No such file or directory\n$|${dir}/none.ow"
  "directory|1|^owconv: ${dir}/folder.ow: is a directory\n$|${dir}/folder.ow"
  "empty file|1|^owconv: ${dir}/empty.ow: is empty\n$|${dir}/empty.ow"
  "ends early|1|^owconv: examples/damaged.ow: ends early at offset 1541\n$|examples/damaged.ow"
  "no input|2|^owconv: no input files\nTry 'owconv --help'|"
  "unknown option|2|^owconv: unknown option '--colour'\n|--colour ${good}"
  "option without value|2|^owconv: option '-f' needs a value\n|${good} -f"
  "unknown format|2|^owconv: unknown format 'pdf'|-f pdf ${good}"
  "unknown encoding|2|^owconv: unknown encoding 'EBCDIC'|-e EBCDIC ${good}"
  "bad jobs|2|^owconv: invalid --jobs: 'many'|-j many ${good}"
  "zero jobs|2|^owconv: invalid --jobs: '0'|-j 0 ${good}"
  "bad buffer|2|^owconv: invalid --buffer-kb: '-4'|--buffer-kb -4 ${good}"
  "bad record|2|^owconv: invalid --from: 'abc'|--from abc ${good}"
  "record for several|2|^owconv: --from names a place in one document|--from 0002000000000000f00001000000000000001800 ${good} ${good}"
  "not the filter|1|^owconv: ${WRONG_FILTER}: is filter 1234, not the OfficeWriter filter \\(1051\\)\n$|--filter ${WRONG_FILTER} ${good}"
  "no filter there|1|^owconv: ${dir}/none.so: cannot load the filter: |--filter ${dir}/none.so ${good}"
  "one of several fails|1|^owconv: ${dir}/none.ow: cannot open: No such file or directory\n2 converted, 1 failed\n$|${good} ${dir}/none.ow examples/region.ow"
)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(POP_FRONT fields name status pattern words)
  separate_arguments(args UNIX_COMMAND "${words}")
  owconv_run(r ARGS ${args})
  expect_equal("${name}: exit status" "${r_RC}" "${status}")
  if(NOT r_ERR MATCHES "${pattern}")
    message(SEND_ERROR "${name}: standard error [${r_ERR}] does not match [${pattern}]")
  endif()
  if(status EQUAL 2 AND NOT r_OUT STREQUAL "")
    message(SEND_ERROR "${name}: wrong usage printed a document")
  endif()
endforeach()

# A file nobody may read (root reads everything, so only as another user).
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  file(WRITE ${dir}/secret.ow "x")
  file(CHMOD ${dir}/secret.ow PERMISSIONS OWNER_WRITE)
  owconv_run(r ARGS ${dir}/secret.ow)
  expect_equal("unreadable: exit status" "${r_RC}" 1)
  expect_equal("unreadable: message" "${r_ERR}"
               "owconv: ${dir}/secret.ow: cannot open: Permission denied\n")
endif()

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

# Two inputs that would write one file.
file(MAKE_DIRECTORY ${dir}/other)
file(COPY ${SOURCE_DIR}/examples/letter.ow DESTINATION ${dir}/other)
owconv_run(r ARGS -o ${dir}/clash ${good} ${dir}/other/letter.ow)
expect_equal("clashing outputs: exit status" "${r_RC}" 2)

# No temporary file is left beside the outputs.
file(GLOB leftovers ${dir}/out/.owconv-* ${dir}/.owconv-*)
expect_equal("temporary files left" "${leftovers}" "")
