#!/bin/sh
# The distributed run against owconv -r -j 4 on one machine, timed in the
# same run, interleaved:
#
#   bench/batch/dask.sh                     100,000 documents, 4 and 8 workers
#   DASK_DOCS=10000 DASK_REPS=1 bench/batch/dask.sh   quicker
#
# A real scheduler and workers, started with the dask command line on the
# loopback only, each worker one process of one thread; every run writes
# into a new, empty directory, and each figure is the median of
# DASK_REPS runs. The cluster is stopped, and everything made removed, on
# the way out, however the script ends.
#
# Settings, from the environment:
#   DASK_DOCS     documents (100000) of 2 to 8 KiB, in DASK_DIRS (1000)
#                 directories
#   DASK_WORKERS  the worker counts ("4 8")
#   DASK_REPS     runs of each (3)
#   DASK_BIN      where owconv and make_batch are (build/bench/bin)
#   DASK_PYTHON   the interpreter that has Debian's distributed (/usr/bin/python3)
#   DASK_SECONDS  the longest a single run may take (600)
#   DASK_BASELINE another build's Python package directory (its
#                 lib/python3/dist-packages, beside its libvwhost), timed in
#                 the same runs as "baseline", on a cluster of its own
#   TMPDIR        where the documents and outputs go (about 0.5 + 0.3 GB)
set -eu
cd "$(dirname "$0")/../.."
TOP=$(pwd)
DOCS=${DASK_DOCS:-100000}
DIRS=${DASK_DIRS:-1000}
WORKERS=${DASK_WORKERS:-4 8}
REPS=${DASK_REPS:-3}
PY=${DASK_PYTHON:-/usr/bin/python3}
LIMIT=${DASK_SECONDS:-600}
. bench/batch/bench_bin.sh
bench_bin "${DASK_BIN:-}" owconv make_batch owconv_python
PACKAGE=$(cd "$BIN/../lib/python3/dist-packages" && pwd)
BASELINE=${DASK_BASELINE:+$(cd "$DASK_BASELINE" && pwd)}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/daskbench.XXXXXX")
CLUSTER=  # the processes of the clusters running
stop_clusters() {
  for pid in $CLUSTER; do kill "$pid" 2>/dev/null || true; done
  for pid in $CLUSTER; do wait "$pid" 2>/dev/null || true; done
  CLUSTER=
}
trap 'stop_clusters; rm -rf "$WORK"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
TIMES=$WORK/times

# A scheduler and `$2` workers on 127.0.0.1 importing the package in
# `$3`, their addresses in $WORK/$1.json; back once every worker has
# joined (or fails after 60 s).
start_cluster() {  # NAME WORKERS PACKAGE
  rm -f "$WORK/$1.json"
  PYTHONPATH=$3 timeout "$LIMIT" dask scheduler --host 127.0.0.1 --port 0 --no-dashboard \
    --scheduler-file "$WORK/$1.json" >"$WORK/$1-scheduler.log" 2>&1 &
  CLUSTER="$CLUSTER $!"
  PYTHONPATH=$3 timeout "$LIMIT" dask worker --scheduler-file "$WORK/$1.json" --host 127.0.0.1 \
    --nworkers "$2" --nthreads 1 --no-dashboard --local-directory "$WORK" \
    >"$WORK/$1-worker.log" 2>&1 &
  CLUSTER="$CLUSTER $!"
  "$PY" - "$WORK/$1.json" "$2" <<'EOF'
import os, sys, time
import distributed
deadline = time.monotonic() + 60
while not os.path.exists(sys.argv[1]):
    if time.monotonic() > deadline:
        sys.exit("the scheduler did not start")
    time.sleep(0.1)
with distributed.Client(scheduler_file=sys.argv[1], timeout=60) as client:
    client.wait_for_workers(int(sys.argv[2]), timeout=60)
EOF
}

timed() {  # TOOL WORKERS REP
  out=$WORK/out
  s=$(date +%s.%N)
  case $1 in
    owconv) timeout "$LIMIT" "$BIN/owconv" -f text -j 4 -r "$WORK/in" -o "$out/" 2>"$WORK/err" ;;
    dask | baseline)
      package=$PACKAGE
      [ "$1" = baseline ] && package=$BASELINE
      address=$("$PY" -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' \
        "$WORK/$1.json")
      s=$(date +%s.%N)
      PYTHONPATH=$package timeout "$LIMIT" "$PY" -m owconv.dask --scheduler "$address" \
        -f text "$WORK/in" "$out" 2>"$WORK/err"
      ;;
  esac || { cat "$WORK/err" >&2; exit 1; }
  e=$(date +%s.%N)
  got=$(find "$out" -type f | wc -l)
  [ "$got" = "$DOCS" ] || { echo "$1 $2: $got outputs for $DOCS documents" >&2; exit 1; }
  echo "$1 $2 $3 $s $e" >>"$TIMES"
  rm -rf "$out"
}

echo "making $DOCS documents..." >&2
"$BIN/make_batch" "$WORK/in" "$DOCS" 24301 "$DIRS"
find "$WORK/in" -type f -exec cat {} + >/dev/null  # into the page cache
: >"$TIMES"
for workers in $WORKERS; do
  start_cluster dask "$workers" "$PACKAGE"
  [ -n "$BASELINE" ] && start_cluster baseline "$workers" "$BASELINE"
  rep=1
  while [ $rep -le "$REPS" ]; do
    order="owconv dask${BASELINE:+ baseline}"
    [ $((rep % 2)) = 0 ] && order="${BASELINE:+baseline }dask owconv"
    for tool in $order; do timed "$tool" "$workers" "$rep"; done
    rep=$((rep + 1))
  done
  stop_clusters
done

cd "$TOP"
echo "Machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$DOCS documents in $DIRS directories; owconv -r -j 4 against the distributed run"
"$PY" - "$TIMES" "$DOCS" <<'EOF'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    tool, workers, _, start, end = line.split()
    runs.setdefault((tool, int(workers)), []).append(float(end) - float(start))
docs = int(sys.argv[2])
baseline = any(tool == "baseline" for tool, _ in runs)
print("| workers | owconv -j 4 docs/s | Dask docs/s | Dask / owconv -j 4 |"
      + (" baseline / owconv -j 4 |" if baseline else ""))
print("|---|---|---|---|" + ("---|" if baseline else ""))
for workers in sorted({w for _, w in runs}):
    rate = {tool: docs / statistics.median(runs[(tool, workers)])
            for tool in ("owconv", "dask", "baseline") if (tool, workers) in runs}
    line = f"| {workers} | {rate['owconv']:.0f} | {rate['dask']:.0f} | "
    line += f"{rate['dask'] / rate['owconv']:.2f} |"
    if baseline:
        line += f" {rate['baseline'] / rate['owconv']:.2f} |"
    print(line)
EOF
