# What bench/serve's scripts share: a work directory cleaned up at exit,
# a 4 KiB document from the benchmark's generator, servers on free
# loopback ports, and one wrk point. Sourced with $build and $seconds set.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
owconv=$build/bin/owconv
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A document of about 4 KiB from the benchmark's generator.
"$build/bin/make_batch" "$work/batch" 32 >/dev/null
small=$(ls -S "$work/batch"/* | while read -r f; do
  echo "$(( $(stat -c %s "$f") > 4096 ? $(stat -c %s "$f") - 4096 : 4096 - $(stat -c %s "$f") )) $f"
done | sort -n | head -1 | cut -d' ' -f2)

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
start() {
  local port=$1; shift
  "$owconv" serve --listen "127.0.0.1:$port" --queue 1024 "$@" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/health" && return
    sleep 0.1
  done
  echo "$(basename "$0"): owconv serve did not start" >&2
  exit 1
}

measure() {  # URL FILE CONNECTIONS: requests/s p50 p99 non-2xx
  local threads=$(( $3 < 8 ? $3 : 8 ))
  wrk -t"$threads" -c"$3" -d"${seconds}s" --latency -s "$here/put.lua" "$1" -- "$2" |
    awk '/Requests\/sec/ {rps=$2} $1=="50%" {p50=$2} $1=="99%" {p99=$2}
         /Non-2xx/ {bad=$NF} END {printf "%.0f %s %s %s\n", rps, p50, p99, bad ? bad : 0}'
}
