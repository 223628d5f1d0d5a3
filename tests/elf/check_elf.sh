#!/bin/sh
# The built filter as the host's loader sees it, read from the file itself.
#
#   check_elf.sh CHECK LIBRARY PROCESSOR [sanitized]
#
# CHECK is one of: header exports runpath needed imports writable identity.
# PROCESSOR is the target processor as CMake names it (aarch64, x86_64);
# "sanitized" marks a build with the address and undefined-behaviour
# sanitizers, whose runtime adds libraries and writable data of its own.
#
# Only POSIX sh, awk and od, and binutils' readelf (set READELF to choose
# one), which reads the objects of every target, so the checks run unchanged
# on a cross-built library. Exit status: 0 pass, 1 fail, 77 skipped.
set -u

check=${1:?check name}
lib=${2:?library file}
processor=${3:?target processor}
mode=${4:-plain}
READELF=${READELF:-readelf}

failures=0
fail() {
  printf 'FAIL [%s]: %s\n' "$check" "$*"
  failures=$((failures + 1))
}
ok() { printf 'ok   [%s]: %s\n' "$check" "$*"; }
skip() {
  printf 'SKIP [%s]: %s\n' "$check" "$*"
  exit 77
}

[ -f "$lib" ] || { echo "FAIL [$check]: no such file: $lib"; exit 1; }
command -v "$READELF" >/dev/null 2>&1 || {
  echo "FAIL [$check]: readelf not found ($READELF); install binutils"
  exit 1
}

# ---- what the library must be ---------------------------------------------

EXPECTED_FUNCS="VwGetRtns VwGetInfo VwAllocProc VwFreeProc VwSetUser VwSetSoRtn
  SODummy VwLocalUp VwLocalDown VwStreamOpen VwStreamSection VwStreamRead
  VwStreamTell VwStreamSeek VwGetData VwSetData VwStreamClose
  VwStreamReadRecord VwDoSpecial VwGetSectionDataFunc VwSetSectionDataFunc"
# name:size; both are OBJECTs.
EXPECTED_OBJECTS="VwOwOverlayId:360 version:8"
EXPECTED_NEEDED="libvwmem.so libvwopt.so libpthread.so.0 libc.so.6"
HOST_SERVICES="SYSNativeAlloc SYSNativeLock SYSNativeUnlock SYSNativeFree UTGetGlobalOption"
# Writable sections that exist only because the loader relocates them.
RELOCATION_SECTIONS=".data.rel.ro .got .got.plt .dynamic .init_array .fini_array"
VERSION_MARKER="KVX_VER=8.5.8.210.2512230113"

# ---- reading the file -------------------------------------------------------

