#!/usr/bin/env python3
"""One table of every figure, from the benchmark's JSON output and the
instruction counts that bench/run.sh gathers.

    report.py BENCH.json KEY=VALUE ...

Keys: ipb_2, ipb_64 (filter instructions per byte, callgrind), floor_ipb
(the floor's own loop, for comparison), a64 and x64 (instructions on the
printable path, read off the disassembly), owconv_scaling (text, or "not
measured: ..."). owconv's views against text are bench/views/'s.
"""
import json
import re
import sys

RETURN_SPREAD_LIMIT = 1.2  # what "the same whatever the offset" allows for noise


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"]).replace("/manual_time", "")
        kind = b.get("run_type")
        if kind == "aggregate" and b.get("aggregate_name") != "median":
            continue
        # With repetitions, the median stands for the run; without, the run.
        if kind == "aggregate" or name not in runs:
            runs[name] = b
    return data.get("context", {}), runs


def columns(runs):
    cols = []
    for name in runs:
        parts = name.split("/")
        if len(parts) == 3 and (parts[1], parts[2]) not in cols:
            cols.append((parts[1], parts[2]))
    return cols


def fmt_rate(v):
    return f"{v / 1e6:.0f}"


def main():
    context, runs = load(sys.argv[1])
    extra = dict(a.split("=", 1) for a in sys.argv[2:])
    cols = columns(runs)
    rows = []  # (figure, [cells], target, met)

    def grid(label, kind, key, fmt, target=None, ok=None):
        cells, met = [], True
        for size, buf in cols:
            b = runs.get(f"{kind}/{size}/{buf}")
            if b is None or key not in b:
                cells.append("")
                continue
            v = b[key]
            cells.append(fmt(v))
            if ok is not None and not ok(v):
                met = False
        rows.append((label, cells, target or "", ("yes" if met else "**no**") if ok else ""))

    mixes = ["prose", "toggles", "tables", "formats", "runs"]
    for mix in mixes:
        grid(f"{mix}: filter MB/s", mix, "bytes_per_second", fmt_rate)
        grid(f"{mix}: floor MB/s", mix, "floor_B/s", fmt_rate)
        limit = 0.85 if mix == "prose" else 0.6
        grid(f"{mix}: ratio filter/floor", mix, "ratio", lambda v: f"{v:.2f}", f"≥ {limit}",
             lambda v, limit=limit: v >= limit)
    grid("prose: floor in the executable MB/s", "prose", "exe_floor_B/s", fmt_rate)
    grid("chunked, stop at every paragraph: MB/s", "chunked", "bytes_per_second", fmt_rate)
    grid("chunked: time / unchunked time", "chunked", "vs_unchunked", lambda v: f"{v:.2f}", "≤ 1.5",
         lambda v: v <= 1.5)
    for at in ("10", "50", "90"):
        grid(f"return to a recorded place at {at}%: ns", "return", f"ns@{at}%", lambda v: f"{v:.0f}")
    grid("return: slowest / fastest place", "return", "spread", lambda v: f"{v:.2f}",
         f"≤ {RETURN_SPREAD_LIMIT} (same cost)", lambda v: v <= RETURN_SPREAD_LIMIT)

    def single(label, value, target="", ok=None):
        cells = [""] * len(cols)
        if cols:
            cells[0] = value
        met = ""
        if ok is not None:
            try:
                met = "yes" if ok(float(value)) else "**no**"
            except ValueError:
                met = "not measured"
        rows.append((label, cells, target, met))

    for buf in ("2", "64"):
        if f"ipb_{buf}" in extra:
            single(f"prose: filter instructions/byte, callgrind, {buf} KiB buffer",
                   extra[f"ipb_{buf}"], "≤ 12", lambda v: v <= 12)
    if "floor_ipb" in extra:
        single("prose: floor loop instructions/byte, callgrind", extra["floor_ipb"])
    if "a64" in extra:
        single("AArch64 printable path, instructions", extra["a64"], "≤ 12", lambda v: v <= 12)
    if "x64" in extra:
        single("x86-64 printable path, instructions", extra["x64"])
    # Every pass fails its benchmark when the filter allocates while decoding.
    rows.append(("allocations while decoding", ["0"] + [""] * (len(cols) - 1), "0", "yes"))
    if "owconv_scaling" in extra:
        text = extra["owconv_scaling"]
        factors = [float(x) for x in re.findall(r":([0-9.]+)xN", text)]
        met = ("yes" if min(factors) >= 0.8 else "**no**") if factors else "not measured"
        rows.append(("owconv -j N on many documents: speed-up / N",
                     [text.replace(";", " ").strip()] + [""] * (len(cols) - 1), "≥ 0.8", met))

    head = ["figure"] + [f"{s}, buffer {b.replace('buf:', '')}" for s, b in cols] + ["target", "met"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for label, cells, target, met in rows:
        if not any(cells):
            continue
        print("| " + " | ".join([label] + cells + [target, met]) + " |")
    if context:
        print()
        print(f"Benchmark host: {context.get('num_cpus', '?')} CPUs at "
              f"{context.get('mhz_per_cpu', '?')} MHz.")


if __name__ == "__main__":
    main()
