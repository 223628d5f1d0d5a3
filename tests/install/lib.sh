# shellcheck shell=bash
# Shared by the install tests: how a check fails or is skipped, and the
# environment a stranger's shell would have.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# ctest counts exit status 77 as skipped (SKIP_RETURN_CODE).
skip() {
  echo "SKIP: $*"
  exit 77
}
# Nothing of the build's own environment may help the installed tree.
unset LD_LIBRARY_PATH OWCONV_FILTER VUDIR_BUFFER_KB PYTHONPATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

# same_output EXPECTED ACTUAL WHAT: the two files hold the same bytes.
same_output() {
  cmp -s "$1" "$2" || { diff -u "$1" "$2" | head -20 >&2; fail "$3 differs from owconv's output"; }
}

# expected_files LIST SOURCE_DIR: the files of the install tree, relative
# to its prefix, sorted; the Python package's files when the source has one.
expected_files() {
  local list=$1 source=$2
  {
    grep -v '^#' "$list"
    if [ -d "$source/python/owconv" ]; then
      (cd "$source/python" && find owconv -name '*.py' -printf 'lib/python3/dist-packages/%p\n')
    fi
  } | LC_ALL=C sort
}
