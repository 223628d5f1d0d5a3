#!/usr/bin/env bash
# --journal: a batch killed with kill -9 at several points and run again
# ends with every output complete and equal to an uninterrupted run's,
# the outputs done before the kill untouched, and the same summary, an
# archive's --max-output holding over the runs; a changed input is
# converted again; a journal of another batch is
# refused; an output disk that fills leaves records of what did not
# complete, and a rerun with room completes them.
#   journal.sh OWCONV MAKE_ARCHIVE|- SOURCE_DIR WORK_DIR [EMULATOR...]
make_archive=$2
set -- "$1" "${@:3}"
. "$(dirname "$0")/common.sh" journal "$@"
trap 'umount "$dir/full" 2>/dev/null || true; rm -rf "$dir"' EXIT

src=$dir/src
mkdir -p "$src/letters" "$src/big"
for i in $(seq 1 12); do cp "$examples/letter.ow" "$src/letters/l$i.ow"; done
cp "$examples/damaged.ow" "$src/damaged.ow"
echo "not a document" >"$src/notes.txt"
# Documents that take a while, so that a kill lands inside the batch.
for i in $(seq 1 16); do make_document "$src/big/b$i.ow" $((1 << 20)) "$i"; done
if [ "$make_archive" != - ]; then
  "$make_archive" "$src/disks.zip" zip a.ow="$examples/letter.ow" b.ow="$src/big/b1.ow" \
    c.ow="$examples/styles.ow"
fi

run -r -j 2 -o "$dir/reference/" "$src"
reference_summary=$(tail -n 1 <<<"$out_err")
reference_rc=$out_rc

# The inode and modification time of each output a journal says is done.
done_outputs() {
  /usr/bin/python3 - "$1" <<'PY'
import json, os, sys
# A kill can cut the last line; the next run drops it, and so does this.
for line in list(open(sys.argv[1]))[1:]:
    if not line.endswith("\n"):
        break
    r = json.loads(line)
    if r["output"] and r["outcome"] in ("converted", "failed"):
        st = os.stat(r["output"])
        print(r["output"], st.st_ino, st.st_mtime_ns)
PY
}

