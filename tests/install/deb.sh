#!/usr/bin/env bash
# The Debian package: built by CPack from the build tree, holding the
# install tree under /usr, with its dependencies found by dpkg-shlibdeps.
# As root and only when asked (VUDIR_DEB_INSTALL_TEST=1, as CI sets it, so
# that ctest leaves a developer's system alone) it is installed, used and
# removed again (purged, so that no trace of it stays in dpkg's records).
#   deb.sh BUILD_DIR SOURCE_DIR EXPECTED_FILES CONSUMER_SOURCE WORK
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=$(realpath "$1") source=$(realpath "$2") expected=$(realpath "$3")
consumer=$(realpath -m "$4") work=$(realpath -m "$5")
package=vudir

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$work"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single package"; fi
deb=${debs[0]}

# The install tree under usr/, the manual page compressed as Debian keeps it.
expected_files "$expected" "$source" | sed 's|^|usr/|; s|\(/man/man[1-9]/.*\.[1-9]\)$|\1.gz|' \
  >"$work/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; /\/$/d' | LC_ALL=C sort >"$work/actual"
diff -u "$work/expected" "$work/actual" >&2 || fail "the package's files are not the install tree's"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = $package ] || fail "the package is called $(field Package)"
# A cross build's package is for the target, as Debian names its system type.
if [ -n "${VUDIR_TARGET_TRIPLET:-}" ]; then
  architecture=$(dpkg-architecture -t "$VUDIR_TARGET_TRIPLET" -qDEB_HOST_ARCH 2>/dev/null)
else
  architecture=$(dpkg --print-architecture)
fi
[ "$(field Architecture)" = "$architecture" ] ||
  fail "the package is for $(field Architecture)"
depends=$(field Depends)
grep -qE '(^|, )libc6( |,|$)' <<<"$depends" || fail "Depends does not name libc6: '$depends'"
# Under /usr the .pc file names /usr itself, which pkg-config leaves out.
pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/pkgconfig/vwhost.pc)
grep -qx 'prefix=/usr' <<<"$pc" || fail "the package's vwhost.pc: $pc"
echo "deb: $(basename "$deb"), $(wc -l <"$work/actual") files, Depends: $depends"

if [ ${#emulator[@]} -gt 0 ]; then
  echo "deb: not installed here, a package of another architecture (packaging/arm64_root.sh installs it)"
  exit 0
fi
if [ "${VUDIR_DEB_INSTALL_TEST:-}" != 1 ] || [ "$(id -u)" -ne 0 ]; then
  echo "deb: not installed (that needs root and VUDIR_DEB_INSTALL_TEST=1)"
  exit 0
fi
if dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -qv 'not-installed'; then
  fail "a package called $package is already on this system; not replacing it"
fi
trap 'dpkg -P $package >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }

# As a user of the system would: the programs from /usr, no paths of ours.
cd "$work"
"$build/bin/owconv" "$source/examples/letter.ow" >expected.txt
PATH=/usr/bin:/bin owconv "$source/examples/letter.ow" >letter.txt || fail "/usr/bin/owconv"
same_output expected.txt letter.txt "/usr/bin/owconv's text"
python_dir=/usr/lib/python3/dist-packages/owconv
if [ -d "$source/python/owconv" ]; then
  # Compiled when installed, as Debian's Python packages are, so that users
  # who cannot write there do not compile it on every import.
  compgen -G "$python_dir/__pycache__/*.pyc" >/dev/null || fail "no byte code compiled in $python_dir"
  # Root's import writes byte code of its own, which purge must clear too.
  rm -rf "$python_dir/__pycache__"
  env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c 'import owconv' ||
    fail "import owconv from the package"
  [ -d "$python_dir/__pycache__" ] || fail "root's import wrote no byte code"
fi
if [ -f "$consumer" ]; then
  # shellcheck disable=SC2046 # the flags are words
  cc -o consumer "$consumer" $(pkg-config --cflags --libs vwhost) || fail "cc against /usr"
  ./consumer "$source/examples/letter.ow" >consumer.txt || fail "the program built against /usr"
  same_output expected.txt consumer.txt "the program built against /usr"
fi

dpkg -P $package >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -P"; }
trap - EXIT
for left in /usr/bin/owconv /usr/lib/vudir "$python_dir"; do
  [ ! -e "$left" ] || fail "dpkg -P left $left behind"
done
echo "deb: installed, used and removed"
