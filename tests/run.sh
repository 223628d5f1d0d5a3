#!/usr/bin/env bash
# Builds and tests the project: bash tests/run.sh [PRESET...]
#
# On Debian 12 it first installs, through apt-get, whatever the build lacks;
# then it runs the configure, build and test workflow of each preset (by
# default: default asan aarch64), stopping at the first failure.
#
# Environment: VUDIR_WERROR=ON makes compiler warnings errors (CI sets it).
set -euo pipefail

cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan aarch64)

# package[:arch]:probe, as tools/debian_packages.sh reads them.
requirements=(
  cmake:cmake
  ninja-build:ninja
  g++:g++
  clang:clang++
  g++-aarch64-linux-gnu:aarch64-linux-gnu-g++
  qemu-user:qemu-aarch64
  googletest:/usr/src/googletest/CMakeLists.txt
  libgtest-dev:-
  binutils:readelf
  nlohmann-json3-dev:-
  libxml2-utils:xmllint
  pandoc:pandoc
  python3:/usr/bin/python3
  libbenchmark-dev:-
  valgrind:valgrind
  libclang-rt-14-dev:-
  groff-base:groff
  pkgconf:pkg-config
  dpkg-dev:dpkg-shlibdeps
  file:file
  python3-pytest:/usr/lib/python3/dist-packages/pytest/__init__.py
  mypy:/usr/lib/python3/dist-packages/mypy/__init__.py
  libzip-dev:/usr/include/zip.h
  libisal-dev:/usr/include/isa-l.h
  libreoffice-writer-nogui:soffice
  poppler-utils:pdftoppm
  libarchive-dev:-
  nettle-dev:-
  python3-distributed:/usr/lib/python3/dist-packages/distributed/__init__.py
  python3-requests:/usr/lib/python3/dist-packages/requests/__init__.py
  python3-matplotlib:/usr/lib/python3/dist-packages/matplotlib/__init__.py
  python3-httpx:/usr/lib/python3/dist-packages/httpx/__init__.py
  libmicrohttpd-dev:/usr/include/microhttpd.h
  zlib1g-dev:/usr/include/zlib.h
  time:/usr/bin/time
  curl:curl
  unzip:unzip
  systemd:systemd-analyze
  wrk:wrk
  chromium:/usr/bin/chromium
  npm:npm
  zsh:zsh
  fish:fish
)

# The cross build links the target's libraries, Debian's arm64 packages
# installed beside the native ones through multiarch; the arm64 root check
# (packaging/arm64_root.sh, run by CI) needs debootstrap and a qemu that
# the kernel can start by itself.
if [[ " ${presets[*]} " == *" aarch64 "* ]]; then
  requirements+=(
    libc6:arm64:-
    libzip-dev:arm64:-
    libarchive-dev:arm64:-
    nettle-dev:arm64:-
    libmicrohttpd-dev:arm64:-
    # ISA-L's arm64 package replaces the native one (it is not multiarch):
    # the cross build deflates its packages with zlib.
    zlib1g-dev:arm64:-
    libbenchmark-dev:arm64:-
    qemu-user-static:qemu-aarch64-static
    debootstrap:debootstrap
  )
fi

. tools/debian_packages.sh
mapfile -t missing < <(missing_packages "${requirements[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  install_packages run.sh "${missing[@]}"
fi

# The page test drives Chromium with puppeteer-core, the one package from
# npm; its lock file pins the version. Where the registry cannot be
# reached (offline, or behind a proxy whose certificate Node does not
# trust) the page test is left out and the rest runs; CI sets
# VUDIR_REQUIRE_NPM=1, so that there it is never left out unnoticed.
if [ ! -d tests/serve/browser/node_modules/puppeteer-core ]; then
  if ! (cd tests/serve/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund); then
    if [ "${VUDIR_REQUIRE_NPM:-0}" = 1 ]; then
      echo "run.sh: npm ci failed in tests/serve/browser" >&2
      exit 1
    fi
    echo "run.sh: npm ci failed: the page test of owconv serve is left out" >&2
  fi
fi

# The aarch64 preset's tests whose programs start others (owconv serve's
# workers) need the kernel to run arm64 programs itself; where it cannot,
# they are skipped, and said.
if [[ " ${presets[*]} " == *" aarch64 "* ]]; then
  if [ "$(id -u)" -eq 0 ]; then
    sh packaging/arm64/binfmt.sh || true
  elif ! sh packaging/arm64/binfmt.sh >/dev/null; then
    echo "run.sh: not root, and arm64 programs cannot run here: the aarch64 serve tests are skipped"
  fi
fi

for preset in "${presets[@]}"; do
  echo "==== run.sh: preset $preset"
  if ! cmake --workflow --preset "$preset"; then
    echo "run.sh: preset $preset failed" >&2
    exit 1
  fi
done
echo "run.sh: all passed: ${presets[*]}"
