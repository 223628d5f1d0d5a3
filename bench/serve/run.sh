#!/bin/bash
# owconv serve's requests per second and latency (p50, p99) for a 4 KiB and
# a 1 MiB document at 1, 16 and 64 connections, measured with wrk on
# loopback beside the floor: the same server answering a fixed 4 KiB body
# without converting (--bench-floor). Prints a Markdown table, and fails
# when an answer was not 2xx or a point of the small document served
# nothing (ctest's smoke run, a second a point, relies on that).
# bench/serve/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
owconv=$build/bin/owconv
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A document of about 4 KiB from the benchmark's generator, and one of 1 MiB.
"$build/bin/make_batch" "$work/batch" 32 >/dev/null
small=$(ls -S "$work/batch"/* | while read -r f; do
  echo "$(( $(stat -c %s "$f") > 4096 ? $(stat -c %s "$f") - 4096 : 4096 - $(stat -c %s "$f") )) $f"
done | sort -n | head -1 | cut -d' ' -f2)
"$build/bin/big_document" prose 1 >"$work/large.ow"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
start() {
  local port=$1; shift
  "$owconv" serve --listen "127.0.0.1:$port" --queue 1024 "$@" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/health" && return
    sleep 0.1
  done
  echo "run.sh: owconv serve did not start" >&2
  exit 1
}
serve_port=$(free_port); start "$serve_port"
floor_port=$(free_port); start "$floor_port" --bench-floor

measure() {  # URL FILE CONNECTIONS: requests/s p50 p99
  local threads=$(( $3 < 8 ? $3 : 8 ))
  wrk -t"$threads" -c"$3" -d"${seconds}s" --latency -s "$here/put.lua" "$1" -- "$2" |
    awk '/Requests\/sec/ {rps=$2} $1=="50%" {p50=$2} $1=="99%" {p99=$2}
         /Non-2xx/ {bad=$NF} END {printf "%.0f %s %s %s\n", rps, p50, p99, bad ? bad : 0}'
}

failed=0
echo "| document | connections | owconv serve req/s | p50 | p99 | floor req/s | floor p50 | floor p99 | share of the floor |"
echo "|---|---|---|---|---|---|---|---|---|"
for doc in small large; do
  file=$([ $doc = small ] && echo "$small" || echo "$work/large.ow")
  label="$(( $(stat -c %s "$file") / 1024 )) KiB"
  for connections in 1 16 64; do
    read -r rps p50 p99 bad < <(measure "http://127.0.0.1:$serve_port/convert?format=text" "$file" $connections)
    read -r frps fp50 fp99 _ < <(measure "http://127.0.0.1:$floor_port/convert" "$file" $connections)
    # A 1 MiB request can outlast a short point on a slow build (two cores
    # under AddressSanitizer), so only the small document must be served.
    if [ "$bad" != 0 ] || { [ $doc = small ] && { [ "${rps:-0}" = 0 ] || [ "${frps:-0}" = 0 ]; }; }; then
      echo "run.sh: $label at $connections connections: $bad answers were not 2xx, $rps and $frps req/s" >&2
      failed=1
    fi
    share=$(awk -v a="$rps" -v b="$frps" 'BEGIN {printf "%.2f", b ? a / b : 0}')
    echo "| $label | $connections | $rps | $p50 | $p99 | $frps | $fp50 | $fp99 | $share |"
  done
done
exit $failed