# The bytes of the file from offset $1, $2 of them, as decimal numbers
# separated by spaces (-v: repeated lines are written out, not starred).
file_bytes() {
  od -An -v -tu1 -j "$1" -N "$2" "$lib" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# The bytes of a string as decimal numbers; printf escapes like \000 work.
string_bytes() {
  # shellcheck disable=SC2059 # the format is the string, escapes included
  printf "$1" | od -An -v -tu1 | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# $1 zeros.
zero_bytes() { awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "%s0", (i ? " " : "") }'; }

# Compares two byte lists; on a difference prints where and what, and fails.
# $1 what is compared, $2 expected bytes, $3 found bytes.
compare_bytes() {
  report=$(awk -v what="$1" -v e="$2" -v f="$3" '
    function show(list, n, from,   i, s, c) {
      s = ""
      for (i = from; i <= n && i < from + 24; i++) {
        c = list[i] + 0
        s = s ((c >= 32 && c < 127) ? sprintf("%c", c) : (c == 0 ? "\\0" : sprintf("\\x%02x", c)))
      }
      return "\"" s "\"" (n >= from + 24 ? "..." : "")
    }
    BEGIN {
      ne = split(e, E, " "); nf = split(f, F, " ")
      if (nf != ne) { printf "%s: expected %d bytes, found %d\n", what, ne, nf }
      bad = 0
      for (i = 1; i <= ne && i <= nf; i++) if (E[i] != F[i]) { if (!bad) first = i; bad++ }
      if (bad) {
        printf "%s: %d byte(s) differ, the first at byte %d: expected %d, found %d\n",
               what, bad, first - 1, E[first], F[first]
        printf "    expected from byte %d: %s\n", first - 1, show(E, ne, first)
        printf "    found    from byte %d: %s\n", first - 1, show(F, nf, first)
      }
    }')
  if [ -n "$report" ]; then
    fail "$report"
    return 1
  fi
  return 0
}

# Section headers, one a line: index name type address offset size flags
# (address, offset and size in hex without 0x; flags "-" if none).
sections() {
  "$READELF" -SW "$lib" | sed -n 's/^ *\[ *\([0-9][0-9]*\)\]/\1/p' | awk '
    $2 != "Name" {
      flags = (NF >= 11) ? $8 : "-"
      print $1, $2, $3, $4, $5, $6, flags
    }'
}

# Dynamic symbols, one a line: name type bind ndx value size (value in hex
# without 0x, size in decimal as readelf shows it).
# The version suffix (free@GLIBC_2.17 (2)) is dropped.
dynamic_symbols() {
  "$READELF" --dyn-syms -W "$lib" | awk '
    $1 ~ /^[0-9]+:$/ {
      n = NF
      if ($n ~ /^\([0-9]+\)$/) n--
      if (n < 8) next
      name = $n; sub(/@.*/, "", name)
      print name, $4, $5, $(n - 1), $2, $3
    }'
}

# The file offset of the address $1 (hex without 0x) and the section holding
# it: prints "offset name type flags", or nothing if no section holds it.
locate() {
  sections | while read -r _ name type addr off size flags; do
    a=$((0x$1)); s=$((0x$addr)); z=$((0x$size))
    case $flags in *A*) ;; *) continue ;; esac
    if [ "$a" -ge "$s" ] && [ "$a" -lt $((s + z)) ]; then
      echo "$((0x$off + a - s)) $name $type $flags"
      break
    fi
  done
}

# The words of $2 that are not words of $1.
words_not_in() {
  for w in $2; do
    case " $(echo $1) " in *" $w "*) ;; *) printf '%s ' "$w" ;; esac
  done
}

# ---- the checks -------------------------------------------------------------

check_header() {
  case $processor in
    aarch64 | arm64 | ARM64) want_machine=183 machine_name=AArch64 ;;
    x86_64 | amd64 | AMD64) want_machine=62 machine_name=x86-64 ;;
    *) fail "no ELF machine number known for processor '$processor'; add it to $0"; return ;;
  esac
  set -- $(file_bytes 0 20)
  [ "$1 $2 $3 $4" = "127 69 76 70" ] || { fail "not an ELF file (magic $1 $2 $3 $4)"; return; }
  [ "$5" = 2 ] && ok "ELF64" || fail "class: expected ELF64 (2), found $5"
  [ "$6" = 1 ] && ok "little-endian" || fail "data encoding: expected little-endian (1), found $6"
  type=$((${17} + 256 * ${18}))
  [ "$type" = 3 ] && ok "ET_DYN" || fail "file type: expected ET_DYN (3), found $type"
  machine=$((${19} + 256 * ${20}))
  if [ "$machine" = "$want_machine" ]; then
    ok "machine $machine_name ($machine)"
  else
    fail "machine: expected $machine_name ($want_machine) for the $processor build, found $machine" \
      "($("$READELF" -hW "$lib" | sed -n 's/^ *Machine: *//p'))"
  fi
}

