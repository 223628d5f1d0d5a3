#!/usr/bin/env bash
# The zsh and fish completions, against what `owconv --help` and `owconv
# serve --help` print, so that an option or format added to the table is
# completed by every shell. fish's is run as fish completes a line; zsh's
# is sourced with _arguments standing in, which shows what it is given
# for a line (serve's options after serve, owconv's otherwise) without a
# terminal to drive the completion system from.
#   shell_completions.sh OWCONV ZSH_COMPLETION FISH_COMPLETION
set -euo pipefail
. "$(dirname "$0")/lib.sh"
owconv=$(realpath "$1") zsh_file=$(realpath "$2") fish_file=$(realpath "$3")
command -v zsh >/dev/null && command -v fish >/dev/null || skip "zsh or fish is not installed"

# The long options a help lists (at column 2 after a letter, or 6), sorted,
# one line.
long_options() {
  grep -oE -- '^(  -[a-zA-Z], |      )--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*' | LC_ALL=C sort |
    tr '\n' ' ' | sed 's/ $//'
}
owconv_options=$("$owconv" --help | sed '/^owconv serve/,$d' | long_options)
serve_options=$("$owconv" serve --help | long_options)
[ -n "$owconv_options" ] && [ -n "$serve_options" ] || fail "cannot read the help's options"

# ---- fish: the line | what it offers, sorted -----------------------------
fish_offers() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_file" "$1" | cut -f1 |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
cases=(
  "owconv -t |docx html json md odt raw text"
  "owconv --format |docx html json md odt raw text"
  "owconv -e |CP1252 CP437 CP850 LATIN1"
  "owconv --la|--layout"
  "owconv --list-|--list-encodings --list-formats"
  "owconv --names |append replace"
  "owconv --max-c|"
  "owconv serve --max-c|--max-connections --max-connections-per-client"
  "owconv serve --lay|"
  "owconv --|$owconv_options"
  "owconv serve --|$serve_options"
)
for case in "${cases[@]}"; do
  got=$(fish_offers "${case%%|*}")
  [ "$got" = "${case#*|}" ] || fail "fish: '${case%%|*}' offers '$got', not '${case#*|}'"
done

# ---- zsh: what _arguments is given -----------------------------------------
zsh -n "$zsh_file" || fail "zsh cannot parse its completion"
# zsh_entries WORD...: the entries given for the line, the last word being
# completed, one a line.
zsh_entries() {
  zsh -f -c '_arguments() { print -rl -- "$@"; }; f=$1; shift; words=("$@"); CURRENT=$#
             source $f' zsh "$zsh_file" "$@"
}
# The long names the entries give, sorted, one line.
entry_names() {
  grep -oE -- "^(\([^)]*\))?--[a-z][a-z-]*" | sed 's/^([^)]*)//' | LC_ALL=C sort |
    tr '\n' ' ' | sed 's/ $//'
}
owconv_entries=$(zsh_entries owconv --)
serve_entries=$(zsh_entries owconv serve --)
[ "$(entry_names <<<"$owconv_entries")" = "$owconv_options" ] ||
  fail "zsh: owconv's entries name [$(entry_names <<<"$owconv_entries")], the help [$owconv_options]"
[ "$(entry_names <<<"$serve_entries")" = "$serve_options" ] ||
  fail "zsh: serve's entries name [$(entry_names <<<"$serve_entries")], the help [$serve_options]"
# An entry zsh would misread (an unescaped bracket or colon in a
# description) shows as one that is not NAME[DESCRIPTION] then actions.
bad=$(grep -vE -- '^-[sS]$|^\*:document:_files$|^(\([^)]*\))?--?[a-zA-Z][a-z-]*=?\[([^]\\]|\\.)*\](:([^:\\]|\\.)*:.*)?$' \
  <<<"$owconv_entries"$'\n'"$serve_entries" || true)
[ -z "$bad" ] || fail "zsh: entries not of the form NAME[DESCRIPTION]:VALUE:ACTION: $bad"
grep -qxF -- "(-t --to)--to=[text, html, json, md, odt, docx or raw]:FORMAT:(text html json md odt docx raw)" \
  <<<"$owconv_entries" || fail "zsh: -t does not offer the formats"
grep -qxF -- "(-e --encoding)-e[the document's 8-bit characters\\: CP437, CP850, CP1252 or LATIN1]:NAME:(CP437 CP850 CP1252 LATIN1)" \
  <<<"$owconv_entries" || fail "zsh: -e does not offer the encodings"
grep -qxF -- "(-o --output)-o[a file for one input, a directory for several]:PATH:_files" \
  <<<"$owconv_entries" || fail "zsh: -o does not offer files"
echo "zsh and fish: ${#cases[@]} fish lines, and every option of both helps in each"
