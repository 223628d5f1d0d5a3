#!/usr/bin/env bash
# The manual pages render without a warning, and together document
# everything `owconv --help` names: every option, every range, every
# variable, so an option added without its manual entry fails here.
#   man_page.sh OWCONV MAN_PAGE...
set -euo pipefail
. "$(dirname "$0")/lib.sh"
owconv=$1
shift
pages=("$@")

for page in "${pages[@]}"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff could not render $page"
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
done

help=$("$owconv" --help)
# What the page says, without roff's font changes and escaped hyphens.
text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "${pages[@]}")
missing=()
while read -r word; do
  grep -qwF -- "$word" <<<"$text" || missing+=("$word")
done < <(grep -oE -- '(^|[ ,])(-[a-zA-Z]|--[a-z][a-z-]*)\b|1 to [0-9]+|\$[A-Z_]+' <<<"$help" |
  sed -E 's/^[ ,]//; s/^\$//' | sort -u)
[ ${#missing[@]} -eq 0 ] || fail "owconv --help names what ${pages[*]} do not: ${missing[*]}"
echo "man pages: render cleanly and cover owconv --help"
