# The conventions of the command line: short forms of --help and
# --version, names shown printable in diagnostics, and a bad
# VUDIR_BUFFER_KB said once.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
fresh_dir(dir usage)
set(good examples/letter.ow)
file(STRINGS ${SOURCE_DIR}/frame/vudir_ev.h buffer_max REGEX "#define VW_BUFFER_KB_MAX ")
string(REGEX REPLACE ".*VW_BUFFER_KB_MAX ([0-9]+).*" "\\1" buffer_max "${buffer_max}")

owconv_run(help ARGS --help)
owconv_run(h ARGS -h)
expect_equal("-h" "${h_OUT}" "${help_OUT}")
expect_equal("--help: exit status" "${help_RC}" 0)
owconv_run(version ARGS --version)
owconv_run(v ARGS -V)
expect_equal("-V" "${v_OUT}" "${version_OUT}")
if(NOT version_OUT MATCHES "^owconv [0-9]")
  message(SEND_ERROR "--version printed [${version_OUT}]")
endif()

# That the help, the manual pages and the completion name the same options
# as the parsers take is option_table.sh's.

# A name is data: a newline in it cannot forge a line, an escape cannot
# drive the terminal, a byte that is not UTF-8 shows as its value.
string(ASCII 27 esc)
string(ASCII 255 not_utf8)
set(name "${dir}/a\nowconv: forged${esc}[31m${not_utf8}\\.ow")
owconv_run(r ARGS "${name}")
expect_equal("printable name" "${r_ERR}"
             "owconv: ${dir}/a\\nowconv: forged\\x1b[31m\\xff\\\\.ow: cannot open: No such file or directory\n")
owconv_run(r ARGS --names replace -o "${dir}/${esc}/" "${dir}/x\ny.ow" "${dir}/sub/x\ny.ow")
if(NOT r_ERR MATCHES "^owconv: ${dir}/sub/x\\\\ny.ow would overwrite ${dir}/\\\\x1b/x\\\\ny.txt,")
  message(SEND_ERROR "printable names in a usage error: [${r_ERR}]")
endif()

# A bad VUDIR_BUFFER_KB is said once, however many documents ask for it,
# and the filter's default is used; a good one is taken silently.
owconv_run(r ENV "VUDIR_BUFFER_KB=+5" ARGS ${good} ${good} examples/region.ow)
expect_equal("bad VUDIR_BUFFER_KB: exit status" "${r_RC}" 0)
expect_equal("bad VUDIR_BUFFER_KB: diagnostics" "${r_ERR}"
             "owconv: VUDIR_BUFFER_KB='+5' is not a number of KiB from 1 to ${buffer_max}; the filter's default is used\n3 converted, 0 failed\n")
owconv_run(r ENV "VUDIR_BUFFER_KB=4" ARGS ${good})
expect_equal("good VUDIR_BUFFER_KB: diagnostics" "${r_ERR}" "")

# The lists of what this build takes, a line each: the first word is what
# -t and -e take, then the aliases and extensions that choose a format.
owconv_run(r ARGS --list-formats)
expect_equal("--list-formats: exit status" "${r_RC}" 0)
expect_equal("--list-formats" "${r_OUT}" [[
text    plain txt                   .txt .text
html    htm xhtml                   .html .htm .xhtml
json                                .json
md      markdown gfm commonmark     .md .markdown
odt                                 .odt
docx                                .docx
raw                                 .raw
]])
owconv_run(r ARGS --list-encodings)
expect_equal("--list-encodings" "${r_OUT}" "CP437\nCP850\nCP1252\nLATIN1\n")
