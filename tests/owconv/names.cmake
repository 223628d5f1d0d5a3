# A file name with a control character and bytes that are not UTF-8 goes
# into the page's <title> and the JSON's "file" made printable: libxml2's
# parsers take the page, and the JSON parses.
include(${CMAKE_CURRENT_LIST_DIR}/cli.cmake)
fresh_dir(dir names)
string(REPLACE ";" " " emulator_words "${_emulator}")
execute_process(
  COMMAND bash -c [[
    set -e
    name="$1/esc$(printf '\033')[31m-$(printf '\377')-latin$(printf '\351').ow"
    cp examples/letter.ow "$name"
    $2 "$3" -f html -o "$1/page.html" "$name"
    $2 "$3" -f json -o "$1/doc.json" "$name"
  ]] _ ${dir} "${emulator_words}" ${OWCONV}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
expect_equal("converting under an odd name: ${err}" "${rc}" 0)
foreach(parser --html "")
  execute_process(COMMAND ${XMLLINT} ${parser} --noout ${dir}/page.html
                  ERROR_VARIABLE complaints RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT complaints STREQUAL "")
    message(SEND_ERROR "xmllint ${parser}: ${complaints}")
  endif()
endforeach()
execute_process(
  COMMAND python3 -c [[
import sys
page = open(sys.argv[1], encoding="utf-8").read()
want = "esc\u241b[31m-\ufffd-latin\ufffd.ow</title>"
sys.exit(0 if want in page else "the title does not show the name made printable")
]] ${dir}/page.html
  RESULT_VARIABLE rc ERROR_VARIABLE err)
expect_equal("the title: ${err}" "${rc}" 0)
execute_process(COMMAND python3 -m json.tool ${dir}/doc.json OUTPUT_QUIET RESULT_VARIABLE rc)
expect_equal("the JSON parses" "${rc}" 0)
