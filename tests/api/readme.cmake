# The README shows the two examples the tests run; its copies must be
# the files, byte for byte.
file(READ ${SOURCE_DIR}/README.md readme)
foreach(pair "c;examples/api/convert_to_text.c" "python;examples/api/list_paragraphs.py")
  list(GET pair 0 language)
  list(GET pair 1 example)
  file(READ ${SOURCE_DIR}/${example} text)
  string(FIND "${readme}" "```${language}\n${text}```\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "README.md does not show ${example} as it is")
  endif()
endforeach()
