#!/usr/bin/env bash
# A C program built out of the source tree against the installed library,
# once through pkg-config and once through find_package, then run on an
# example: its text must be owconv's.
#   consumer.sh pkgconfig|cmake PREFIX CONSUMER_SOURCE SOURCE_DIR WORK
set -euo pipefail
. "$(dirname "$0")/lib.sh"
mode=$1 prefix=$2 consumer=$3 source=$4 work=$5
example=$source/examples/letter.ow

[ -f "$consumer" ] || skip "there is no consumer program $consumer"
rm -rf "$work"
mkdir -p "$work/src"
cp "$consumer" "$work/src/convert_to_text.c"
program=$work/convert_to_text

case $mode in
  pkgconfig)
    flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs vwhost) ||
      fail "pkg-config finds no vwhost in $prefix"
    # pkg-config gives no run-time path; a stranger outside /usr adds one.
    # shellcheck disable=SC2086 # the flags are words
    $cc -Wall -Wextra -Werror -o "$program" "$work/src/convert_to_text.c" $flags \
      -Wl,-rpath,"$prefix/lib" || fail "cc with pkg-config's flags: $flags"
    ;;
  cmake)
    cp "$(dirname "$0")/consumer/CMakeLists.txt" "$work/src/"
    toolchain=()
    if [ -n "${VUDIR_TOOLCHAIN_FILE:-}" ]; then toolchain=(-DCMAKE_TOOLCHAIN_FILE="$VUDIR_TOOLCHAIN_FILE"); fi
    # A version of another major is refused: the version file is there.
    if cmake -S "$work/src" -B "$work/wrong-version" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      "${toolchain[@]}" -DVWHOST_WANTED=2 >"$work/wrong-version.log" 2>&1; then
      fail "find_package(vwhost 2) found version 1"
    fi
    grep -q 'vwhostConfig.cmake, version: ' "$work/wrong-version.log" ||
      { cat "$work/wrong-version.log" >&2; fail "find_package(vwhost 2) failed for another reason"; }
    # CMake's build tree keeps the imported library's directory in the
    # run-time path by itself.
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "${toolchain[@]}" \
      >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "find_package(vwhost)"; }
    cmake --build "$work/build" >"$work/build.log" 2>&1 ||
      { cat "$work/build.log" >&2; fail "building against vwhost::vwhost"; }
    cp "$work/build/convert_to_text" "$program"
    ;;
  *) fail "unknown mode $mode" ;;
esac

# Linked to the library's SONAME, not to the development link.
readelf -d "$program" | grep -qF '(NEEDED)             Shared library: [libvwhost.so.1]' ||
  fail "the program does not need libvwhost.so.1"
"${emulator[@]}" "$prefix/bin/owconv" "$example" >"$work/expected"
run_in_tree "$prefix" "$work/ld" "${emulator[@]}" "$program" "$example" >"$work/actual" ||
  fail "the $mode-built program on $example"
same_output "$work/expected" "$work/actual" "the $mode-built program's text"
echo "$mode: built and converted $example"
