#!/usr/bin/python3
"""The benchmarks' figures, drawn from what their runs write (Debian's
python3-matplotlib), for people who would rather look than read.

    figures.py views VIEWS.json OUT.png        each view's time over text's, per shape
    figures.py batch LABEL=TABLE.md... OUT.png files/s by -j, owconv against the floor
    figures.py serve TABLE.md OUT.png          requests/s and latency by connections
    figures.py dask TABLE.md OUT.png           the distributed run by workers, against -j 4

The batch, serve and Dask tables are the Markdown that bench/batch/run.sh,
bench/serve/run.sh and bench/batch/dask.sh print, so a figure can be drawn again from a saved run.
"""
import json
import re
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only: no display on a build machine
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent / "views"))
import report as views_report  # noqa: E402


def markdown_rows(path):
    """Every table row of a Markdown file as a dict by its table's header."""
    rows, head = [], None
    for line in Path(path).read_text().splitlines():
        if not line.startswith("|"):
            head = None
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if head is None:
            head = cells
        elif not all(set(c) <= set("-: ") for c in cells):
            rows.append(dict(zip(head, cells)))
    return rows


def views(args):
    src, out = args
    results = views_report.load(src)
    fig = views_report.figures(results)
    builds = results["builds"]
    shapes = [s for s in ("prose", "styled-cells") if any(k[1] == s for k in fig)]
    panels, axes = plt.subplots(1, len(shapes), figsize=(5.5 * len(shapes), 4.2), squeeze=False)
    for ax, shape in zip(axes[0], shapes):
        views = [v for v in ("html", "md", "json", "odt", "docx") if (builds[0], shape, v) in fig]
        if shape == "prose" and (builds[0], "python", "python") in fig:
            views.append("python")
        width = 0.8 / len(builds)
        for i, build in enumerate(builds):
            xs, ys = [], []
            for j, v in enumerate(views):
                f = fig.get((build, "python" if v == "python" else shape, v))
                x = j + (i - (len(builds) - 1) / 2) * width
                if f and f["ratio"] is not None:
                    xs.append(x)
                    ys.append(f["ratio"])
                elif f and f["failed"]:  # a gap must not read as "no cost"
                    ax.text(x, 1.05, "stopped: " + ", ".join(f["failed"]), rotation=90,
                            ha="center", va="bottom", fontsize="x-small")
            ax.bar(xs, ys, width, label=build)
        for j, v in enumerate(views):
            goal = views_report.GOALS.get((v, "python" if v == "python" else shape))
            if goal:
                ax.hlines(goal, j - 0.45, j + 0.45, colors="black", linestyles="dashed")
        ax.set_xticks(range(len(views)),
                      [("python open()\n× json" if v == "python" else v) for v in views])
        ax.axhline(1, color="grey", linewidth=0.8)
        ax.set_title(f"{shape}, {results['mib']} MiB")
        ax.set_ylabel("time ÷ -f text, same round (dashed: goal)")
        # Logarithmic, so that a view at half its goal looks as far below
        # the line as one at twice it looks above.
        ax.set_yscale("log", base=2)
        ax.yaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
    axes[0][0].legend(fontsize="small")
    panels.suptitle(f"Each view against text, median of {results['reps']} interleaved rounds "
                    f"(load {results['load_before'][0]})")
    panels.tight_layout()
    panels.savefig(out, dpi=100)


def number(text):
    return float(re.sub(r"[^0-9.]", "", text) or "nan")


def finish_rate(fig, ax, out, xlabel, ylabel, title):
    """A one-panel rate figure's labels, from zero up, saved."""
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.set_ylim(bottom=0)
    ax.set_title(title)
    ax.legend(fontsize="small")
    fig.tight_layout()
    fig.savefig(out, dpi=100)


