#!/bin/sh
# Lets the kernel start arm64 programs by itself, through qemu-user-static
# and binfmt_misc: an arm64 root (root_check.sh) needs it, and so do a cross
# build's tests whose programs start others (owconv serve's workers).
# Mounts binfmt_misc and registers Debian's entry for qemu-aarch64 where
# either is missing (as root); the entry's F flag opens the emulator now,
# so that it also starts programs inside a chroot.
# Exit status: 0 arm64 programs run here, 77 this machine cannot run them
# (said on standard output, with the reason).
set -u
dir=/proc/sys/fs/binfmt_misc
entry=/usr/lib/binfmt.d/qemu-aarch64.conf
# An arm64 program that needs nothing: the cross toolchain's loader.
probe=/usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1

cannot() {
  echo "binfmt: arm64 programs cannot run here: $*"
  exit 77
}

if [ ! -e "$dir/register" ]; then
  mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null || cannot "binfmt_misc cannot be mounted on $dir"
fi
if [ ! -e "$dir/qemu-aarch64" ]; then
  [ -r "$entry" ] || cannot "no $entry (Debian's qemu-user-static)"
  cat "$entry" >"$dir/register" 2>/dev/null || cannot "the entry for qemu-aarch64 cannot be registered"
fi
[ "$(head -n 1 "$dir/qemu-aarch64")" = enabled ] || cannot "the entry $dir/qemu-aarch64 is disabled"
"$probe" --version >/dev/null 2>&1 || cannot "$probe does not start"
