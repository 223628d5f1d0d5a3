#!/usr/bin/env bash
# The arm64 package on a brand-new arm64 Debian 12, as its first user would
# have it: a minimal root made by debootstrap (cached) and run through
# qemu-user-static, the package installed with apt from the .deb the
# aarch64 build makes, and then, in that root, owconv on every format
# against the native build, the acceptance and ELF checks on the installed
# filter, Python, the Dask run, owconv serve and the C example.
#
#   root_check.sh [--quick] [AARCH64_BUILD [NATIVE_BUILD]]
#
# The builds default to build/aarch64 and build/default. --quick stops
# after installing the package, running owconv and importing the Python
# package (CI's share when time is short). Each step prints its status and
# time. Needs root (chroot, mounts), debootstrap and qemu-user-static.
# The fresh root is made from a copy of the cache in
# ${VUDIR_CACHE:-~/.cache/vudir}: a debootstrap'd root, made once, and the
# .debs apt fetched, so that a second run downloads nothing.
# Exit status: 0 passed, 1 a step failed, 77 this machine cannot run arm64
# programs (binfmt_misc), said on standard output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)

quick=0 options=()
if [ "${1:-}" = --quick ]; then
  quick=1 options=(--quick)
  shift
fi
target_build=$(realpath "${1:-$source/build/aarch64}")
native_build=$(realpath "${2:-$source/build/default}")

# Every mount below belongs to this namespace alone, and goes with it.
if [ -z "${VUDIR_ROOT_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "root_check: needs root (chroot and mounts)" >&2; exit 1; }
  sh "$here/binfmt.sh" || exit $?
  VUDIR_ROOT_NAMESPACE=1 exec unshare --mount --propagation private "$0" \
    "${options[@]}" "$target_build" "$native_build"
fi

cache=${VUDIR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vudir}
base=$cache/arm64-bookworm-minbase.tar
work=$target_build/arm64-root
root=$work/root
check=$work/check
logs=$work/logs
started=$(date +%s.%N)

fail() {
  echo "root_check: $*" >&2
  exit 1
}
since() { awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - start }'; }
# remove DIR: only while nothing is mounted inside it (a bound /dev or
# source tree would be emptied with it).
remove() {
  local dir
  dir=$(realpath -m "$1")
  if awk -v dir="$dir/" '{ if (index($5 "/", dir) == 1) found = 1 } END { exit !found }' \
    /proc/self/mountinfo; then
    fail "something is mounted inside $dir: not removing it"
  fi
  rm -rf "$dir"
}
for program in "$target_build/bin/owconv" "$native_build/bin/owconv"; do
  [ -x "$program" ] || fail "no $program: build the aarch64 and default presets first"
done

# step NAME FUNCTION: runs it with its output in $logs/NAME.log, and says
# how it went and how long it took; the first failure ends the check.
step() {
  local name=$1 start status
  start=$(date +%s.%N)
  if "$2" >"$logs/$name.log" 2>&1; then status=ok; else status=FAIL; fi
  printf 'root_check: %-16s %-4s %6s s\n' "$name" "$status" "$(since "$start")"
  if [ $status = FAIL ]; then
    tail -n 30 "$logs/$name.log" >&2
    fail "$name failed (all of it in $logs/$name.log)"
  fi
}

# in_root [DIR] -- COMMAND...: in the root, in DIR (default /), with the
# environment a login there would have, and nothing of this one.
in_root() {
  local dir=/
  if [ "$1" != -- ]; then dir=$1; shift; fi
  shift
  # shellcheck disable=SC2016 # the root's shell expands these
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "${extra_env[@]}" /bin/sh -c 'cd "$0" && exec "$@"' "$dir" "$@"
}
extra_env=()

# The apt sources this machine uses, and its mirror for debootstrap.
sources_file() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    echo /etc/apt/sources.list.d/debian.sources
  else
    echo /etc/apt/sources.list
  fi
}
mirror() {
  local file
  file=$(sources_file)
  sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p; s/^deb[[:space:]]\+\(http[^[:space:]]*\).*/\1/p' \
    "$file" | head -n 1
}

