"""owconv -r on a Dask cluster:

    python3 -m owconv.dask SRC... DST (--scheduler ADDRESS | --local N)

The client walks SRC... (owconv's own walk, through libvwhost), cuts the
inputs into tasks of a few hundred documents, an archive always whole in
one, and merges what the workers return: their messages in the walk's
order, the summary, and the journal's records. Workers write their
outputs into DST, which every machine must see at the same path (a
shared file system); each output is written whole under a temporary
name and renamed, so a task run again after its worker was lost writes
the same files over themselves and nothing is left half written.

With --jsonl the documents' JSON views go, one compact object per line,
into DST/part-NNNNN.jsonl, one file per task, instead of a tree.
"""

from __future__ import annotations

import argparse
import json
import logging
import os
import shutil
import sys
import time
import uuid
from dataclasses import dataclass, field
from pathlib import Path
from typing import Sequence

from . import batch

# Documents per task: enough that Dask's cost per task (a few ms) is small
# beside the conversions, few enough that a lost worker costs little and
# the tasks spread over many workers.
DEFAULT_TASK_DOCUMENTS = 200
# An archive's members are not known before it is read; its size over
# this stands for their number when tasks are cut.
ARCHIVE_BYTES_PER_DOCUMENT = 4096
# Attempts beyond the first for a task whose worker failed or was lost.
DEFAULT_RETRIES = 3

PART_NAME = "part-{:05d}.jsonl"
PART_STAGING = ".part-{:05d}"

PROG = "python3 -m owconv.dask"
USAGE_HINT = f"Try '{PROG} --help' for more information."


@dataclass
class Task:
    number: int
    items: list[bytes] = field(default_factory=list)
    weight: int = 0


def cut_tasks(lines: Sequence[bytes], documents: int) -> list[Task]:
    """Consecutive inputs, so that each task's messages follow the walk."""
    tasks = [Task(0)]
    for line in lines:
        size = batch.archive_size(line)
        weight = 1 if size is None else max(1, size // ARCHIVE_BYTES_PER_DOCUMENT)
        if tasks[-1].items and tasks[-1].weight + weight > documents:
            tasks.append(Task(len(tasks)))
        tasks[-1].items.append(line)
        tasks[-1].weight += weight
    return tasks if tasks[-1].items else []


def owconv_args(options: argparse.Namespace, output: str) -> list[str]:
    args = ["-r", "-o", output.rstrip("/") + "/"]
    if options.format:
        args += ["-f", options.format]
    if options.encoding:
        args += ["-e", options.encoding]
    for flag in ("layout", "strict", "force", "follow"):
        if getattr(options, flag):
            args.append("--" + flag)
    for name in ("include", "exclude", "font"):
        for value in getattr(options, name):
            args += ["--" + name, value]
    for name in ("journal", "max_output", "max_depth"):
        if getattr(options, name) is not None:
            args += ["--" + name.replace("_", "-"), str(getattr(options, name))]
    return args + ["--", *options.sources]


def convert_task(
    cwd: str, args: list[str], items: list[bytes], part: str | None, staging: str | None
) -> list[dict]:
    """A worker's share: the items converted as owconv -r ARGS would, in
    the client's working directory, since the names in ARGS and in the
    messages are as the client was given them (a worker runs one task at
    a time). With `part`, ARGS write into `staging`, whose outputs are
    gathered into the part file, then removed."""
    os.chdir(cwd)
    if part is None:
        return batch.run(args, items)
    tree = Path(staging)
    # A lost attempt may have left some of it.
    shutil.rmtree(tree, ignore_errors=True)
    tree.mkdir()
    results = batch.run(args, items)
    temporary = Path(part + ".tmp")
    with open(temporary, "wb") as out:
        for path in sorted(p for p in tree.rglob("*") if p.is_file()):
            with open(path, "rb") as document:
                shutil.copyfileobj(document, out)
                # The JSON view is one line; the part needs each ended.
                if document.tell() > 0:
                    document.seek(-1, os.SEEK_END)
                    if document.read(1) != b"\n":
                        out.write(b"\n")
        out.flush()
        os.fsync(out.fileno())
    os.replace(temporary, part)
    shutil.rmtree(tree, ignore_errors=True)
    return results


class Journal:
    """The client's end of the journal: records appended as tasks finish,
    each task's at once and synced, as owconv appends its own, through the
    descriptor the plan held it by (-1: none), whose lock keeps every other
    run off the journal until close."""

    def __init__(self, held: int) -> None:
        self._file = os.fdopen(held, "ab") if held >= 0 else None

    def append(self, results: list[dict]) -> None:
        if self._file is None:
            return
        lines = [r.encode() for result in results for r in result["journal"]]
        if lines:
            self._file.write(b"".join(lines))
            self._file.flush()
            os.fsync(self._file.fileno())

    def close(self) -> None:
        if self._file:
            self._file.close()


class _Parser(argparse.ArgumentParser):
    """Wrong usage said as owconv says it: the fault, then where help is."""

    def error(self, message: str):
        print(f"{PROG}: {message}\n{USAGE_HINT}", file=sys.stderr)
        sys.exit(2)


def parse_args(argv: Sequence[str]) -> argparse.Namespace:
    parser = _Parser(prog=PROG, description="owconv -r SRC... -o DST/ on a Dask cluster")
    parser.add_argument("paths", nargs="+", metavar="SRC... DST")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="tcp://HOST:PORT of a scheduler")
    where.add_argument("--local", type=int, metavar="N", help="a local cluster of N processes")
    parser.add_argument("--jsonl", action="store_true", help="DST/part-NNNNN.jsonl per task")
    parser.add_argument("--task-documents", type=int, default=DEFAULT_TASK_DOCUMENTS, metavar="N")
    parser.add_argument("--retries", type=int, default=DEFAULT_RETRIES, metavar="N")
    parser.add_argument("--progress", action="store_true", help="counts and rate on stderr")
    parser.add_argument("-f", "--format")
    parser.add_argument("-e", "--encoding")
    parser.add_argument("--layout", action="store_true")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--force", action="store_true")
    parser.add_argument("--follow", action="store_true")
    parser.add_argument("--include", action="append", default=[], metavar="GLOB")
    parser.add_argument("--exclude", action="append", default=[], metavar="GLOB")
    parser.add_argument("--font", action="append", default=[], metavar="N=NAME")
    parser.add_argument("--journal", metavar="FILE")
    parser.add_argument("--max-output", metavar="SIZE")
    parser.add_argument("--max-depth", metavar="N")
    options = parser.parse_args(argv)
    if len(options.paths) < 2:
        parser.error("give SRC... and DST")
    if options.local is not None and options.local < 1:
        parser.error("--local needs 1 or more workers")
    if options.task_documents < 1 or options.retries < 0:
        parser.error("--task-documents needs 1 or more, --retries 0 or more")
    if options.jsonl:
        if options.format not in (None, "json"):
            parser.error("--jsonl writes the JSON view; -f is not for it")
        if options.journal:
            parser.error("--jsonl keeps no journal: a part file is one task's, whole or not at all")
        options.format = "json"
    *options.sources, options.output = options.paths
    return options


