#!/bin/sh
# Every performance figure in one table: throughput against the floor,
# chunked reading, returns to recorded places, callgrind's instructions per
# byte, and the instructions on the printable path for AArch64 and x86-64.
#
#   bench/run.sh              full run: 1 MiB and 64 MiB documents
#   SIZES_KIB=1024 REPS=1 bench/run.sh   quicker
#   VIEWS_MIB=64 TREES=0 SERVE=0 bench/run.sh   the views on 64 MiB, no tree
#                             or service
#   VIEWS_BUILDS="main=/other/build" bench/run.sh   another build's views in
#                             the same rounds
#   DASK=1 bench/run.sh       and the distributed run (minutes more)
#
# Then owconv's views, a tree of small documents, the service and the
# start (against /bin/true), each
# against its reference in the same run; the figures go to $OUT/*.png.
#
# Builds with the bench presets (build/bench, build/bench-aarch64). Timings
# on a shared machine are noisy: each figure is the median of REPS runs.
set -eu
cd "$(dirname "$0")/.."
SIZES_KIB=${SIZES_KIB:-1024,65536}
REPS=${REPS:-3}
CALLGRIND_KIB=${CALLGRIND_KIB:-8192}
OUT=${OUT:-build/bench/results}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
mkdir -p "$OUT"
BIN=build/bench/bin/vudir_bench
FILTER=build/bench/lib/vudir/vudir_ev.so

echo "timing (sizes ${SIZES_KIB} KiB, ${REPS} repetitions)..." >&2
"$BIN" --vw_sizes_kib="$SIZES_KIB" --benchmark_repetitions="$REPS" \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$OUT/bench.json" --benchmark_out_format=json >"$OUT/bench.txt"

# Instructions per byte: the filter's own (exclusive) cost over one pass of
# a prose document, the host's routines and its read excluded, divided by
# the file's bytes.
extra=""
if command -v valgrind >/dev/null 2>&1; then
  for buf in 2 64; do
    echo "callgrind, ${buf} KiB buffer..." >&2
    cg="$OUT/callgrind.prose.$buf"
    line=$(valgrind --tool=callgrind --callgrind-out-file="$cg" "$BIN" --vw_profile=prose \
      --vw_size_kib="$CALLGRIND_KIB" --vw_buffer_kib="$buf" 2>/dev/null)
    bytes=$(echo "$line" | sed -n 's/.*file_bytes=\([0-9]*\).*/\1/p')
    text=$(echo "$line" | sed -n 's/.*text_bytes=\([0-9]*\).*/\1/p')
    costs=$(python3 bench/callgrind_cost.py "$cg" vudir_ev.so VwBenchFloorPass)
    filter=$(echo "$costs" | awk '$1 == "vudir_ev.so" {print $2}')
    floor=$(echo "$costs" | awk '$1 == "VwBenchFloorPass" {print $2}')
    extra="$extra ipb_$buf=$(awk -v c="$filter" -v b="$bytes" 'BEGIN {printf "%.2f", c / b}')"
    [ "$buf" = 2 ] && extra="$extra floor_ipb=$(awk -v c="$floor" -v b="$text" 'BEGIN {printf "%.2f", c / b}')"
  done
fi

# The printable path read off the disassembly of each architecture's build.
objdump -d --no-show-raw-insn "$FILTER" | python3 bench/hot_path.py >"$OUT/hot_path.x86_64.txt"
extra="$extra x64=$(head -1 "$OUT/hot_path.x86_64.txt")"
if command -v aarch64-linux-gnu-objdump >/dev/null 2>&1; then
  cmake --preset bench-aarch64 >/dev/null
  cmake --build --preset bench-aarch64 >/dev/null
  aarch64-linux-gnu-objdump -d --no-show-raw-insn build/bench-aarch64/lib/vudir/vudir_ev.so |
    python3 bench/hot_path.py >"$OUT/hot_path.aarch64.txt"
  extra="$extra a64=$(head -1 "$OUT/hot_path.aarch64.txt")"
fi