def batch(args):
    *tables, out = args
    fig, ax = plt.subplots(figsize=(6, 4.2))
    for spec in tables:
        label, _, path = spec.rpartition("=")
        rows = [r for r in markdown_rows(path) if "-j" in r and "floor files/s" in r]
        jobs = [int(r["-j"]) for r in rows]
        line = ax.plot(jobs, [number(r["owconv files/s"]) for r in rows], marker="o",
                       label=f"owconv {label}".strip())
        ax.plot(jobs, [number(r["floor files/s"]) for r in rows], marker="x", linestyle="dashed",
                color=line[0].get_color(), label=f"floor {label}".strip())
        if rows and "baseline files/s" in rows[0]:  # another build, timed in the same runs
            ax.plot(jobs, [number(r["baseline files/s"]) for r in rows], marker=".",
                    linestyle="dotted", color=line[0].get_color(),
                    label=f"baseline {label}".strip())
    ax.set_xscale("log", base=2)
    ax.xaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
    finish_rate(fig, ax, out, "-j (threads)", "files/s",
                "Many small documents: owconv against the file-work floor")


def milliseconds(text):
    m = re.fullmatch(r"([0-9.]+)(us|ms|s|m)", text)
    if not m:
        return float("nan")
    return float(m.group(1)) * {"us": 1e-3, "ms": 1, "s": 1e3, "m": 6e4}[m.group(2)]


def serve(args):
    path, out = args
    rows = [r for r in markdown_rows(path) if "connections" in r]
    fig, (rate, latency) = plt.subplots(1, 2, figsize=(11, 4.2))
    for doc in dict.fromkeys(r["document"] for r in rows):
        mine = [r for r in rows if r["document"] == doc]
        conns = [int(r["connections"]) for r in mine]
        line = rate.plot(conns, [number(r["owconv serve req/s"]) for r in mine], marker="o",
                         label=f"serve, {doc}")
        rate.plot(conns, [number(r["floor req/s"]) for r in mine], marker="x", linestyle="dashed",
                  color=line[0].get_color(), label=f"floor, {doc}")
        for key, style in (("p50", "-"), ("p99", ":")):
            latency.plot(conns, [milliseconds(r[key]) for r in mine], marker="o", linestyle=style,
                         color=line[0].get_color(), label=f"{key}, {doc}")
    for ax in (rate, latency):
        ax.set_xscale("log", base=2)
        ax.xaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
        ax.set_xlabel("connections")
        ax.legend(fontsize="small")
    rate.set_yscale("log")
    rate.set_ylabel("requests/s")
    rate.set_title("Throughput against the fixed-answer floor")
    latency.set_yscale("log")
    latency.set_ylabel("ms")
    latency.set_title("owconv serve's latency")
    fig.tight_layout()
    fig.savefig(out, dpi=100)


def dask(args):
    path, out = args
    rows = [r for r in markdown_rows(path) if "workers" in r and "Dask docs/s" in r]
    workers = [int(r["workers"]) for r in rows]
    alone = [number(r["owconv -j 4 docs/s"]) for r in rows]
    fig, ax = plt.subplots(figsize=(6, 4.2))
    ax.plot(workers, [number(r["Dask docs/s"]) for r in rows], marker="o", label="Dask")
    ax.plot(workers, alone, marker="x", linestyle="dashed", label="owconv -r -j 4, same runs")
    # What the cluster must reach: 0.8 of one machine at 4 workers, 1.5 at 8.
    for w, share in ((4, 0.8), (8, 1.5)):
        if w in workers:
            ax.plot([w], [share * alone[workers.index(w)]], marker="_", markersize=30,
                    color="black", linestyle="none")
    ax.set_xticks(workers, [str(w) for w in workers])
    finish_rate(fig, ax, out, "workers (black: goal)", "documents/s",
                "The distributed run against one machine")


def main():
    kinds = {"views": views, "batch": batch, "serve": serve, "dask": dask}
    if len(sys.argv) < 4 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    kinds[sys.argv[1]](sys.argv[2:])


if __name__ == "__main__":
    main()
