#!/usr/bin/env bash
# The installed headers compile on their own, from the prefix alone, with
# the flags pkg-config gives, in C and C++ of the standards a host may use.
#   headers.sh PREFIX
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)

cflags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags vwhost) ||
  fail "pkg-config finds no vwhost in $prefix"
compilers=("$cc -std=c99" "$cc -std=c17" "$cxx -x c++ -std=c++17" "$cxx -x c++ -std=c++20")
for compiler in "${compilers[@]}"; do
  # shellcheck disable=SC2086 # the compiler and the flags are words
  $compiler -Wall -Wextra -Werror -pedantic $cflags -fsyntax-only "$here/headers.c" ||
    fail "the headers with $compiler"
done
# Each header is whole: it reaches for nothing installed but itself (the
# dependency list leaves out the system's headers, not the prefix's).
root=$(realpath "$prefix")
# shellcheck disable=SC2086 # the flags are words
deps=$($cc $cflags -MM "$here/headers.c" | tr -d "\\\\" | tr -s ' ' '\n' | grep -F / |
  xargs realpath | sed -n "s|^$root/||p" | LC_ALL=C sort -u)
[ "$deps" = $'include/vudir/vudir_ev.h\ninclude/vudir/vwhost.h' ] ||
  fail "the headers include more than themselves: $deps"
echo "headers: compiled with ${#compilers[@]} compilers and standards"
