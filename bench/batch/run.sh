#!/bin/sh
# owconv on many small documents against the floor of the same file work,
# timed in the same run:
#
#   bench/batch/run.sh                      100,000 documents, -j 1 2 4 ... nproc
#   BATCH_DOCS=10000 BATCH_REPS=1 bench/batch/run.sh   quicker
#   BATCH_LAYOUT=tree bench/batch/run.sh    the same documents in 1,000
#                                           directories, through owconv -r
#
# Every run writes into a new, empty directory: the floor (batch_floor, a
# C program that opens, reads, writes a temporary file and renames it, as
# a conversion must) with J threads, and owconv -f text -j J, interleaved
# and alternating which goes first, BATCH_REPS times; a figure is the
# median. Inputs are read once before timing, so every run finds them in
# the page cache; nothing else is dropped or flushed, since that would
# need root and would slow everyone sharing the machine.
#
# Settings, from the environment:
#   BATCH_DOCS   documents (100000), BATCH_SEED their seed
#   BATCH_LAYOUT flat: all in one directory, each owconv given a list of
#                them; tree: BATCH_DIRS directories (1000) of consecutive
#                documents, owconv -r over the whole, outputs mirroring it
#   BATCH_JOBS   the -j values ("1 2 4 ... nproc")
#   BATCH_REPS   runs of each (3)
#   BATCH_CHECK  1: time nothing, check that every run's outputs are whole
#                and match owconv's output for single files (ctest's run)
#   BATCH_BIN    where owconv, batch_floor and make_batch are (build/bench/bin)
#   BATCH_BASELINE  another owconv's bin directory (beside its lib/), timed
#                in the same runs as "baseline": before and after a change
#   BATCH_EMULATOR  what runs them in a cross build
#   TMPDIR       where the documents and outputs go (about 0.5 + 0.5 GB)
set -eu
cd "$(dirname "$0")/../.."
TOP=$(pwd)
DOCS=${BATCH_DOCS:-100000}
SEED=${BATCH_SEED:-24301}
REPS=${BATCH_REPS:-3}
CHECK=${BATCH_CHECK:-0}
EMU=${BATCH_EMULATOR:-}
LAYOUT=${BATCH_LAYOUT:-flat}
DIRS=${BATCH_DIRS:-1000}
case $LAYOUT in
  flat) DIRS=0 ;;
  tree) ;;
  *) echo "BATCH_LAYOUT is flat or tree, not $LAYOUT" >&2; exit 2 ;;
