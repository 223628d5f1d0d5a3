#!/bin/bash
# Which libraries a run of owconv loads, from the dynamic loader's own
# account (LD_DEBUG=files, which follows dlopen and exec): a conversion
# maps neither the HTTP server and its TLS nor the archive libraries; a
# run that meets an archive loads the archive reader then, and `owconv
# serve` still has its server. Where owconv and the filter's services
# carry the C++ runtime (CARRIES_RUNTIME ON), neither a conversion nor
# --version loads the shared one.
#   loaded_libraries.sh OWCONV MAKE_ARCHIVE SOURCE_DIR WORK_DIR [CARRIES_RUNTIME]
set -u
owconv=$1 make_archive=$2 examples=$3/examples dir=$4/loaded_libraries carries=${5:-OFF}
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
"$make_archive" disks.zip zip letter.ow="$examples/letter.ow" || exit 1
failed=0

server='libmicrohttpd|libgnutls'
archives='libarchive\.so|libvwarchives\.so'
runtime=''
[ "$carries" = ON ] && runtime='|libstdc\+\+\.so'
# A row: the run; what it must load ("" for nothing in particular); what
# it must not (extended patterns for grep -E, against the files loaded).
cases=(
  "--version;;$server|$archives$runtime"
  "-f text -o letter.txt $examples/letter.ow;vudir_ev\.so;$server|$archives$runtime"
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
