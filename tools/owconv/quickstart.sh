#!/usr/bin/env bash
# Builds the whole product (the filter, owconv with every format, archives,
# the journal's hash and owconv serve, the C library, the Python package,
# the manual pages), installing on Debian what the build lacks, then
# converts a document to text on the terminal and says what, if anything,
# this build had to leave out:
#   bash tools/owconv/quickstart.sh [FILE]      (default examples/letter.ow)
set -euo pipefail
# The document is named from where the script was started: resolved
# before the build moves to the repository's root. "-" stays standard input.
root=$(cd "$(dirname "$0")/../.." && pwd)
document=${1:-$root/examples/letter.ow}
if [ "$document" != - ]; then
  document=$(realpath -m -- "$document")
fi
cd "$root"

# package:probe, as tools/debian_packages.sh reads them. What a user's run
# needs, and what `cmake --install` and `cpack -G DEB` need right after;
# the test-only tools stay in tests/run.sh.
needs=(
  cmake:cmake ninja-build:ninja g++:g++ pkgconf:pkg-config nlohmann-json3-dev:-
  zlib1g-dev:-           # -f odt, -f docx, and owconv serve's compressed bodies
  libisal-dev:-          # the packages' fast deflate (zlib's without it)
  libarchive-dev:-       # ZIP, tar and 7z inputs
  nettle-dev:-           # the journal's content hash, owconv serve's page policy
  libmicrohttpd-dev:-    # owconv serve
  python3:/usr/bin/python3  # the Python package
  dpkg-dev:dpkg-shlibdeps file:file  # cpack -G DEB
)
. tools/debian_packages.sh
mapfile -t missing < <(missing_packages "${needs[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  # Standard output is the document's.
  install_packages quickstart.sh "${missing[@]}" >&2
fi

# The configure messages are kept: those that say a library was not found
# are what this build lacks, said again at the end, after the document.
log=build/default/quickstart-configure.log
mkdir -p build/default
cmake --preset default -DVUDIR_TESTS=OFF >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
# Every target: the install tree, the package and the Python package are
# made from what the build tree holds.
cmake --build build/default >/dev/null
status=0
build/default/bin/owconv -- "$document" || status=$?

lacks=$(sed -n 's/^-- \(.* not found for .*\)$/\1/p' "$log")
if [ -n "$lacks" ]; then
  {
    echo "quickstart.sh: this build lacks what these libraries give (their -dev packages add it):"
    sed 's/^/  /' <<<"$lacks"
  } >&2
fi
exit $status
