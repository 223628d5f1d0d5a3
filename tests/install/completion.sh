#!/usr/bin/env bash
# The bash completion, run as bash runs it (COMP_WORDS split as readline
# splits the line), on a table of command lines; and its lists against
# what `owconv --help` prints, so a new option or format is completed too.
#   completion.sh OWCONV COMPLETION WORK
set -euo pipefail
. "$(dirname "$0")/lib.sh"
owconv=$(realpath "$1") completion=$2 work=$3

# shellcheck source=/dev/null
. "$completion"
[ "$(complete -p owconv)" = "complete -F _owconv owconv" ] || fail "the completion is not registered for owconv"
rm -rf "$work"
mkdir -p "$work/docs"
touch "$work/docs/a.ow" "$work/docs/ab.txt" "$work/docs/b.ow" "$work/docs/-notes.ow" \
  "$work/docs/two words.ow"
cd "$work"

# complete WORD...: what the completion offers for the last word, sorted,
# one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _owconv
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# The words of a command line, the last one being completed (a line that
# ends in a space completes an empty word) | the offer.
cases=(
  "owconv -f |docx html json md odt raw text"
  "owconv -t |docx html json md odt raw text"
  "owconv --to = m|md"
  "owconv --format h|html"
  "owconv --format = j|json"
  "owconv --format = |docx html json md odt raw text"
  "owconv -e CP|CP1252 CP437 CP850"
  "owconv --enc|--encoding"
  "owconv --la|--layout"
  "owconv --names |append replace"
  "owconv -j |"
  "owconv --font |"
  "owconv -o docs/a|docs/a.ow docs/ab.txt"
  "owconv --filter docs/b|docs/b.ow"
  "owconv docs/b|docs/b.ow"
  "owconv docs/t|docs/two words.ow"
  "owconv -- docs/-|docs/-notes.ow"
  "owconv -f text -- -|"
  "owconv -j 2 --strict docs/a|docs/a.ow docs/ab.txt"
)
failed=0
for case in "${cases[@]}"; do
  line=${case%%|*}
  read -ra words <<<"$line"
  [[ $line != *' ' ]] || words+=("")
  got=$(complete_words "${words[@]}")
  if [ "$got" != "${case#*|}" ]; then
    echo "FAIL: '${case%%|*}' offers '$got', not '${case#*|}'" >&2
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1

# The help is the authority: whatever it lists must be offered.
help=$("$owconv" --help)
entry() { # the lines of one option's entry in the help
  awk -v option="$1" 'found && /^ +-/ { exit } /^ +-/ && index($0, option) { found = 1 } found' \
    <<<"$help"
}
formats=$(entry '--to FORMAT' | tr '\n' ' ' | sed 's/.*--to FORMAT//; s/ (or an alias.*//; s/;.*//; s/,/ /g; s/ or / /g')
encodings=$(entry '--encoding NAME' | grep -oE '\b[A-Z]+[0-9]+\b' | LC_ALL=C sort | tr '\n' ' ')
options=$(grep -oE -- '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-zA-Z][a-z-]*')
if [ -z "$formats" ] || [ -z "$encodings" ] || [ -z "$options" ]; then
  fail "cannot read the help's lists"
fi
offered_formats=" $(complete_words owconv -f '') "
offered_options=" $(complete_words owconv -) "
for word in $formats; do
  [[ $offered_formats == *" $word "* ]] || fail "format $word is not completed"
done
for word in $options; do
  [[ $offered_options == *" $word "* ]] || fail "option $word is not completed"
done
[ "$(complete_words owconv -e '') " = "$encodings" ] ||
  fail "the encodings completed are not the help's: $encodings"
echo "completion: ${#cases[@]} command lines, and the help's formats, encodings and options"
