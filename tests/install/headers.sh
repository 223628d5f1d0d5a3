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
echo "headers: compiled with ${#compilers[@]} compilers and standards"
