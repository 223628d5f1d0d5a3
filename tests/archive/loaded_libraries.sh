#!/bin/bash
# Which libraries a run of owconv loads, from the dynamic loader's own
# account (LD_DEBUG=files, which follows dlopen and exec): a conversion
# maps neither the HTTP server and its TLS nor the archive libraries; a
# run that meets an archive loads the archive reader then, and `owconv
# serve` still has its server.
#   loaded_libraries.sh OWCONV MAKE_ARCHIVE SOURCE_DIR WORK_DIR
set -u
owconv=$1 make_archive=$2 examples=$3/examples dir=$4/loaded_libraries
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
"$make_archive" disks.zip zip letter.ow="$examples/letter.ow" || exit 1
failed=0

server='libmicrohttpd|libgnutls'
archives='libarchive\.so|libvwarchives\.so'
# A row: the run; what it must load ("" for nothing in particular); what
# it must not (extended patterns for grep -E, against the files loaded).
cases=(
  "--version;;$server|$archives"
  "-f text -o letter.txt $examples/letter.ow;vudir_ev\.so;$server|$archives"
  "-r -f text -o out/ disks.zip;libvwarchives\.so;$server"
  "serve --help;libmicrohttpd;"
)
for row in "${cases[@]}"; do
  IFS=';' read -r run must mustNot <<<"$row"
  LD_DEBUG=files "$owconv" $run >/dev/null 2>loader.log
  loaded=$(grep -o 'file=[^ ]*' loader.log | sort -u)
  if [ -n "$must" ] && ! grep -Eq "$must" <<<"$loaded"; then
    echo "FAIL owconv $run: did not load $must" >&2
    failed=1
  fi
  if [ -n "$mustNot" ] && grep -E "$mustNot" <<<"$loaded" >&2; then
    echo "FAIL owconv $run: loaded the above" >&2
    failed=1
  fi
done
[ -f out/disks.zip/letter.txt ] || { echo "FAIL the archive's member was not converted" >&2; failed=1; }
cd / && rm -rf "$dir"
exit $failed
