# What an output file does to what it lands on: never an input, however
# named; a replaced file keeps its mode; a link is written through or, when
# replacing would undo it, refused; the name of the output chooses the
# format when -t does not, and a name it cannot choose by is refused.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
fresh_dir(dir outputs)
set(good examples/letter.ow)
file(READ ${SOURCE_DIR}/${good} document)
file(READ ${SOURCE_DIR}/tests/owconv/golden/letter.txt golden_txt)

function(mode_of var path)
  execute_process(COMMAND stat -c %a ${path} OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} ${mode} PARENT_SCOPE)
endfunction()

# ---- the output is one of the inputs: status 2, the input untouched ----
file(WRITE ${dir}/s.ow "${document}")
file(WRITE ${dir}/x.txt "${document}")
file(CREATE_LINK s.ow ${dir}/link.ow SYMBOLIC)
file(MAKE_DIRECTORY ${dir}/linked)
file(CREATE_LINK ${dir}/s.ow ${dir}/linked/s.txt)
# name | standard input | arguments
set(cases
  "the same name||-t text -o ${dir}/s.ow ${dir}/s.ow"
  "another path to it||-t text -o ${dir}/../outputs/./s.ow ${dir}/s.ow"
  "a symbolic link to it||-t text -o ${dir}/link.ow ${dir}/s.ow"
  "a directory where it would be named||-o ${dir} ${dir}/x.txt"
  "among several||-o ${dir}/ ${good} ${dir}/x.txt"
  "a hard link to it in another directory, among several||-o ${dir}/linked/ ${good} ${dir}/s.ow"
  "standard input|${dir}/s.ow|-t text -o ${dir}/s.ow -"
)
foreach(c IN LISTS cases)
  case_fields("${c}" name stdin words)
  separate_arguments(args UNIX_COMMAND "${words}")
  if(stdin)
    owconv_run(r INPUT_FILE ${stdin} ARGS ${args})
  else()
    owconv_run(r ARGS ${args})
  endif()
  expect_equal("output is the input, ${name}: exit status" "${r_RC}" 2)
  if(NOT r_ERR MATCHES "^owconv: the output [^\n]* is the input [^\n]*; converting would overwrite the document\n")
    message(SEND_ERROR "output is the input, ${name}: message [${r_ERR}]")
  endif()
  foreach(f s.ow x.txt)
    file(READ ${dir}/${f} now)
    if(NOT now STREQUAL document)
      message(SEND_ERROR "output is the input, ${name}: ${f} was changed")
      file(WRITE ${dir}/${f} "${document}")
    endif()
  endforeach()
  if(EXISTS ${dir}/letter.txt OR EXISTS ${dir}/linked/letter.txt)
    message(SEND_ERROR "output is the input, ${name}: another input's output was written first")
  endif()
endforeach()
file(REMOVE_RECURSE ${dir}/linked)

# ---- replacing: the mode stays; a new file takes the umask -------------
file(WRITE ${dir}/private.txt "old")
file(CHMOD ${dir}/private.txt PERMISSIONS OWNER_READ OWNER_WRITE)
owconv_run(r ARGS -o ${dir}/private.txt ${good})
expect_equal("replaced 0600 file: exit status" "${r_RC}" 0)
mode_of(mode ${dir}/private.txt)
expect_equal("replaced 0600 file: mode" "${mode}" 600)
file(READ ${dir}/private.txt got)
expect_equal("replaced 0600 file: content" "${got}" "${golden_txt}")
execute_process(COMMAND sh -c "umask 027 && exec \"$@\"" sh ${_emulator} ${OWCONV}
                -o ${dir}/new.txt ${good} RESULT_VARIABLE rc)
mode_of(mode ${dir}/new.txt)
expect_equal("new file under umask 027: mode" "${mode}" 640)

# ---- links and protection ------------------------------------------------
file(WRITE ${dir}/target.txt "old")
file(CREATE_LINK target.txt ${dir}/pointer.txt SYMBOLIC)
owconv_run(r ARGS -o ${dir}/pointer.txt ${good})
expect_equal("through a symbolic link: exit status" "${r_RC}" 0)
if(NOT IS_SYMLINK ${dir}/pointer.txt)
  message(SEND_ERROR "through a symbolic link: the link was replaced by a file")
endif()
file(READ ${dir}/target.txt got)
expect_equal("through a symbolic link: the target" "${got}" "${golden_txt}")

