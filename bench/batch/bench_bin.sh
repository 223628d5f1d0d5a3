# Sourced by the batch benchmarks, from the top of the tree: where their
# programs are. A directory given (what the caller's *_BIN said) is that
# one; none, the bench preset's, with TARGETs and the filter they load
# built first.
bench_bin() {  # DIRECTORY-OR-EMPTY TARGET...
  dir=$1
  shift
  if [ -z "$dir" ]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench --target vudir_ev "$@" >/dev/null
    dir=build/bench/bin
  fi
  BIN=$(cd "$dir" && pwd)
}
