#!/usr/bin/env bash
# The install tree, installed into one prefix and then moved, as a whole,
# to another: every later install test uses the moved tree, so whatever
# still needs the first place fails there.
#   tree.sh BUILD_DIR SOURCE_DIR EXPECTED_FILES WORK
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=$1 source=$2 expected=$3 work=$4
staged=$work/staged prefix=$work/prefix

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$staged" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
mv "$staged" "$prefix"

# Exactly the files a packager expects, no test program or stray header.
expected_files "$expected" "$source" >"$work/expected"
(cd "$prefix" && find . ! -type d -printf '%P\n' | LC_ALL=C sort) >"$work/actual"
diff -u "$work/expected" "$work/actual" >&2 || fail "the installed files are not the expected ones"

# The development link and the SONAME link, each to the next, relative.
real=$(grep -xE 'lib/libvwhost\.so\.[0-9]+\.[0-9]+\.[0-9]+' "$work/expected")
[ "$(readlink "$prefix/lib/libvwhost.so")" = libvwhost.so.1 ] ||
  fail "lib/libvwhost.so is not a link to libvwhost.so.1"
[ "$(readlink "$prefix/lib/libvwhost.so.1")" = "${real#lib/}" ] ||
  fail "lib/libvwhost.so.1 is not a link to ${real#lib/}"

# A search path that names a directory would tie the tree to it.
while read -r elf; do
  dynamic=$(readelf -d "$prefix/$elf")
  if grep -q '(RPATH)' <<<"$dynamic"; then fail "$elf has an RPATH (only RUNPATH)"; fi
  runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
  [[ -z $runpath || $runpath == '$ORIGIN'* ]] || fail "$elf's RUNPATH is $runpath"
done < <(grep -E '^(bin/|lib/.*\.so(\.|$))' "$work/expected")
if grep -rlF "$staged" "$prefix" >&2; then fail "files above name the first prefix $staged"; fi

# The moved program finds the moved filter by itself and converts as the
# build tree's program does.
"${emulator[@]}" "$build/bin/owconv" "$source/examples/letter.ow" >"$work/expected.txt"
run_in_tree "$prefix" "$work/ld" "${emulator[@]}" "$prefix/bin/owconv" "$source/examples/letter.ow" \
  >"$work/letter.txt" || fail "the installed owconv on letter.ow"
same_output "$work/expected.txt" "$work/letter.txt" "the installed owconv's text"
# The runtime alone: everything but what building against the library needs.
cmake --install "$build" --prefix "$work/runtime" --component Runtime >>"$work/install.log"
grep -vE '^(include/|lib/(pkgconfig|cmake)/|lib/libvwhost\.so$|share/man/man3/)' "$work/expected" >"$work/expected-runtime"
(cd "$work/runtime" && find . ! -type d -printf '%P\n' | LC_ALL=C sort) >"$work/actual-runtime"
diff -u "$work/expected-runtime" "$work/actual-runtime" >&2 || fail "the Runtime component's files"
"${emulator[@]}" "$work/runtime/bin/owconv" "$source/examples/letter.ow" | cmp -s - "$work/expected.txt" ||
  fail "owconv of the Runtime component alone"

echo "install tree: $(wc -l <"$work/actual") files, moved and working"
