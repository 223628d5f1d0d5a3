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

# A cross build's tree is the target's: its programs run under the
# emulator, and programs are built against it with the target's compilers
# (CMakeLists.txt sets these; natively they are empty).
read -r -a emulator <<<"${VUDIR_EMULATOR:-}"
cc=${VUDIR_CC:-cc}
cxx=${VUDIR_CXX:-c++}

# same_output EXPECTED ACTUAL WHAT: WHAT, in ACTUAL, is owconv's output in
# EXPECTED, byte for byte.
same_output() {
  cmp -s "$1" "$2" || { diff -u "$1" "$2" | head -20 >&2; fail "$3 differs from owconv's"; }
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

# run_in_tree PREFIX LOG COMMAND...: runs the command, its standard output
# passed on, and checks in the dynamic loader's account of the run that it
# loaded the filter, and every library of ours from the tree at PREFIX,
# none from the build tree.
run_in_tree() {
  local tree=$1 log=$2 path loaded=0
  shift 2
  rm -f "$log".*
  LD_DEBUG=files LD_DEBUG_OUTPUT=$log "$@" || return
  tree=$(realpath "$tree")
  while read -r path; do
    [[ $(realpath "$path") == "$tree"/* ]] || fail "$1 loaded $path, outside $tree"
    [[ $path != */vudir_ev.so ]] || loaded=1
  done < <(grep -ohE '(file=|calling init: )/[^ ]*/(libvwhost\.so[.0-9]*|vudir_ev\.so|libvw(mem|opt)\.so)' \
    "$log".* | sed -E 's/^(file=|calling init: )//' | sort -u)
  [ $loaded = 1 ] || fail "$1 did not load the filter"
}