class Progress:
    """owconv's --progress line, from the tasks as they come back: on a
    terminal redrawn in place at most every TERMINAL_SECONDS, elsewhere a
    plain line every LOG_SECONDS."""

    TERMINAL_SECONDS = 0.25
    LOG_SECONDS = 5.0

    def __init__(self, out=sys.stderr) -> None:
        self._out = out
        self._terminal = out.isatty()
        self._start = time.monotonic()
        self._last = self._start - (self.TERMINAL_SECONDS if self._terminal else 0)
        self._shown = False
        self.counts = {"converted": 0, "failed": 0, "skipped": 0}
        self.bytes = 0

    def add(self, results: list[dict], size: int) -> None:
        """A task's results, and the bytes of its inputs."""
        for result in results:
            for key in self.counts:
                self.counts[key] += result["tally"][key]
        self.bytes += size

    def line(self, seconds: float) -> str:
        c, mib = self.counts, self.bytes / (1024 * 1024)
        over = max(seconds, 0.1)
        files = (c["converted"] + c["failed"] + c["skipped"]) / over

        def fixed(v: float) -> str:
            return f"{v:.1f}" if v < 10 else f"{v:.0f}"

        return (
            f"{c['converted']} converted, {c['failed']} failed, {c['skipped']} skipped; "
            f"{fixed(mib)} MiB in {int(seconds)} s, {fixed(files)} files/s, "
            f"{fixed(mib / over)} MiB/s"
        )

    def update(self) -> None:
        now = time.monotonic()
        if now - self._last < (self.TERMINAL_SECONDS if self._terminal else self.LOG_SECONDS):
            return
        self._last = now
        if self._terminal:
            self._out.write(f"\r{self.line(now - self._start)}\x1b[K")
            self._shown = True
        else:
            self._out.write(self.line(now - self._start) + "\n")
        self._out.flush()

    def clear(self) -> None:
        if self._shown:
            self._out.write("\r\x1b[K")
            self._shown = False


