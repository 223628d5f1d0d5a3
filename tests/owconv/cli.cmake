cmake_minimum_required(VERSION 3.25)
# Shared by the command-line test scripts: runs owconv (through the
# emulator, in a cross build) and compares what it did.
#   owconv_run(PREFIX [INPUT_FILE f] [ENV VAR=value...] ARGS args...)
# sets PREFIX_OUT, PREFIX_ERR and PREFIX_RC.
string(REPLACE "|" ";" _emulator "${EMULATOR}")

function(owconv_run prefix)
  cmake_parse_arguments(PARSE_ARGV 1 run "" "INPUT_FILE" "ENV;ARGS")
  set(input)
  if(run_INPUT_FILE)
    set(input INPUT_FILE ${run_INPUT_FILE})
  endif()
  set(command ${_emulator} ${OWCONV} ${run_ARGS})
  if(run_ENV)
    set(command ${CMAKE_COMMAND} -E env ${run_ENV} ${command})
  endif()
  execute_process(COMMAND ${command} ${input}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(${prefix}_OUT "${out}" PARENT_SCOPE)
  set(${prefix}_ERR "${err}" PARENT_SCOPE)
  set(${prefix}_RC "${rc}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}:\n  expected: [${expected}]\n  actual:   [${actual}]")
  endif()
endfunction()

# A fresh directory for this test's files.
function(fresh_dir var name)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(${var} ${dir} PARENT_SCOPE)
endfunction()

# Sets the variables named to the fields of a table row "a|b|c".
function(case_fields row)
  string(REPLACE "|" ";" fields "${row}")
  foreach(var ${ARGN})
    list(POP_FRONT fields value)
    set(${var} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()
