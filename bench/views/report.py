#!/usr/bin/python3
"""The views benchmark's table, from the runs bench/views/run.py records.

    report.py VIEWS.json

A view's ratio is the median, over rounds, of its time over the text view's
time of the same build, shape and round (the Python reader's, over -f
json's); "× first build" the median of its time over the first build's
time of the same view and round. Both pair runs a few seconds apart, which
is what makes them hold on a shared machine.
"""
import json
import statistics
import sys

# What each view may cost, as a multiple of its reference in the same round.
GOALS = {
    ("odt", "prose"): 2.5, ("docx", "prose"): 2.5,
    ("odt", "styled-cells"): 3.5, ("docx", "styled-cells"): 3.5,
    ("html", "prose"): 1.5, ("md", "prose"): 1.5,
    ("html", "styled-cells"): 2.5, ("md", "styled-cells"): 2.5,
    ("json", "prose"): 2.0,
    ("python", "python"): 4.0,
}
RSS_GOAL = 16 << 20
REFERENCE = {"python": "python-json"}


def load(path):
    with open(path) as f:
        return json.load(f)


def figures(results):
    """{(build, shape, view): {"ratio", "vs_first", "seconds", "rss", "temp", "output", "failed"}}"""
    runs = results["runs"]
    first = results["builds"][0]
    by = {}
    for r in runs:
        by.setdefault((r["build"], r["shape"], r["view"]), {})[r["rep"]] = r
    out = {}
    for (build, shape, view), reps in by.items():
        ok = {rep: r for rep, r in reps.items() if r["status"] == 0}
        ref = by.get((build, shape, REFERENCE.get(view, "text")), {})
        base = by.get((first, shape, view), {})

        def paired(other):
            xs = [r["seconds"] / other[rep]["seconds"] for rep, r in ok.items()
                  if rep in other and other[rep]["status"] == 0]
            return statistics.median(xs) if xs else None

        out[(build, shape, view)] = {
            "ratio": paired(ref),
            "vs_first": paired(base) if build != first else None,
            "seconds": statistics.median(r["seconds"] for r in ok.values()) if ok else None,
            "rss": max((r["rss"] for r in ok.values() if r["rss"]), default=None),
            "temp": max((r["temp"] for r in reps.values()), default=None),
            "output": max((r.get("output", 0) for r in ok.values()), default=None),
            "failed": sorted({str(r["status"]) for r in reps.values() if r["status"] != 0}),
        }
    return out


def fmt(v, spec):
    return "" if v is None else format(v, spec)


def main():
    results = load(sys.argv[1])
    fig = figures(results)
    sizes = results["sizes"]
    print(f"Machine: {results['machine']}; load {' '.join(results['load_before'])} before, "
          f"{' '.join(results['load_after'])} after; {results['reps']} interleaved rounds, "
          f"medians; documents of {results['mib']} MiB"
          + (f" (the Python reader's: {sizes['python'] >> 20} MiB of prose)" if "python" in sizes else ""))
    print()
    head = ("build", "shape", "view", "× reference", "goal", "met", "× first build", "s", "MB/s in",
            "peak RSS MB", "temp disk MB", "output MB")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for (build, shape, view), f in sorted(fig.items(), key=lambda kv: (
            kv[0][1], VIEW_ORDER.get(kv[0][2], 99), results["builds"].index(kv[0][0]))):
        if view == "python-json" or (view == "text" and len(results["builds"]) == 1):
            continue
        goal = GOALS.get((view, shape))
        met = []
        if f["failed"]:
            met.append("failed: " + ", ".join(f["failed"]))
        if goal is not None and f["ratio"] is not None:
            met.append("yes" if f["ratio"] <= goal else "**no**")
        # The interpreter's own memory is not the reader's to bound.
        if view != "python" and f["rss"] is not None and f["rss"] > RSS_GOAL:
            met.append("**RSS over 16 MB**")
        if view in ("odt", "docx") and f["temp"] and f["output"] is not None \
                and f["temp"] > f["output"]:
            met.append("**temp > output**")
        ref = "× json" if view == "python" else ("× text" if view != "text" else "")
        rate = sizes[shape] / f["seconds"] / 1e6 if f["seconds"] else None
        cells = (build, shape, view, f"{fmt(f['ratio'], '.2f')} {ref}".strip(),
                 f"≤ {goal}" if goal else "", " ".join(met), fmt(f["vs_first"], ".2f"),
                 fmt(f["seconds"], ".3f"), fmt(rate, ".0f"), fmt(f["rss"] and f["rss"] / 1e6, ".1f"),
                 fmt(f["temp"] / 1e6 if f["temp"] is not None else None, ".1f"),
                 fmt(f["output"] / 1e6 if f["output"] else None, ".1f"))
        print("| " + " | ".join(cells) + " |")


VIEW_ORDER = {v: i for i, v in enumerate(("text", "html", "md", "json", "odt", "docx", "python"))}

if __name__ == "__main__":
    main()