file(CREATE_LINK nowhere.txt ${dir}/dangling.txt SYMBOLIC)
file(WRITE ${dir}/linked.txt "old")
file(CREATE_LINK ${dir}/linked.txt ${dir}/second-name.txt)
file(WRITE ${dir}/read-only.txt "old")
file(CHMOD ${dir}/read-only.txt PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
# output | why it is refused
set(refusals
  "dangling.txt|it is a symbolic link to a file that does not exist"
  "linked.txt|it has 2 hard links, and replacing it would break them"
  "read-only.txt|it is read-only, and replacing it would override that protection"
)
foreach(c IN LISTS refusals)
  case_fields("${c}" output why)
  owconv_run(r ARGS -o ${dir}/${output} ${good})
  expect_equal("${output}: exit status" "${r_RC}" 1)
  expect_equal("${output}: message" "${r_ERR}"
               "owconv: ${good}: cannot write ${dir}/${output}: ${why}\n")
endforeach()
if(EXISTS ${dir}/nowhere.txt)
  message(SEND_ERROR "dangling link: its target was created")
endif()
foreach(f linked.txt second-name.txt read-only.txt)
  file(READ ${dir}/${f} got)
  expect_equal("refused: ${f} is as it was" "${got}" "old")
endforeach()
mode_of(mode ${dir}/read-only.txt)
expect_equal("refused: read-only.txt's mode" "${mode}" 444)

# ---- which format the name asks for ---------------------------------------
# output | options | the golden file it must equal
set(formats
  "out.html||letter.html"
  "out.json||letter.json"
  "out.raw||letter.raw"
  "out.txt||letter.txt"
  "out.md||letter.md"
  "out.htm||letter.html"
  "out.xhtml||letter.html"
  "out.markdown||letter.md"
  "out.text||letter.txt"
  "OUT.HTM||letter.html"
  "no-extension||letter.txt"
  "ends-in-dot.||letter.txt"
  "out.rst|-t text|letter.txt"
  "alias.txt|-f markdown|letter.md"
  "gfm.txt|-t gfm|letter.md"
  "commonmark.html|--to CommonMark|letter.md"
  "plain.html|--to=plain|letter.txt"
  "xhtml.md|-t XHTML|letter.html"
  "any-case.txt|-f Html|letter.html"
  "text.html|-f text|letter.txt"
  "layout.txt|--layout|letter.layout.txt"
)
foreach(c IN LISTS formats)
  case_fields("${c}" output options golden)
  separate_arguments(options UNIX_COMMAND "${options}")
  owconv_run(r ARGS ${options} -o ${dir}/${output} ${good})
  expect_equal("-o ${output} ${options}: exit status" "${r_RC}" 0)
  file(READ ${dir}/${output} got)
  file(READ ${SOURCE_DIR}/tests/owconv/golden/${golden} expected)
  expect_equal("-o ${output} ${options}" "${got}" "${expected}")
endforeach()
# An option the name's format would ignore is wrong usage, as with -f.
owconv_run(r ARGS --layout -o ${dir}/page.html ${good})
expect_equal("--layout with -o page.html: exit status" "${r_RC}" 2)
if(EXISTS ${dir}/page.html)
  message(SEND_ERROR "--layout with -o page.html: wrote page.html")
endif()

# -o - is standard output.
owconv_run(r ARGS -o - ${good})
expect_equal("-o -" "${r_OUT}" "${golden_txt}")

# ---- inputs whose outputs would share a name, in a list -----------------
# In the list's order, the first takes the name and a later one keeps its
# extension, said once; --names replace refuses it, append keeps them all.
file(MAKE_DIRECTORY ${dir}/clash ${dir}/clash/sub)
foreach(f MEMO MEMO.TXT FILE.BAK FILE.DOC sub/MEMO.TXT)
  file(WRITE ${dir}/clash/${f} "${document}")
endforeach()
# options | inputs under clash/ | files written, sorted (none for a usage
# error) | status | standard error (a regular expression)
set(clashes
  "|MEMO MEMO.TXT FILE.BAK FILE.DOC|FILE.DOC.txt,FILE.txt,MEMO.TXT.txt,MEMO.txt|0|^owconv: [^\n]*/clash/MEMO.TXT: written as [^\n]*/names-out/MEMO.TXT.txt, keeping its extension, since [^\n]*/names-out/MEMO.txt is another input's output \\(--names append always keeps it\\)\nowconv: [^\n]*/FILE.DOC: written as [^\n]*/FILE.DOC.txt, [^\n]*\n4 converted, 0 failed\n$"
  "|MEMO.TXT sub/MEMO.TXT|MEMO.TXT.txt,MEMO.txt|0|sub/MEMO.TXT: written as [^\n]*/names-out/MEMO.TXT.txt,"
  "|MEMO.TXT MEMO||2|^owconv: [^\n]*/clash/MEMO would overwrite [^\n]*/MEMO.txt, written for another input \\(--names append keeps every input's extension\\)\n"
  "--names replace|MEMO MEMO.TXT||2|^owconv: [^\n]*/clash/MEMO.TXT would overwrite [^\n]*/MEMO.txt, written for another input"
  "--names append|MEMO.TXT MEMO FILE.BAK|FILE.BAK.txt,MEMO.TXT.txt,MEMO.txt|0|^3 converted, 0 failed\n$"
)
foreach(c IN LISTS clashes)
  case_fields("${c}" options inputs expected status pattern)
  separate_arguments(options UNIX_COMMAND "${options}")
  separate_arguments(inputs UNIX_COMMAND "${inputs}")
  list(TRANSFORM inputs PREPEND ${dir}/clash/)
  file(REMOVE_RECURSE ${dir}/names-out)
  owconv_run(r ARGS ${options} -o ${dir}/names-out/ ${inputs})
  set(what "clashing names, ${options} ${c}")
  expect_equal("${what}: exit status" "${r_RC}" "${status}")
  if(NOT r_ERR MATCHES "${pattern}")
    message(SEND_ERROR "${what}: standard error [${r_ERR}]")
  endif()
  file(GLOB written RELATIVE ${dir}/names-out ${dir}/names-out/*)
  list(SORT written)
  string(REPLACE ";" "," written "${written}")
  expect_equal("${what}: files" "${written}" "${expected}")
endforeach()