esac
BIN=${BATCH_BIN:-}
if [ -z "$BIN" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target owconv vudir_ev batch_floor make_batch >/dev/null
  BIN=build/bench/bin
fi
BIN=$(cd "$BIN" && pwd)
n=$(nproc)
if [ -z "${BATCH_JOBS:-}" ]; then
  BATCH_JOBS=1
  j=2
  while [ $j -lt "$n" ]; do BATCH_JOBS="$BATCH_JOBS $j"; j=$((j * 2)); done
  [ "$n" -gt 1 ] && BATCH_JOBS="$BATCH_JOBS $n"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/batchbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
IN=$WORK/in
LIST=$WORK/list
TIMES=$WORK/times
# Far fewer process starts than the default 128 KiB of arguments gives,
# and well inside ARG_MAX.
ARGS_BYTES=1000000

# Converts every document into the directory $2 with -j $1: the one place
# that hands owconv its inputs. Flat, the list goes by xargs, in as few
# owconv processes as fit; a tree is walked by one owconv -r.
run_owconv() {  # JOBS DIR [BIN]
  # shellcheck disable=SC2086  # the emulator may be a command with options
  if [ "$LAYOUT" = tree ]; then
    $EMU "${3:-$BIN}/owconv" -f text -j "$1" -r . -o "$2/" 2>"$WORK/owconv.err"
  else
    xargs -0 -s "$ARGS_BYTES" -a "$LIST" $EMU "${3:-$BIN}/owconv" -f text -j "$1" -o "$2/" 2>"$WORK/owconv.err"
  fi
}
run_floor() {
  $EMU "$BIN/batch_floor" "$1" "$2" <"$LIST"
}

echo "making $DOCS documents..." >&2
if [ "$DIRS" -gt 0 ]; then
  $EMU "$BIN/make_batch" "$IN" "$DOCS" "$SEED" "$DIRS"
else
  $EMU "$BIN/make_batch" "$IN" "$DOCS" "$SEED"
fi
cd "$IN"
# In the order owconv -r walks them: by name, byte by byte.
export LC_ALL=C
DOCUMENTS='d*.ow'
[ "$DIRS" -gt 0 ] && DOCUMENTS='s*/d*.ow'
# shellcheck disable=SC2086  # the pattern is meant to expand
for f in $DOCUMENTS; do printf '%s\0' "$f"; done >"$LIST"
starts=1
[ "$DIRS" -gt 0 ] || starts=$(xargs -0 -s "$ARGS_BYTES" -a "$LIST" echo | wc -l)
in_bytes=$(xargs -0 -a "$LIST" cat | wc -c)  # and so into the page cache

# Every 41st document converted alone, the reference for each run's output.
REF=$WORK/ref
mkdir "$REF"
if [ "$CHECK" = 1 ]; then
  i=0
  # shellcheck disable=SC2086
  for f in $DOCUMENTS; do
    if [ $((i % 41)) = 0 ]; then
      mkdir -p "$REF/$(dirname "$f")"
      $EMU "$BIN/owconv" -f text -o "$REF/${f%.ow}.txt" "$f"
    fi
    i=$((i + 1))
  done
  [ "$(find "$REF" -type f | wc -l)" -gt 0 ] || { echo "no reference outputs" >&2; exit 1; }
fi

# Whole output: one file per input, no temporary file left; the sampled
# ones as expected (owconv's alone, or the floor's copy of the input).
check() {  # TOOL JOBS DIR
  got=$(find "$3" -type f | wc -l)
  [ "$got" = "$DOCS" ] || { echo "$1 -j $2: $got outputs for $DOCS documents" >&2; exit 1; }
  for ref in $(cd "$REF" && find . -type f); do
    name=${ref#./}
    if [ "$1" = floor ]; then want=${name%.txt}.ow; else want=$REF/$name; fi
    cmp -s "$want" "$3/$name" || { echo "$1 -j $2: $name differs" >&2; exit 1; }
  done
}

timed() {  # TOOL JOBS REP
  out=$WORK/out
  mkdir "$out"
  s=$(date +%s.%N)
  case $1 in
    owconv) run_owconv "$2" "$out" || { cat "$WORK/owconv.err" >&2; exit 1; } ;;
    baseline) run_owconv "$2" "$out" "$BATCH_BASELINE" || { cat "$WORK/owconv.err" >&2; exit 1; } ;;
    floor) run_floor "$2" "$out" ;;
  esac
  e=$(date +%s.%N)
  if [ "$CHECK" = 1 ]; then check "$1" "$2" "$out"; fi
  [ "$1" = owconv ] && out_bytes=$(find "$out" -type f -exec cat {} + | wc -c)
  echo "$1 $2 $3 $s $e" >>"$TIMES"
  rm -rf "$out"
}

echo "timing $DOCS documents, -j $BATCH_JOBS, $REPS runs each..." >&2
: >"$TIMES"
out_bytes=0
rep=1
while [ $rep -le "$REPS" ]; do
  for j in $BATCH_JOBS; do
    order="floor owconv${BATCH_BASELINE:+ baseline}"
    [ $((rep % 2)) = 0 ] && order="${BATCH_BASELINE:+baseline }owconv floor"
    for tool in $order; do timed "$tool" "$j" "$rep"; done
  done
  rep=$((rep + 1))
done
[ "$CHECK" = 1 ] && { echo "checked $DOCS documents ($LAYOUT), -j $BATCH_JOBS" >&2; exit 0; }

cd "$TOP"
echo "Machine: $n CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$DIRS" -gt 0 ] && echo "Layout: a tree of $DIRS directories, owconv -r" || echo "Layout: one directory"
echo "$DOCS documents, $in_bytes bytes in, $out_bytes bytes of text out; owconv started $starts times per run"
echo
/usr/bin/python3 bench/batch/report.py "$TIMES" "$DOCS"
