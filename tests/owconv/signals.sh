#!/usr/bin/env bash
# A signal in the middle of a batch: the temporary file of every output in
# progress goes, the outputs finished before it (and the old file an
# unfinished one would have replaced) stay as they were, and the status is
# the one a shell gives for that signal. After kill -9, which nothing can
# catch, the next run removes what was left, and nothing else.
#   signals.sh OWCONV WORK_DIR
set -euo pipefail
owconv=$1
dir=$2/signals
rm -rf "$dir"
mkdir -p "$dir"
# Only this shell cleans up: a child forked for a background command holds
# this trap until it execs, and a signal meant for owconv that lands in
# that moment would otherwise have the child remove the whole directory.
trap '[ "$BASHPID" != "$$" ] || rm -rf "$dir"' EXIT
# Job control: a background job keeps SIGINT, as at a terminal.
set -m

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A document large enough to be in flight for a while, in any build:
# an opening format line alone (0x11) in block 0, prose paragraphs from
# offset 512, the end byte 0xDE.
make_document() {
  local -
  set +o pipefail  # yes and tr end on a closed pipe
  {
    printf '\021'
    head -c 511 /dev/zero
    yes 'A paragraph of plain prose, about as long as one in a letter.' | tr '\n' '\021' |
      head -c "$2"
    printf '\336'
  } >"$1"
}
make_document "$dir/small.ow" 2000
make_document "$dir/big.ow" $((64 << 20))
cp "$dir/big.ow" "$dir/big2.ow"
"$owconv" -f html -o "$dir/small.expected" "$dir/small.ow"

# Waits (at most 30 s) until `count` temporary files are in `out`, and
# the file `finished` too when one is named.
await_temps() {
  local out=$1 count=$2 finished=${3:-}
  for _ in $(seq 3000); do
    local temps=("$out"/.owconv-*)
    if [ -e "${temps[0]}" ] && [ ${#temps[@]} -ge "$count" ] &&
      { [ -z "$finished" ] || [ -e "$finished" ]; }; then
      return 0
    fi
    sleep 0.01
  done
  return 1
}

# Waits (at most 30 s) until the background job `pid` runs owconv itself,
# so that the signal reaches owconv and not the shell still starting it.
started() {
  local exe link
  exe=$(readlink -f "$owconv")
  for _ in $(seq 3000); do
    link=$(readlink "/proc/$1/exe" 2>/dev/null) || return 0  # it has ended already
    [ "$link" != "$exe" ] || return 0
    sleep 0.01
  done
}

ignored_at_entry() {
  local mask
  mask=$(awk '/^SigIgn:/ {print $2}' /proc/$$/status)
  (((0x$mask >> ($1 - 1)) & 1))
}

# signal | its number | jobs | inputs after small.ow
cases=(
  "INT|2|1|big.ow"
  "TERM|15|1|big.ow"
  "HUP|1|1|big.ow"
  "TERM|15|2|big.ow big2.ow"
)
for c in "${cases[@]}"; do
  IFS='|' read -r signal number jobs bigs <<<"$c"
  name="SIG$signal -j $jobs"
  if ignored_at_entry "$number"; then
    echo "skipped: $name (the signal is ignored here from the start)"
    continue
  fi
  out=$dir/out-$signal-$jobs
  mkdir "$out"
  echo "the old big.html" >"$out/big.html"
  inputs=("$dir/small.ow")
  for b in $bigs; do inputs+=("$dir/$b"); done
  expected_temps=$((jobs < ${#inputs[@]} - 1 ? jobs : ${#inputs[@]} - 1))
  "$owconv" -j "$jobs" -f html -o "$out/" "${inputs[@]}" 2>/dev/null &
  pid=$!
  if ! await_temps "$out" "$expected_temps" "$out/small.html"; then
    kill -KILL $pid 2>/dev/null || true
    wait $pid || true
    fail "$name: no temporary file showed"
    continue
  fi
  kill -"$signal" $pid
  status=0
  wait $pid || status=$?
  [ "$status" -eq $((128 + number)) ] || fail "$name: status $status, not $((128 + number))"
  left=$(find "$out" -name '.owconv-*')
  [ -z "$left" ] || fail "$name: left $left"
  cmp -s "$out/small.html" "$dir/small.expected" || fail "$name: small.html is not whole"
  [ "$(cat "$out/big.html")" = "the old big.html" ] || fail "$name: big.html was changed"
done

# Many small documents on several jobs, so that files are being made and
# renamed on every thread: a signal at any moment of the batch leaves no
# temporary file, and every output there is whole. Each kind of batch is
# timed alone first, and the signals spread over that time.
src=$dir/many
mkdir -p "$src/a" "$src/b"
for i in $(seq 150); do
  make_document "$src/a/d$i.ow" $((i * 40))
  cp "$src/a/d$i.ow" "$src/b/d$i.ow"
done
for name in "a list on 8 jobs" "a tree on 8 jobs"; do
  if [[ $name == "a list"* ]]; then
    args=(-j 8 -f text "$src"/a/*.ow -o)
  else
    args=(-j 8 -f text -r "$src" -o)
  fi
  ref=$dir/ref
  s=$(date +%s%N)
  "$owconv" "${args[@]}" "$ref/" 2>/dev/null || true  # some end early: written all the same
  took_us=$((($(date +%s%N) - s) / 1000))
  for try in $(seq 12); do
    out=$dir/out-many
    mkdir "$out"
    "$owconv" "${args[@]}" "$out/" 2>/dev/null &
    pid=$!
    started "$pid"
    sleep "$(printf '0.%06d' $((took_us * try / 13 % 1000000)))"
    kill -TERM $pid 2>/dev/null || true
    wait $pid || true
    left=$(find "$out" -name '.owconv-*')
    [ -z "$left" ] || fail "$name, signal $try: left $left"
    # Only outputs missing, none different or of its own.
    differ=$(diff -rq -x ".owconv-*" "$out" "$ref" | grep -v "^Only in $ref" || true)
    [ -z "$differ" ] || fail "$name, signal $try: $differ"
    rm -rf "$out"
  done
  rm -rf "$ref"
done

# kill -9 leaves the temporary file; the next run into the same directory
# removes it, but not a file of a process still running, nor any other.
out=$dir/out-kill
mkdir "$out"
"$owconv" -f html -o "$out/" "$dir/big.ow" "$dir/small.ow" &
pid=$!
if await_temps "$out" 1; then
  kill -KILL $pid
  wait $pid || true
  stale=("$out"/.owconv-*)
  [ -e "${stale[0]}" ] || fail "kill -9: no temporary file was left to clean up"
  touch "$out/.owconv-$$-AbC123" "$out/.owconv-notes" "$out/.owconv-1x-AbC123"
  "$owconv" -o "$out/" "$dir/small.ow" "$dir/small.ow" 2>/dev/null || true
  "$owconv" -o "$out/small.txt" "$dir/small.ow"
  for f in "${stale[@]}"; do
    [ ! -e "$f" ] || fail "kill -9: $f is still there"
  done
  for f in ".owconv-$$-AbC123" .owconv-notes .owconv-1x-AbC123; do
    [ -e "$out/$f" ] || fail "kill -9: the next run removed $f, which is not stale"
  done
else
  kill -KILL $pid 2>/dev/null || true
  wait $pid || true
  fail "kill -9: no temporary file showed"
fi

[ "$failures" -eq 0 ]
