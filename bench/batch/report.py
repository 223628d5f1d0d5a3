#!/usr/bin/python3
"""The batch benchmark's table, from the times bench/batch/run.sh records.

    report.py TIMES DOCS

TIMES has one line per run: TOOL JOBS REP START END (seconds). Each figure
is the median of a tool's runs at one -j; owconv -j 1 is held against the
floor's one thread, and each -j N against -j 1 of the same tool, so the
floor's own scaling shows how much of owconv's the file system allows.
Timed without -j 1, each -j N is held against the floor at -j N alone.
"""
import statistics
import sys

SINGLE_GOAL = 0.5  # owconv -j 1 against the floor with one thread
SCALING_GOAL = 0.8  # speed-up at -j N, per job


def main():
    times, docs = sys.argv[1], int(sys.argv[2])
    runs = {}
    with open(times) as f:
        for line in f:
            tool, jobs, _, start, end = line.split()
            runs.setdefault((tool, int(jobs)), []).append(float(end) - float(start))
    rate = {k: docs / statistics.median(v) for k, v in runs.items()}
    jobs = sorted({j for _, j in rate})
    spread = max((max(v) - min(v)) / min(v) for v in runs.values())

    def met(ok):
        return "yes" if ok else "**no**"

    baseline = any(tool == "baseline" for tool, _ in rate)
    extra = " baseline files/s | baseline / floor |" if baseline else ""
    print("| -j | floor files/s | owconv files/s | owconv / floor | floor speed-up / N "
          f"| owconv speed-up / N | goal | met |{extra}")
    print("|---|---|---|---|---|---|---|---|" + ("---|---|" if baseline else ""))
    for j in jobs:
        floor, owconv = rate[("floor", j)], rate[("owconv", j)]
        ratio = owconv / floor
        single = 1 in jobs
        floor_scaling = f"{floor / rate[('floor', 1)] / j:.2f}" if single else "–"
        scaling = owconv / rate[("owconv", 1)] / j if single else None
        if j == 1:
            goal, ok = f"owconv / floor ≥ {SINGLE_GOAL}", ratio >= SINGLE_GOAL
        elif single:
            goal, ok = f"speed-up / N ≥ {SCALING_GOAL}", scaling >= SCALING_GOAL
        else:
            goal, ok = f"owconv / floor ≥ {SCALING_GOAL}", ratio >= SCALING_GOAL
        extra = ""
        if baseline:
            extra = f" {rate[('baseline', j)]:.0f} | {rate[('baseline', j)] / floor:.2f} |"
        shown = f"{scaling:.2f}" if scaling is not None else "–"
        print(f"| {j} | {floor:.0f} | {owconv:.0f} | {ratio:.2f} | {floor_scaling} "
              f"| {shown} | {goal} | {met(ok)} |{extra}")
    print()
    print(f"Largest spread between runs of one figure: {spread * 100:.0f} %")


if __name__ == "__main__":
    main()
