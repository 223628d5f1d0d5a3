#!/usr/bin/python3
"""How long owconv takes to start, against /bin/true, in the same rounds.

    bench/startup/run.py [--runs N] [--build LABEL=DIR]...

A start costs a millisecond or two, so a figure taken apart from its
reference says little on a shared machine: each round starts /bin/true and
then every build's `owconv --version` and `owconv -f text` of a small
document once, and each figure is the median over the rounds (with the
10th and 90th percentiles). A build is a build directory (its
bin/owconv); the default is build/default. Also printed, from the dynamic
loader's own account of one run: the libraries each loads and its symbol
relocations.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DOCUMENT = os.path.join(ROOT, "examples", "letter.ow")


def spawn_time(argv):
    """Seconds from spawning argv to reaping it, its output discarded."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"startup: {' '.join(argv)} ended with status {status}")
    return elapsed


def loader_account(argv):
    """The libraries a run loads and its symbol relocations, as ld.so says."""
    env = dict(os.environ, LD_DEBUG="files,statistics")
    run = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=False)
    files = {line.split("file=")[1].split()[0] for line in run.stderr.splitlines()
             if "file=" in line and "generating link map" in line}
    relocations = [line.split(":")[-1].strip() for line in run.stderr.splitlines()
                   if "final number of relocations:" in line]
    return len(files), relocations[-1] if relocations else "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=300, help="rounds (default 300)")
    parser.add_argument("--build", action="append", default=[], metavar="LABEL=DIR",
                        help="a build directory to time (default this=build/default)")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.build] or [["this", os.path.join(ROOT, "build/default")]]

    with tempfile.TemporaryDirectory(prefix="owconv-startup-") as out:
        commands = [("/bin/true", ["/bin/true"])]
        for label, directory in builds:
            owconv = os.path.join(os.path.abspath(directory), "bin", "owconv")
            commands.append((f"{label}: --version", [owconv, "--version"]))
            commands.append((f"{label}: -f text letter.ow",
                             [owconv, "-f", "text", "-o", os.path.join(out, label + ".txt"),
                              DOCUMENT]))
        times = {name: [] for name, _ in commands}
        for _ in range(args.runs):
            for name, argv in commands:
                times[name].append(spawn_time(argv))

        floor = statistics.median(times["/bin/true"])
        print(f"{args.runs} rounds, load {os.getloadavg()[0]:.1f}, {os.cpu_count()} CPUs")
        print()
        print("| run | median ms | p10 | p90 | × /bin/true | libraries loaded | relocations |")
        print("|---|---|---|---|---|---|---|")
        for name, argv in commands:
            ms = sorted(t * 1000 for t in times[name])
            median = statistics.median(ms)
            libraries, relocations = loader_account(argv)
            print(f"| {name} | {median:.2f} | {ms[len(ms) // 10]:.2f} | {ms[len(ms) * 9 // 10]:.2f}"
                  f" | {median / (floor * 1000):.2f} | {libraries} | {relocations} |")


if __name__ == "__main__":
    main()