check_exports() {
  exports=$(dynamic_symbols | awk '$4 != "UND" && $3 != "LOCAL"')
  names=$(echo "$exports" | awk 'NF { print $1 }')
  expected_names="$EXPECTED_FUNCS $(echo "$EXPECTED_OBJECTS" | sed 's/:[0-9]*//g')"

  missing=$(words_not_in "$names" "$expected_names")
  unexpected=$(words_not_in "$expected_names" "$names")
  [ -z "$missing" ] || fail "missing export(s) ($(echo $missing | wc -w)): $missing"
  [ -z "$unexpected" ] || fail "unexpected export(s) ($(echo $unexpected | wc -w)): $unexpected"

  for name in $EXPECTED_FUNCS; do
    type=$(echo "$exports" | awk -v n="$name" '$1 == n { print $2; exit }')
    [ -z "$type" ] || [ "$type" = FUNC ] || fail "$name: expected a FUNC, found $type"
  done
  for entry in $EXPECTED_OBJECTS; do
    name=${entry%:*} size=${entry#*:}
    line=$(echo "$exports" | awk -v n="$name" '$1 == n { print $2, $6; exit }')
    [ -n "$line" ] || continue
    [ "$line" = "OBJECT $size" ] || fail "$name: expected OBJECT of $size bytes, found $line"
  done
  [ "$failures" -gt 0 ] || ok "exactly the 21 functions and 2 objects"
}

check_runpath() {
  dynamic=$("$READELF" -dW "$lib")
  runpaths=$(echo "$dynamic" | sed -n 's/.*(RUNPATH).*: \[\(.*\)\]$/\1/p')
  rpaths=$(echo "$dynamic" | sed -n 's/.*(RPATH).*: \[\(.*\)\]$/\1/p')
  # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
  [ "$runpaths" = '$ORIGIN' ] && ok "RUNPATH \$ORIGIN" ||
    fail "RUNPATH: expected exactly '\$ORIGIN', found '$(echo $runpaths)'"
  [ -z "$rpaths" ] && ok "no RPATH" || fail "RPATH: expected none, found '$(echo $rpaths)'"
}

check_needed() {
  needed=$("$READELF" -dW "$lib" | sed -n 's/.*(NEEDED).*: \[\(.*\)\]$/\1/p')
  if [ "$mode" = sanitized ]; then
    # The sanitizer runtimes come with the instrumented code; nothing else may.
    needed=$(echo "$needed" | grep -v -e '^libasan\.so' -e '^libubsan\.so')
    echo "note [$check]: sanitized build, libasan/libubsan allowed besides the list below"
  fi
  missing=$(words_not_in "$needed" "$EXPECTED_NEEDED")
  unexpected=$(words_not_in "$EXPECTED_NEEDED" "$needed")
  [ -z "$missing" ] || fail "NEEDED lacks: $missing(expected exactly: $EXPECTED_NEEDED)"
  [ -z "$unexpected" ] || fail "NEEDED has unexpected: $unexpected(expected exactly: $EXPECTED_NEEDED)"
  [ "$failures" -gt 0 ] || ok "NEEDED exactly: $EXPECTED_NEEDED"
}

check_imports() {
  undefined=$(dynamic_symbols | awk '$4 == "UND" && $1 != ""')
  for name in $HOST_SERVICES; do
    bind=$(echo "$undefined" | awk -v n="$name" '$1 == n { print $3; exit }')
    if [ -z "$bind" ]; then
      defined=$(dynamic_symbols | awk -v n="$name" '$1 == n { print "defined in section " $4; exit }')
      fail "$name: expected an undefined symbol bound at load time, found ${defined:-no symbol}"
    elif [ "$bind" != GLOBAL ]; then
      # A weak reference to a missing service would load and then call 0.
      fail "$name: expected a GLOBAL reference, found $bind"
    fi
  done
  runtime=$(echo "$undefined" | awk '$1 ~ /^(_Z|__cxa_|__gxx_personality|_Unwind_)/ { printf "%s ", $1 }')
  [ -z "$runtime" ] || fail "undefined C++ runtime symbol(s): $runtime"
  # The filter's own calls bind inside it: a PLT slot is only ever for a
  # symbol it leaves to others, never for one it defines.
  defined=$(dynamic_symbols | awk '$4 != "UND" && $1 != "" { print $1 }')
  plt=$("$READELF" -rW "$lib" | awk '
    /^Relocation section/ { inplt = ($3 ~ /plt/) ; next }
    inplt && $3 ~ /JUMP_SLOT/ { name = $5; sub(/@.*/, "", name); print name }')
  for name in $plt; do
    if echo "$defined" | grep -qx "$name"; then
      fail "$name: the filter calls its own export through the PLT, where a host could take the call"
    fi
  done
  [ "$failures" -gt 0 ] || ok "host services undefined, no C++ runtime symbol, no call of its own through the PLT"
}

check_writable() {
  if [ "$mode" = sanitized ]; then
    skip "sanitized build: the sanitizer runtime keeps its own metadata in .data and .bss" \
      "and registers it from .init_array; checked in the plain builds"
  fi
  writable=$(sections | awk '$7 ~ /W/ && $7 ~ /A/ { print $2, $6 }')
  while read -r name size; do
    [ -n "$name" ] || continue
    case " $RELOCATION_SECTIONS " in *" $name "*) continue ;; esac
    [ $((0x$size)) -eq 0 ] || fail "writable section $name of $((0x$size)) bytes:" \
      "expected no writable state besides $RELOCATION_SECTIONS"
  done <<EOF
$writable
EOF
  if echo "$writable" | awk '$1 == ".data.rel.ro" && $2 !~ /^0+$/ { found = 1 } END { exit !found }'; then
    "$READELF" -lW "$lib" | grep -q GNU_RELRO ||
      fail ".data.rel.ro is not read-only after relocation: no GNU_RELRO segment"
  fi
  [ "$failures" -gt 0 ] || ok "writable only: $(echo "$writable" | awk '{ printf "%s ", $1 }')"
}

# Sets data_offset to the file offset of a symbol's bytes, or fails if they
# are not read-only data in the file. $1 what, $2 address (hex without 0x).
find_readonly_bytes() {
  where=$(locate "$2")
  if [ -z "$where" ]; then
    fail "$1: no section holds its address 0x$2"
    return 1
  fi
  set -- "$1" "$2" $where
  case $6 in *W*) fail "$1 lies in the writable section $4, expected read-only data"; return 1 ;; esac
  [ "$5" = PROGBITS ] || { fail "$1 lies in $4 of type $5, expected PROGBITS"; return 1; }
  data_offset=$3
}

