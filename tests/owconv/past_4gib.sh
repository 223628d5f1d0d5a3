#!/usr/bin/env bash
# Files past 4 GiB, as sparse files that cost no disk: the text ends where
# the filter's 32-bit offsets end, so a conversion ends (early, at 2^32)
# instead of jumping back to the start, and no place past the mark is listed.
#   past_4gib.sh OWCONV
set -euo pipefail
owconv=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/owconv-4gib.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A document whose byte at OFFSET is BYTES (printf escapes), for each pair;
# zeros elsewhere, which the filter skips.
make_doc() {
  local file=$1 size=$2
  shift 2
  : >"$file"
  printf '1-\x10\x11' | dd of="$file" conv=notrunc status=none
  truncate -s "$size" "$file"
  while [ $# -gt 0 ]; do
    printf "$2" | dd of="$file" bs=1 seek="$1" conv=notrunc status=none
    shift 2
  done
}

four=$((1 << 32))
run() { timeout 300 "$owconv" --buffer-kb 1024 "$@"; }

# A 0xDE just past 4 GiB: the file ends inside the text, where the offsets do.
make_doc "$work/past.ow" "$four" 512 'first\x11'
printf '\xde' >>"$work/past.ow"
status=0
err=$(run "$work/past.ow" 2>&1 >"$work/past.txt") || status=$?
[ "$status" -eq 1 ] || fail "0xDE at 2^32: exit status $status, expected 1 (ends early)"
case $err in *"ends early at offset $four"*) ;; *) fail "0xDE at 2^32: said '$err'" ;; esac
[ "$(cat "$work/past.txt")" = first ] || fail "0xDE at 2^32: text '$(head -c 200 "$work/past.txt")'"

# Every view says where: 2^32 itself, not 0.
status=0
run -f json "$work/past.ow" >"$work/past.json" 2>/dev/null || status=$?
grep -q "\"ends_at\":$four" "$work/past.json" || fail "0xDE at 2^32: JSON $(head -c 300 "$work/past.json")"

# A 0xDE as the last byte with an offset ends the document properly.
make_doc "$work/last.ow" "$four" 512 'first\x11' $((four - 1)) '\xde'
status=0
run "$work/last.ow" >"$work/last.txt" 2>"$work/last.err" || status=$?
[ "$status" -eq 0 ] || fail "0xDE at 2^32-1: exit status $status: $(cat "$work/last.err")"
[ "$(cat "$work/last.txt")" = first ] || fail "0xDE at 2^32-1: text '$(head -c 200 "$work/last.txt")'"

# A 5 GiB file with paragraphs on both sides of the mark: the index lists
# only the places before it, at their true offsets; the place at 2^32
# itself, after the last paragraph end, has no record.
make_doc "$work/five.ow" $((5 << 30)) 512 'a\x11' $((four - 4)) 'b\x11c\x11' $((four + 100)) 'd\x11\xde'
status=0
run --index "$work/five.ow" >"$work/five.index" 2>"$work/five.err" || status=$?
[ "$status" -eq 1 ] || fail "5 GiB index: exit status $status, expected 1 (ends early)"
offsets=$(awk '{ print $2 }' "$work/five.index" | tr '\n' ' ')
[ "$offsets" = "512 514 $((four - 2)) " ] || fail "5 GiB index: offsets $offsets"

[ "$failures" -eq 0 ] || exit 1
echo "past_4gib: all passed"
