#!/usr/bin/env bash
# The C library's manual pages: every function the header declares has a
# page that `man NAME` finds (its group's page, or one pointing there),
# and each group's page renders through man as it does through groff.
#   library_pages.sh HEADER PAGE_DIR WORK
set -euo pipefail
. "$(dirname "$0")/lib.sh"
header=$1 pages=$2 work=$3

rm -rf "$work"
mkdir -p "$work/man"
ln -s "$(realpath "$pages")" "$work/man/man3"

functions=$(sed -nE 's/^VWHOST_API [^(]*[ *]([a-z_0-9]+)\(.*/\1/p' "$header")
[ -n "$functions" ] || fail "no function found in $header"
missing=()
for name in $functions; do
  # The page, with .so links followed, names the function in its synopsis.
  text=$(MANPATH= MANWIDTH=200 man -M "$work/man" 3 "$name" 2>/dev/null) || { missing+=("$name"); continue; }
  grep -qE "[ *]$name\(" <<<"$text" || missing+=("$name")
done
[ ${#missing[@]} -eq 0 ] || fail "no page in $pages shows: ${missing[*]}"

for page in "$pages"/*.3; do
  if grep -q '^\.so ' "$page"; then continue; fi
  warnings=$(man -l -Tutf8 "$page" 2>&1 >/dev/null) || fail "man -l cannot render $page"
  [ -z "$warnings" ] || fail "man -l warns about $page: $warnings"
done
rm -rf "$work"
echo "library pages: $(wc -w <<<"$functions") functions, each found by man"
