#!/usr/bin/python3
"""Every view of owconv against `-f text` of the same document, in one run.

    bench/views/run.py [--mib N] [--reps N] [--build LABEL=DIR]... OUT_DIR

On a machine shared with other work a floor timed minutes before a view says
little, so every figure here is a ratio within one round: each round runs
every (build, view) once on each shape, the order reversed every other round,
and a view's ratio is the median over rounds of its time over the text
view's time of the same build in the same round. Several builds (a branch
beside main) are timed in the same rounds, so "before" and "after" share the
machine's load too.

Each run also records its peak resident memory (the kernel's high-water
mark, from wait4) and its temporary disk: the largest, at any sample, of
what lies in its TMPDIR, what it holds open there or anywhere after
unlinking it, and any file beside its output other than the output. A run
whose temporary disk passes --disk-limit is stopped and marked, so that an
old writer that spools a large body cannot fill the shared disk.

The text views write to /dev/null, so their figures are the writers' own
and a 46-bytes-per-byte output costs no disk; ODT and DOCX write a real
file, as a user's package does, so that the temporary disk can be held
against the package's size.

With --python, `owconv.open()` iterated over a prose document (every
paragraph's text and every run's kind, text and attributes touched) is
timed in the same rounds against `-f json` of the same document.

Writes OUT_DIR/views.json (every run), prints the table (report.py) and
draws the figures.
"""
import argparse
import json
import os
import platform
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
VIEWS = ("text", "html", "md", "json", "odt", "docx")
PACKAGES = ("odt", "docx")
SHAPES = ("prose", "styled-cells")
SAMPLE_SECONDS = 0.005

# The child's loop: what a reader of every paragraph touches. Its own clock
# leaves the interpreter's start and the imports out of the figure.
PYTHON_ITERATION = """
import sys, time, owconv
start = time.perf_counter()
n = 0
for p in owconv.open(sys.argv[1]):
    n += len(p.text)
    for r in p.runs:
        n += len(r.kind) + len(r.text) + len(r.attributes)
print(time.perf_counter() - start, n)
"""


def disk_bytes(path):
    try:
        return os.stat(path).st_blocks * 512
    except OSError:
        return 0


