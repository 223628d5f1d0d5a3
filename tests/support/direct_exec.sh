#!/bin/sh
# Runs a test of a cross build whose programs start the target's programs
# themselves (owconv serve starts its workers, clients start owconv), which
# the emulator alone cannot do: the kernel must run them, through
# binfmt_misc and qemu-user-static (.ci/run registers it where it can).
# Where it cannot, the test is skipped, and says why.
#   direct_exec.sh TARGET_PROGRAM COMMAND...
program=$1
shift
if ! "$program" --version >/dev/null 2>&1; then
  echo "SKIP: this kernel does not run $program (no binfmt_misc entry for qemu-user-static)"
  exit 77
fi
exec "$@"