check_identity() {
  symbols=$(dynamic_symbols | awk '$4 != "UND"')

  # The identity record: id 1051, file type 0x78, "OfficeWriter", zeros.
  set -- $(echo "$symbols" | awk '$1 == "VwOwOverlayId" { print $5, $6; exit }')
  if [ $# -ne 2 ]; then
    fail "VwOwOverlayId is not defined"
  elif [ "$2" != 360 ]; then
    fail "VwOwOverlayId: expected 360 bytes, found $2"
  elif find_readonly_bytes VwOwOverlayId "$1"; then
    want="$(string_bytes '\033\004\170OfficeWriter\000') $(zero_bytes 344)"
    compare_bytes "VwOwOverlayId" "$want" "$(file_bytes "$data_offset" 360)" &&
      ok "VwOwOverlayId content"
  fi

  # version: a pointer the loader sets to NUL, the marker, NUL.
  set -- $(echo "$symbols" | awk '$1 == "version" { print $5, $6; exit }')
  if [ $# -ne 2 ]; then
    fail "version is not defined"
    return
  fi
  # The relocation at version's address; readelf -r shows
  #   Offset Info Type Addend                    for a relative one,
  #   Offset Info Type SymValue SymName + Addend for one through a symbol.
  # awk compares the offsets as text (it does not read hex numbers).
  set -- $("$READELF" -rW "$lib" | awk -v at="$1" '
    function bare(h) { h = tolower(h); sub(/^0+/, "", h); return h }
    $1 ~ /^[0-9a-f]+$/ && NF >= 4 && bare($1) == bare(at) {
      if (NF >= 7) print $3, $4, $7; else print $3, 0, $NF
      exit
    }') "$1"
  if [ $# -eq 1 ]; then
    fail "version: no relocation at its address 0x$1; the loaded pointer would not point" \
      "into the library"
    return
  fi
  case $1 in
    *_RELATIVE | *_64 | *_ABS64) ;;
    *) fail "version: relocation $1 at 0x$4, expected a relative or absolute 64-bit one"; return ;;
  esac
  target=$(printf '%x' $((0x$2 + 0x$3)))
  find_readonly_bytes "the constant version points to" "$target" || return
  want="$(string_bytes "\\000$VERSION_MARKER\\000")"
  compare_bytes "the 30 bytes version points to (at 0x$target)" "$want" "$(file_bytes "$data_offset" 30)" &&
    ok "version points to NUL, $VERSION_MARKER, NUL"
}

case $check in
  header | exports | runpath | needed | imports | writable | identity) "check_$check" ;;
  *) echo "unknown check: $check"; exit 2 ;;
esac
[ "$failures" -eq 0 ] || exit 1
exit 0
