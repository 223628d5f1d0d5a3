#!/usr/bin/env bash
# The manual page renders without a warning, and documents everything
# `owconv --help` names: every option, every range, every variable, so an
# option added without its manual entry fails here.
#   man_page.sh OWCONV MAN_PAGE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
owconv=$1 page=$2

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff could not render $page"
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"

help=$("$owconv" --help)
# What the page says, without roff's font changes and escaped hyphens.
text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
missing=()
while read -r word; do
  grep -qwF -- "$word" <<<"$text" || missing+=("$word")
done < <(grep -oE -- '(^|[ ,])(-[a-zA-Z]|--[a-z][a-z-]*)\b|1 to [0-9]+|\$[A-Z_]+' <<<"$help" |
  sed -E 's/^[ ,]//; s/^\$//' | sort -u)
[ ${#missing[@]} -eq 0 ] || fail "owconv --help names what $page does not: ${missing[*]}"
echo "man page: renders cleanly and covers owconv --help"
