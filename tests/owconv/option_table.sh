#!/usr/bin/env bash
# The option table and what is made from it agree with each other and with
# the parsers: `owconv --help`, the manual pages' entries and the bash
# completion name the same options; every option shown is taken by its
# parser (owconv's, or owconv serve's when built), and every range the help
# states is the one the parser checks: its top taken, one past it refused
# with those words.
#   option_table.sh OWCONV OWCONV_1 OWCONV_SERVE_1 COMPLETION SERVE(ON|OFF)
set -euo pipefail
owconv=$1 page=$2 serve_page=$3 completion=$4 serve=$5
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The options in a help text: the names at the start of its entries.
help_options() {
  grep -oE -- '^  (-[a-zA-Z], |    )--[a-z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | LC_ALL=C sort -u
}
# The options a manual page's entries are tagged with.
page_options() {
  sed 's/\\-/-/g; s/\\f[BIRP]//g' "$1" | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    grep -oE -- '(^|[ ,"])--?[a-zA-Z][a-zA-Z-]*' | sed -E 's/^[ ,"]//' | LC_ALL=C sort -u
}
same() { # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: $(diff <(echo "$2") <(echo "$3") | grep '^[<>]' | tr '\n' ' ')"
}

help=$("$owconv" --help)
helped=$(help_options <<<"$help")
[ -n "$helped" ] || fail "cannot read the options of owconv --help"
paged=$(cat <(page_options "$page") <(page_options "$serve_page") | LC_ALL=C sort -u)
# shellcheck source=/dev/null
completed=$(. "$completion" && tr ' ' '\n' <<<"$_owconv_options" | LC_ALL=C sort -u)
same "owconv --help and the manual pages" "$helped" "$paged"
same "owconv --help and the completion" "$helped" "$completed"

# probe ARGS...: what owconv says to ARGS, on one line.
probe() { "$owconv" "$@" 2>&1 | tr '\n' ' ' || true; }

# Each option of owconv's, with a value when it takes one and after it a
# file that does not exist: taken (a value may be wrong), never unknown.
# --help, --version and --info end before any input is read.
while read -r head; do
  read -ra words <<<"${head//,/}"
  for name in "${words[@]}"; do
    [[ $name == -* ]] || continue
    args=("$name")
    [ "${#words[@]}" -eq "$(grep -c . <<<"$(printf '%s\n' "${words[@]}" | grep -- '^-')")" ] ||
      args+=(1)
    said=$(probe "${args[@]}" /nonexistent/option-table.ow)
    [[ $said != *"unknown option"* ]] || fail "owconv does not take $name: $said"
  done
done < <(grep -oE -- '^  (-[a-zA-Z], |    )--[a-z][a-z-]*( [A-Z][A-Z=:]*)?' <<<"${help%%owconv serve*}")

# ranges OPTION LEAST MOST, from the help's entries that state one.
ranges() {
  awk '/^  (-[a-zA-Z], |    )--/ { if (name != "" && entry ~ / [0-9]+ to [0-9]+/) print name, entry
                entry = ""; name = $0; sub(/^ +(-[a-zA-Z], )?/, "", name); sub(/ .*/, "", name) }
       { entry = entry " " $0 }
       END { if (name != "" && entry ~ / [0-9]+ to [0-9]+/) print name, entry }' |
    sed -E 's/^([^ ]+) .* ([0-9]+) to ([0-9]+).*/\1 \2 \3/'
}

checked=0
while read -r name least most; do
  checked=$((checked + 1))
  said=$(probe "$name" $((most + 1)) /nonexistent/option-table.ow)
  [[ $said == *"invalid $name: '$((most + 1))'"*"$least to $most)"* ]] ||
    fail "owconv $name $((most + 1)) is not refused as past $least to $most: $said"
  said=$(probe "$name" "$most" /nonexistent/option-table.ow)
  [[ $said != *"invalid $name"* ]] || fail "owconv $name $most is refused: $said"
done < <(ranges <<<"${help%%owconv serve*}")
[ $checked -gt 0 ] || fail "no range read from owconv --help"

if [ "$serve" = ON ]; then
  # owconv serve --help is made from the same rows as owconv-serve(1).
  if own_help=$("$owconv" serve --help 2>/dev/null); then
    same "owconv serve --help and owconv-serve(1)" "$(help_options <<<"$own_help")" \
      "$(page_options "$serve_page")"
  else
    echo "owconv serve takes no --help yet: its help is not compared"
  fi
  serve_help=$(sed -n '/^owconv serve/,/^$/p' <<<"$help")
  # A file name after the options is refused once they are all read, so
  # every option is parsed and nothing is started.
  while read -r name argument; do
    args=("$name")
    [ -z "$argument" ] || args+=(127.0.0.1:1)
    [[ $argument != N && $argument != SECONDS && $argument != SIZE ]] || args=("$name" 1)
    said=$(probe serve "${args[@]}" stray)
    [[ $said == *"takes no file names"* ]] || fail "owconv serve does not take $name: $said"
  done < <(grep -oE -- '^      --[a-z][a-z-]*( [A-Z][A-Z:]*)?' <<<"$serve_help" | sed 's/^ *//')
  while read -r name least most; do
    said=$(probe serve "$name" $((most + 1)) stray)
    [[ $said == *"invalid $name: '$((most + 1))'"*"$least to $most)"* ]] ||
      fail "owconv serve $name $((most + 1)) is not refused as past $least to $most: $said"
    said=$(probe serve "$name" "$most" stray)
    [[ $said == *"takes no file names"* ]] || fail "owconv serve $name $most is refused: $said"
  done < <(ranges <<<"$serve_help")
fi
[ $failed -eq 0 ] || exit 1
echo "option table: the help, the manual pages, the completion and the parsers agree"