make_package() {
  remove "$work/deb"
  (cd "$target_build" && cpack -G DEB -B "$work/deb")
  debs=("$work"/deb/vudir_*_arm64.deb)
  [ -f "${debs[0]}" ] || { echo "cpack made no vudir_*_arm64.deb"; return 1; }
  deb=${debs[0]}
  dpkg-deb -f "$deb" Package Version Architecture Depends
}

fresh_root() {
  if [ ! -f "$base" ]; then
    local made=$cache/arm64-bootstrap
    remove "$made"
    mkdir -p "$made"
    debootstrap --arch=arm64 --variant=minbase bookworm "$made" "$(mirror)"
    rm -f "$made/etc/apt/sources.list"
    cp "$(sources_file)" "$made/etc/apt/sources.list.d/"
    tar -C "$made" -cf "$base.partial" .
    mv "$base.partial" "$base"
    remove "$made"
  fi
  remove "$root"
  mkdir -p "$root"
  tar -C "$root" -xf "$base"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # The .debs apt fetches, kept across runs.
  mkdir -p "$cache/apt-archives/partial"
  mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  # The source and both builds, read-only, and the check's own files,
  # each at the path it has here, so that a path means the same inside.
  local dir
  for dir in "$source" "$target_build" "$native_build"; do
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir"
    mount -o remount,bind,ro "$root$dir"
  done
  mkdir -p "$check" "$root$check"
  mount --bind "$check" "$root$check"
  [ "$(in_root -- uname -m)" = aarch64 ] || { echo "the root does not run as aarch64"; return 1; }
}

install_package() {
  cp "$deb" "$root/tmp/"
  in_root -- apt-get update
  in_root /tmp -- apt install -y "./$(basename "$deb")"
  in_root -- dpkg -s vudir
}

# The ELF checks of the build, on the filter as the package installed it;
# and its code is the build's byte for byte (stripping takes symbols and
# debug information only), so the printable path bench/run.sh counts in
# the build is the installed filter's.
elf_checks() {
  local name installed=$root/usr/lib/vudir/vudir_ev.so
  for name in header exports runpath needed imports writable identity; do
    sh "$source/tests/elf/check_elf.sh" "$name" "$installed" aarch64
  done
  cmp <(readelf -x .text "$installed") <(readelf -x .text "$target_build/lib/vudir/vudir_ev.so")
}

# The filter's acceptance tests, run in the root on the installed filter.
acceptance() {
  local name
  extra_env=(VUDIR_TEST_FILTER=/usr/lib/vudir/vudir_ev.so)
  for name in frame_test decode_test kit_test; do
    in_root "$check" -- "$target_build/bin/$name" --gtest_brief=1
  done
  extra_env=()
}

# owconv in the root against the native build's, every format
# (tests/cross/differential.sh); --quick on the examples alone, since the
# build's owconv was compared on every document under the emulator.
formats() {
  local wrapper=$work/owconv-in-root
  # shellcheck disable=SC2016 # the wrapper's shells expand these
  printf '#!/bin/sh\nexec chroot %q /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 /bin/sh -c %q "$PWD" "$@"\n' \
    "$root" 'cd "$0" && exec /usr/bin/owconv "$@"' >"$wrapper"
  chmod +x "$wrapper"
  local only=()
  [ $quick = 0 ] || only=(--examples)
  bash "$source/tests/cross/differential.sh" "${only[@]}" "$native_build" "$wrapper" "$source" \
    "$check/differential"
}

python_import() {
  local where
  where=$(in_root "$check" -- /usr/bin/python3 -c 'import owconv; print(owconv.__file__)')
  [ "$where" = /usr/lib/python3/dist-packages/owconv/__init__.py ] ||
    { echo "owconv was imported from $where"; return 1; }
  in_root "$check" -- /usr/bin/python3 -c \
    'import sys, owconv; sys.stdout.write(owconv.convert(sys.argv[1]))' \
    "$source/examples/letter.ow" >"$check/letter-python.txt"
  "$native_build/bin/owconv" "$source/examples/letter.ow" | cmp - "$check/letter-python.txt"
}