class _Quiet:
    """No progress asked for."""

    def add(self, results: list[dict], size: int) -> None:
        pass

    def update(self) -> None:
        pass

    def clear(self) -> None:
        pass


def lost_task(task: Task, why: str) -> list[dict]:
    """What a task that failed on every attempt comes to: each input it
    held not converted, said by name; those the walk settled as planned."""
    reason = (why.strip().splitlines() or ["no reason given"])[0]
    results = []
    for line in task.items:
        item = json.loads(line)
        if item["done"]:
            results.append({"messages": item["messages"], "tally": item["tally"], "journal": []})
            continue
        said = f"owconv: {item['name']}: not converted: its task failed on every attempt"
        tally = {"converted": 0, "failed": 1, "skipped": 0}
        results.append({"messages": [f"{said} ({reason})\n"], "tally": tally, "journal": []})
    return results


def task_bytes(task: Task) -> int:
    return sum(int(json.loads(line)["size"]) for line in task.items)


def local_cluster(workers: int):
    """A cluster of `workers` processes of one thread each, every port of
    it (the scheduler's, the workers', their web pages) on the loopback."""
    import distributed

    return distributed.LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
        worker_dashboard_address="127.0.0.1:0",
        silence_logs=logging.CRITICAL,
    )


def connect(options: argparse.Namespace):
    import distributed

    if options.scheduler:
        return distributed.Client(options.scheduler), None
    cluster = local_cluster(options.local)
    client = distributed.Client(cluster)
    # A local worker process writes to this one's standard error: what its
    # event loop says as it is stopped must not join the batch's messages.
    client.run(quiet_dask)
    return client, cluster


def quiet_dask() -> None:
    """Dask's own chatter (a worker lost, a task rescheduled) is not the
    batch's: its messages and summary are owconv's alone."""
    # tornado and asyncio say it again when a lost worker's streams close.
    ours = ("distributed", "tornado", "asyncio")
    for name in [*ours, *logging.root.manager.loggerDict]:
        if name.split(".")[0] in ours:
            logging.getLogger(name).setLevel(logging.CRITICAL)


def main(argv: Sequence[str] | None = None) -> int:
    options = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        import distributed
    except ImportError:
        print("owconv: the distributed run needs Debian's python3-distributed", file=sys.stderr)
        return 2
    quiet_dask()

    plan_args = owconv_args(options, options.output)
    try:
        lines, held = batch.plan_held(plan_args)
    except batch.Refused as e:
        sys.stderr.write(e.said)
        if e.usage:
            print(USAGE_HINT, file=sys.stderr)
        return e.exit_status
    journal = Journal(held)
    try:
        return distribute(options, plan_args, lines, journal)
    finally:
        journal.close()


def distribute(
    options: argparse.Namespace, plan_args: list[str], lines: list[bytes], journal: Journal
) -> int:
    """The planned batch run on the cluster; the exit status."""
    import distributed

    tasks = cut_tasks(lines, options.task_documents)
    progress = Progress() if options.progress else _Quiet()

    client, cluster = connect(options)
    run = uuid.uuid4().hex
    futures = {}
    for task in tasks:
        part = staging = None
        args = plan_args
        if options.jsonl:
            part = os.path.join(options.output, PART_NAME.format(task.number))
            staging = os.path.join(options.output, PART_STAGING.format(task.number))
            args = owconv_args(options, staging)
        future = client.submit(
            convert_task,
            os.getcwd(),
            args,
            task.items,
            part,
            staging,
            key=f"owconv-{run}-{task.number:05d}",
            retries=options.retries,
            pure=False,
        )
        futures[future] = task

    done: dict[int, list[dict]] = {}
    said = 0
    totals = {"converted": 0, "failed": 0, "skipped": 0}
    try:
        for future in distributed.as_completed(futures):
            task = futures[future]
            try:
                done[task.number] = future.result()
                journal.append(done[task.number])
            except Exception as e:  # a task that failed on every attempt
                done[task.number] = lost_task(task, str(e) or type(e).__name__)
            progress.add(done[task.number], task_bytes(task))
            # Messages in the walk's order, as far as it is complete.
            while said in done:
                results = done.pop(said)
                if any(result["messages"] for result in results):
                    progress.clear()
                for result in results:
                    sys.stderr.write("".join(result["messages"]))
                    for key in totals:
                        totals[key] += result["tally"][key]
                said += 1
            progress.update()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # Every task has come back: no attempt writes any more.
    batch.finish(plan_args)
    progress.clear()
    print(
        f"{totals['converted']} converted, {totals['failed']} failed, "
        f"{totals['skipped']} skipped: not documents",
        file=sys.stderr,
    )
    return 0 if totals["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