class Sampler(threading.Thread):
    """Polls one run's temporary disk until it ends; stops it over the limit."""

    def __init__(self, pid, tmpdir, outdir, output, limit):
        super().__init__(daemon=True)
        self.pid, self.tmpdir, self.outdir, self.output = pid, tmpdir, outdir, output
        self.limit = limit
        self.peak = 0
        self.over = False
        self.done = threading.Event()

    def sample(self):
        total, seen = 0, set()
        for d in (self.tmpdir, self.outdir):
            for root, _, files in os.walk(d):
                for f in files:
                    p = os.path.join(root, f)
                    if p == self.output:
                        continue
                    try:
                        st = os.lstat(p)
                    except OSError:
                        continue
                    seen.add((st.st_dev, st.st_ino))
                    total += st.st_blocks * 512
        for pid in descendants(self.pid):
            total += self.open_files(pid, seen)
        return total

    def open_files(self, pid, seen):
        """What PID holds open in TMPDIR or unlinked, not yet counted."""
        total = 0
        fds = f"/proc/{pid}/fd"
        try:
            names = os.listdir(fds)
        except OSError:
            return 0
        for name in names:
            fd = os.path.join(fds, name)
            try:
                target = os.readlink(fd)
                if not target.startswith("/") or not (target.endswith(" (deleted)")
                                                      or target.startswith(self.tmpdir)):
                    continue
                st = os.stat(fd)
            except OSError:
                continue
            if (st.st_dev, st.st_ino) in seen or not os.path.isabs(target):
                continue
            if not (st.st_mode & 0o170000 == 0o100000):  # regular files only
                continue
            seen.add((st.st_dev, st.st_ino))
            total += st.st_blocks * 512
        return total

    def run(self):
        while not self.done.is_set():
            self.peak = max(self.peak, self.sample())
            if self.peak > self.limit and not self.over:
                self.over = True
                for pid in descendants(self.pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            self.done.wait(SAMPLE_SECONDS)


def descendants(pid):
    """PID's whole tree below it, from the kernel's children lists."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/children") as f:
                    kids = [int(k) for k in f.read().split()]
            except OSError:
                continue
            found += kids
            todo += kids
    return found


def measure(cmd, env, work, output, limit):
    """One run: seconds, peak RSS in bytes, peak temporary disk, status."""
    tmpdir = work / "tmp"
    outdir = work / "out"
    for d in (tmpdir, outdir):
        d.mkdir(exist_ok=True)
    env = dict(env, TMPDIR=str(tmpdir))
    with open(work / "stdout", "w+b") as out, open(work / "stderr", "w+b") as err:
        # The peak resident memory through time(1): a child spawned from
        # here starts with this interpreter's high-water mark, one that
        # time forks does not.
        rss_file = work / "rss"
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(rss_file)] + cmd,
                                 env=env, stdout=out, stderr=err)
        sampler = Sampler(child.pid, str(tmpdir), str(outdir), output, limit)
        sampler.start()
        child.wait()
        seconds = time.perf_counter() - start
        sampler.done.set()
        sampler.join()
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    rss = rss_file.read_text().split()
    result = {"seconds": seconds, "rss": int(rss[-1]) * 1024 if rss and rss[-1].isdigit() else None, "temp": sampler.peak,
              "status": child.returncode, "stdout": stdout.decode(errors="replace").strip()}
    if output and os.path.exists(output):
        result["output"] = disk_bytes(output)
    if sampler.over:
        result["status"] = "over the disk limit"
    elif child.returncode != 0:
        result["error"] = stderr.decode(errors="replace").strip()[-400:]
    for d in (tmpdir, outdir):
        for root, dirs, files in os.walk(d, topdown=False):
            for f in files:
                os.unlink(os.path.join(root, f))
            for x in dirs:
                os.rmdir(os.path.join(root, x))
    return result


def parse_builds(values):
    builds = []
    for v in values or ["this=build/bench"]:
        label, _, path = v.partition("=")
        d = Path(path).resolve()
        if not (d / "bin" / "owconv").exists():
            sys.exit(f"run.py: {d}/bin/owconv: no such program (build it first)")
        builds.append((label, d))
    return builds


def make_documents(builds, work, mib, python):
    """One document per shape, from the first build's generators, shared by
    every build, and a 64 MiB prose one for the Python reader."""
    docs = {}
    maker = builds[0][1] / "bin"
    for shape in SHAPES:
        path = work / f"{shape}.ow"
        docs[shape] = path
        if shape == "prose" and (maker / "vudir_bench").exists():
            # The benchmark's random-word prose, the figures' reference.
            subprocess.run([maker / "vudir_bench", "--vw_write=prose", f"--vw_size_kib={mib * 1024}",
                            f"--vw_out={path}"], check=True)
        else:
            with open(path, "wb") as f:
                subprocess.run([maker / "big_document", shape, str(mib)], stdout=f, check=True)
    if python:
        # The reader's figure is taken on 64 MiB; a smaller run keeps its size.
        docs["python"] = docs["prose"]
        if mib > 64:
            docs["python"] = work / "python.ow"
            subprocess.run([maker / "vudir_bench", "--vw_write=prose", "--vw_size_kib=65536",
                            f"--vw_out={docs['python']}"], check=True)
    return docs


def command(build, view, doc, work):
    owconv = str(build / "bin" / "owconv")
    if view == "python":
        return [sys.executable, "-c", PYTHON_ITERATION, str(doc)], None
    if view == "python-json":
        return [owconv, "-f", "json", "-o", "/dev/null", str(doc)], None
    if view in PACKAGES:
        out = str(work / "out" / f"doc.{view}")
        return [owconv, "-f", view, "-o", out, str(doc)], out
    return [owconv, "-f", view, "-o", "/dev/null", str(doc)], None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out", type=Path)
    ap.add_argument("--mib", type=int, default=256, help="each shape's document (256)")
    ap.add_argument("--reps", type=int, default=3, help="rounds (3)")
    ap.add_argument("--views", default=",".join(VIEWS))
    ap.add_argument("--shapes", default=",".join(SHAPES))
    ap.add_argument("--build", action="append", metavar="LABEL=DIR",
                    help="a build directory (bin/owconv), repeatable; the first is the reference")
    ap.add_argument("--python", action="store_true", help="time owconv.open() against -f json")
    ap.add_argument("--disk-limit-mib", type=int, default=900,
                    help="stop a run whose temporary disk passes this (900)")
    ap.add_argument("--work", type=Path, default=Path(os.environ.get("TMPDIR", "/tmp")))
    args = ap.parse_args()
    views = [v for v in args.views.split(",") if v]
    if "text" not in views:
        views.insert(0, "text")
    shapes = [s for s in args.shapes.split(",") if s]
    builds = parse_builds(args.build)

    args.out.mkdir(parents=True, exist_ok=True)
    load_before = open("/proc/loadavg").read().split()[:3]
    work = Path(subprocess.check_output(["mktemp", "-d", str(args.work / "views.XXXXXX")],
                                        text=True).strip())
    try:
        docs = make_documents(builds, work, args.mib, args.python)
        plan = [(shape, v) for shape in shapes for v in views]
        if args.python:
            plan += [("python", "python-json"), ("python", "python")]
        runs = []
        for rep in range(args.reps):
            print(f"round {rep + 1} of {args.reps}...", file=sys.stderr)
            for shape in shapes + (["python"] if args.python else []):
                order = [(b, v) for b in builds for s, v in plan if s == shape]
                if rep % 2:
                    order.reverse()
                for (label, build), view in order:
                    env = dict(os.environ)
                    if view == "python":
                        env["PYTHONPATH"] = str(build / "lib" / "python3" / "dist-packages")
                        env.pop("OWCONV_LIBVWHOST", None)
                    cmd, out = command(build, view, docs[shape], work)
                    r = measure(cmd, env, work, out, args.disk_limit_mib << 20)
                    if view == "python" and r["status"] == 0:
                        r["seconds"] = float(r["stdout"].split()[0])
                    r.update(build=label, view=view, shape=shape, rep=rep)
                    r.pop("stdout")
                    if r["status"] != 0:
                        print(f"run.py: {label} {view} on {shape}: {r['status']}"
                              f" {r.get('error', '')}", file=sys.stderr)
                    runs.append(r)
        sizes = {s: os.path.getsize(p) for s, p in docs.items()}
    finally:
        subprocess.run(["rm", "-rf", str(work)])
    results = {"machine": f"{os.cpu_count()} CPUs, {platform.processor() or platform.machine()}",
               "load_before": load_before, "mib": args.mib, "reps": args.reps, "sizes": sizes,
               "builds": [b for b, _ in builds], "runs": runs,
               "load_after": open("/proc/loadavg").read().split()[:3]}
    with open(args.out / "views.json", "w") as f:
        json.dump(results, f, indent=1)
    subprocess.run([sys.executable, HERE / "report.py", args.out / "views.json"], check=True)
    figures = HERE.parent / "figures.py"
    subprocess.run([sys.executable, figures, "views", args.out / "views.json",
                    args.out / "views.png"], check=True)
    # A figure over failed runs would mislead: say so in the status too.
    return 1 if any(r["status"] != 0 for r in runs) else 0


if __name__ == "__main__":
    sys.exit(main())