test_tools() {
  in_root -- apt-get install -y --no-install-recommends python3-pytest python3-distributed curl \
    gcc libc6-dev pkgconf
}

# The package's own tests against the installed package, as
# tests/install/python.sh runs them natively.
python_tests() {
  mkdir -p "$check/python"
  extra_env=(PYTHONDONTWRITEBYTECODE=1 OWCONV_SOURCE_DIR="$source"
    OWCONV_BIG_DOCUMENT="$target_build/bin/big_document"
    OWCONV_LAYOUT_DUMP="$target_build/bin/vwhost_layout_dump"
    OWCONV_PROGRAM=/usr/bin/owconv OWCONV_MAKE_BATCH="$target_build/bin/make_batch")
  in_root "$check/python" -- /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    --import-mode=append "$source/tests/python"
  extra_env=()
}

# A tree with a ZIP on a local cluster of two workers: owconv -r's tree
# and messages, byte for byte.
dask_run() {
  local tree=$check/dask/tree
  remove "$check/dask"
  mkdir -p "$tree/letters"
  cp "$source"/examples/*.ow "$tree/letters/"
  "$native_build/bin/make_archive" "$tree/disks.zip" zip "inner/letter.ow=$source/examples/letter.ow" \
    "inner/styles.ow=$source/examples/styles.ow"
  local status=0
  in_root "$check/dask" -- /usr/bin/owconv -r -o alone/ tree 2>"$check/dask/alone.err" || status=$?
  in_root "$check/dask" -- /usr/bin/python3 -m owconv.dask tree dask --local 2 \
    2>"$check/dask/dask.err" || [ $? = "$status" ] || { echo "a status other than $status"; return 1; }
  diff -r "$check/dask/alone" "$check/dask/dask"
  diff "$check/dask/alone.err" "$check/dask/dask.err"
  cat "$check/dask/dask.err"
}

# owconv serve in the root on the loopback, answered as curl asks.
serve() {
  local port answer=$check/serve.txt
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  in_root -- /usr/bin/owconv serve --listen "127.0.0.1:$port" --workers 2 2>"$check/serve.err" &
  local server=$!
  local ok=0
  for _ in $(seq 300); do
    if in_root -- curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1; then ok=1; break; fi
    kill -0 $server 2>/dev/null || break
    sleep 0.1
  done
  if [ $ok = 1 ]; then
    in_root -- curl -sS -f -X PUT --data-binary "@$source/examples/letter.ow" \
      "http://127.0.0.1:$port/convert" >"$answer" || ok=0
  fi
  kill -TERM $server 2>/dev/null || true
  wait $server || true
  cat "$check/serve.err"
  [ $ok = 1 ] || { echo "owconv serve did not answer on 127.0.0.1:$port"; return 1; }
  "$native_build/bin/owconv" "$source/examples/letter.ow" | cmp - "$answer"
}

# The C library's example, built with the root's gcc and pkg-config.
c_example() {
  # shellcheck disable=SC2016 # the root's shell expands these
  in_root "$check" -- sh -c 'gcc -Wall -Wextra -Werror -o convert_to_text "$1" $(pkg-config --cflags --libs vwhost)' \
    sh "$source/examples/api/convert_to_text.c"
  in_root "$check" -- ./convert_to_text "$source/examples/letter.ow" >"$check/letter-c.txt"
  "$native_build/bin/owconv" "$source/examples/letter.ow" | cmp - "$check/letter-c.txt"
}

remove "$work"
mkdir -p "$work" "$logs" "$check"
step package make_package
step root fresh_root
step install install_package
step elf elf_checks
step acceptance acceptance
step formats formats
step python-import python_import
if [ $quick = 0 ]; then
  step tools test_tools
  step python-tests python_tests
  step dask dask_run
  step serve serve
  step c-example c_example
fi
printf 'root_check: passed%s in %s s (logs in %s)\n' "$([ $quick = 1 ] && echo ' (quick)')" \
  "$(since "$started")" "$logs"