# Kills a batch once its journal holds `records` records; the rerun must
# finish what it left and touch nothing it did.
for records in 1 8 20; do
  out=$dir/out-$records
  journal=$dir/journal-$records
  "${emulator[@]}" "$owconv" -r -j 2 --journal "$journal" -o "$out/" "$src" 2>/dev/null &
  pid=$!
  for _ in $(seq 3000); do
    [ -f "$journal" ] && [ "$(wc -l <"$journal")" -gt "$records" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.01
  done
  kill -9 $pid 2>/dev/null && echo "killed at $(($(wc -l <"$journal") - 1)) records" || echo "finished before the kill at $records records"
  wait $pid 2>/dev/null || true
  before=$(done_outputs "$journal")
  run -r -j 2 --journal "$journal" -o "$out/" "$src"
  name="killed after $records records"
  [ "$(tail -n 1 <<<"$out_err")" = "$reference_summary" ] ||
    fail "$name: summary [$(tail -n 1 <<<"$out_err")], uninterrupted [$reference_summary]"
  [ "$out_rc" = "$reference_rc" ] || fail "$name: status $out_rc, uninterrupted $reference_rc"
  diff -r "$dir/reference" "$out" >/dev/null || fail "$name: outputs differ from an uninterrupted run"
  after=$(done_outputs "$journal")
  while read -r line; do
    [ -z "$line" ] || grep -qxF "$line" <<<"$after" || fail "$name: rewritten: $line"
  done <<<"$before"
  [ -z "$(find "$out" -name '.owconv-*')" ] || fail "$name: temporary files left"
done

# A rerun of a finished batch converts nothing and says the same; a
# changed input is converted again, and only it.
journal=$dir/journal-20
out=$dir/out-20
before=$(done_outputs "$journal")
cp "$examples/styles.ow" "$src/letters/l3.ow"
run -r -j 2 --journal "$journal" -o "$out/" "$src"
[ "$(tail -n 1 <<<"$out_err")" = "$reference_summary" ] || fail "changed input: summary [$out_err]"
"${emulator[@]}" "$owconv" -o "$dir/styles.txt" "$examples/styles.ow"
cmp -s "$out/letters/l3.txt" "$dir/styles.txt" || fail "changed input: not converted again"
after=$(done_outputs "$journal")
changed=$(diff <(echo "$before") <(echo "$after") | grep -c '^<' || true)
[ "$changed" = 1 ] || fail "changed input: $changed outputs rewritten, expected 1: $(diff <(echo "$before") <(echo "$after"))"
cp "$examples/letter.ow" "$src/letters/l3.ow"

# --max-output holds over reruns: a batch stopped inside an archive that
# passes it (the journal cut after some members and their later outputs
# gone, as a kill leaves them) and run again converts no member more than
# an uninterrupted run; nor does one whose finished archive lost an output.
if [ "$make_archive" != - ]; then
  capped=$dir/capped
  mkdir -p "$capped/src"
  members=()
  for i in $(seq 1 6); do
    make_document "$capped/m$i.ow" 65536 "$i"
    members+=("m$i.ow=$capped/m$i.ow")
  done
  "$make_archive" "$capped/src/capped.zip" zip "${members[@]}"
  cap=(-r --max-output 200000)
  run "${cap[@]}" -o "$capped/reference/" "$capped/src"
  capped_err=$out_err
  capped_rc=$out_rc
  capped_files=$(files_under "$capped/reference")
  [ "$capped_files" = "capped.zip/m1.txt capped.zip/m2.txt capped.zip/m3.txt" ] ||
    fail "capped archive: the limit should stop it after three members: [$capped_files]"
  # The fourth is cut off as its start is read: it fails, as one cut later does.
  [ "$(tail -n 1 <<<"$capped_err")" = "3 converted, 2 failed, 0 skipped: not documents" ] ||
    fail "capped archive: [$capped_err]"
  grep -q "capped.zip/m4.ow: the archive unpacks to more than its limit" <<<"$capped_err" ||
    fail "capped archive: the member cut off is not said: [$capped_err]"
  # The rerun's summary must be the uninterrupted run's (the messages of
  # members done before are not said again).
  same_as_capped() {
    [ "$(tail -n 1 <<<"$out_err")" = "$(tail -n 1 <<<"$capped_err")" ] ||
      fail "$1: said [$out_err], uninterrupted [$capped_err]"
    [ "$out_rc" = "$capped_rc" ] || fail "$1: status $out_rc, uninterrupted $capped_rc"
    diff -r "$capped/reference" "$2" >/dev/null || fail "$1: outputs differ from an uninterrupted run"
  }
  # Members 1, 3 and 4: before, at and past the one the limit cuts off.
  for kept in 1 3 4; do
    out=$capped/out-$kept
    journal=$capped/journal-$kept
    run "${cap[@]}" --journal "$journal" -o "$out/" "$capped/src"
    /usr/bin/python3 - "$journal" "$kept" <<'PY'
import json, os, sys
lines = open(sys.argv[1]).readlines()
kept = 1 + int(sys.argv[2])
for line in lines[kept:]:
    output = json.loads(line)["output"]
    if output:
        os.remove(output)
open(sys.argv[1], "w").writelines(lines[:kept])
PY
    run "${cap[@]}" --journal "$journal" -o "$out/" "$capped/src"
    same_as_capped "capped archive stopped after $kept members" "$out"
  done
  rm "$out/capped.zip/m2.txt"
  run "${cap[@]}" --journal "$journal" -o "$out/" "$capped/src"
  same_as_capped "capped archive with an output lost" "$out"
fi

# A journal of another batch: another source, or other settings.
mkdir -p "$dir/other"
cp "$examples/letter.ow" "$dir/other/"
for other in "-r --journal $journal -o $out/ $dir/other" "-r -f json --journal $journal -o $out/ $src"; do
  read -ra args <<<"$other"
  run "${args[@]}"
  [ "$out_rc" = 2 ] || fail "another batch ($other): status $out_rc, expected 2"
  grep -q "the journal is of another batch" <<<"$out_err" || fail "another batch: [$out_err]"
done

# A full output disk: a small tmpfs, where root may mount one.
full=$dir/full
mkdir -p "$full"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=1m tmpfs "$full" 2>/dev/null; then
  journal=$dir/journal-full
  run -r --journal "$journal" -o "$full/out/" "$src"
  [ "$out_rc" = 1 ] || fail "full disk: status $out_rc"
  grep -q "No space left on device" <<<"$out_err" || fail "full disk: not said: [$out_err]"
  grep -q '"outcome":"not-written"' "$journal" || fail "full disk: the journal does not say"
  umount "$full"
  mount -t tmpfs -o size=64m tmpfs "$full"
  mkdir -p "$full/out"
  run -r --journal "$journal" -o "$full/out/" "$src"
  [ "$(tail -n 1 <<<"$out_err")" = "$reference_summary" ] || fail "full disk, rerun: [$out_err]"
  diff -r "$dir/reference" "$full/out" >/dev/null || fail "full disk, rerun: outputs differ"
  umount "$full"
else
  echo "skipped: the full output disk (no tmpfs can be mounted here)"
fi
finish