# The converter end to end, where it has been built: many 4 MiB documents
# with -j N against -j 1. Every view against text, interleaved, is
# bench/views/run.py's, below.
OWCONV=build/bench/bin/owconv
if [ -x "$OWCONV" ]; then
  echo "owconv..." >&2
  docs="$OUT/owconv"
  rm -rf "$docs" && mkdir -p "$docs/in" "$docs/out"
  best() {  # the fastest of three runs of "$@", in seconds
    for _ in 1 2 3; do
      s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
      echo "$s $e" | awk '{print $2 - $1}'
    done | sort -g | head -1
  }
  n=$(nproc)
  docsN=$((2 * n))
  i=0
  while [ $i -lt $docsN ]; do
    "$BIN" --vw_write=prose --vw_size_kib=4096 --vw_out="$docs/in/d$i.ow"
    i=$((i + 1))
  done
  t1=$(best "$OWCONV" -f text -j 1 -o "$docs/out" "$docs"/in/*.ow)
  scaling=""
  for j in 2 4 8 "$n"; do
    [ "$j" -gt "$n" ] && continue
    tj=$(best "$OWCONV" -f text -j "$j" -o "$docs/out" "$docs"/in/*.ow)
    scaling="$scaling$(awk -v a="$t1" -v b="$tj" -v j="$j" 'BEGIN {printf "-j%d:%.2fxN;", j, a / b / j}')"
  done
  extra="$extra owconv_scaling=$scaling"
  rm -rf "$docs"
else
  extra="$extra owconv_scaling=not-built"
fi

echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
echo
# shellcheck disable=SC2086
python3 bench/report.py "$OUT/bench.json" $extra
[ -x "$OWCONV" ] || exit 0

# Every view against text of the same document, the Python reader against
# -f json, a tree of small documents against the file-work floor and the
# service against its fixed-answer floor: each timed beside its reference
# in the same run, and drawn into $OUT/*.png. VIEWS_BUILDS adds other
# builds (LABEL=DIR ...) to the views' rounds, before and after a change.
echo
echo "views (${VIEWS_MIB:-256} MiB, ${REPS} rounds)..." >&2
builds=""
for b in ${VIEWS_BUILDS:-}; do builds="$builds --build $b"; done
# shellcheck disable=SC2086  # the options are words on purpose
/usr/bin/python3 bench/views/run.py --mib "${VIEWS_MIB:-256}" --reps "$REPS" --python \
  --build this=build/bench $builds "$OUT"
if [ "${TREES:-1}" = 1 ]; then
  echo "a tree of small documents..." >&2
  BATCH_LAYOUT=tree BATCH_REPS="$REPS" BATCH_BIN=build/bench/bin bench/batch/run.sh >"$OUT/tree.md"
  echo
  cat "$OUT/tree.md"
  /usr/bin/python3 bench/figures.py batch "tree=$OUT/tree.md" "$OUT/tree.png"
fi
if [ "${DASK:-0}" = 1 ] && [ -f bench/batch/dask.sh ]; then
  echo "the distributed run..." >&2
  DASK_REPS="$REPS" DASK_BIN=build/bench/bin sh bench/batch/dask.sh >"$OUT/dask.md"
  echo
  cat "$OUT/dask.md"
  /usr/bin/python3 bench/figures.py dask "$OUT/dask.md" "$OUT/dask.png"
fi
if [ "${SERVE:-1}" = 1 ] && command -v wrk >/dev/null 2>&1; then
  echo "owconv serve..." >&2
  bench/serve/run.sh build/bench "${SERVE_SECONDS:-5}" >"$OUT/serve.md" || true
  echo
  cat "$OUT/serve.md"
  /usr/bin/python3 bench/figures.py serve "$OUT/serve.md" "$OUT/serve.png"
fi
if [ "${STARTUP:-1}" = 1 ]; then
  echo "owconv's start..." >&2
  /usr/bin/python3 bench/startup/run.py --build this=build/bench >"$OUT/startup.md"
  echo
  cat "$OUT/startup.md"
fi
