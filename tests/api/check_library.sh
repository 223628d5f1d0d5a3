#!/bin/sh
# check_library.sh LIBRARY: libvwhost as a program's loader sees it. It
# exports the C API alone, under its version node, and its SONAME is the
# one programs record. readelf reads the objects of every target.
set -eu
lib=$1
readelf=${READELF:-readelf}
status=0

soname=$("$readelf" -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != libvwhost.so.1 ]; then
  echo "SONAME is '$soname', not libvwhost.so.1"
  status=1
fi

# Defined global and weak symbols, without their version; the version
# node itself may show as an absolute symbol.
exports=$("$readelf" --dyn-syms -W "$lib" |
  awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && NF >= 8 { sub(/@.*/, "", $8); print $8 }' | sort -u)
others=$(printf '%s\n' "$exports" | grep -v -e '^vwhost_' -e '^VWHOST_1$' || true)
if [ -n "$others" ]; then
  echo "exports beside the C API:"
  printf '  %s\n' $others
  status=1
fi
for name in vwhost_filter_open vwhost_convert_path vwhost_document_next vwhost_free; do
  if ! printf '%s\n' "$exports" | grep -qx "$name"; then
    echo "does not export $name"
    status=1
  fi
done
unversioned=$("$readelf" --dyn-syms -W "$lib" |
  awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 ~ /^vwhost_/ && $8 !~ /@@VWHOST_1$/ { print $8 }')
if [ -n "$unversioned" ]; then
  echo "not under VWHOST_1: $unversioned"
  status=1
fi
exit $status
