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

With --journal each task also leaves its records, whole and durable, in
a journal part beside the journal, which the client removes once it has
appended them: a client whose scheduler is lost (or who is killed) never
gets some tasks' results, and their parts keep what the tasks did for
the next run on the journal to merge.
"""

from __future__ import annotations

import argparse
import contextlib
import json
import logging
import os
import shutil
import sys
import time
import uuid
from dataclasses import dataclass, field
from pathlib import Path
from typing import BinaryIO, Callable, Sequence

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


def batch_request(options: argparse.Namespace, output: str) -> batch.Request:
    """What the options ask owconv -r for, each by its own name: the
    library checks every value with owconv's parser for it."""
    settings: list[tuple[str, str | None]] = [("recursive", None)]
    if options.follow:
        settings.append(("follow", None))
    for name in ("include", "exclude"):
        settings += [(name, value) for value in getattr(options, name)]
    for name in ("journal", "max_output", "max_depth", "names"):
        if getattr(options, name) is not None:
            settings.append((name.replace("_", "-"), str(getattr(options, name))))
    conversion = [(name, getattr(options, name)) for name in ("format", "encoding")
                  if getattr(options, name)]
    conversion += [(flag, "1") for flag in ("layout", "strict", "force") if getattr(options, flag)]
    conversion += [("font", value) for value in options.font]
    if options.paper:
        conversion.append(("paper", options.paper))
    return batch.Request(tuple(options.sources), output.rstrip("/") + "/", tuple(settings),
                         tuple(conversion))


def convert_task(
    cwd: str,
    request: batch.Request,
    items: list[bytes],
    part: str | None,
    staging: str | None,
    journal_part: str | None = None,
    journal_header: bytes = b"",
) -> list[dict]:
    """A worker's share: the items converted as owconv -r would, in the
    client's working directory, since the names in `request` and in the
    messages are as the client was given them (a worker runs one task at
    a time). With `part`, `request` writes into `staging`, whose outputs are
    gathered into the part file, then removed. With `journal_part`, the
    task's records, after `journal_header`, are made durable there before
    the task returns: the client may never get them."""
    os.chdir(cwd)
    if part is None:
        results = batch.run(request, items)
    else:
        results = _into_part(request, items, part, Path(staging))
    if journal_part is not None:
        write_durably(journal_part, lambda out: out.write(journal_header + records_of(results)))
    return results


def _into_part(request: batch.Request, items: list[bytes], part: str, tree: Path) -> list[dict]:
    # A lost attempt may have left some of it.
    shutil.rmtree(tree, ignore_errors=True)
    tree.mkdir()
    results = batch.run(request, items)

    def gather(out) -> None:
        for path in sorted(p for p in tree.rglob("*") if p.is_file()):
            with open(path, "rb") as document:
                shutil.copyfileobj(document, out)
                # The JSON view is one line; the part needs each ended.
                if document.tell() > 0:
                    document.seek(-1, os.SEEK_END)
                    if document.read(1) != b"\n":
                        out.write(b"\n")

    write_durably(part, gather)
    shutil.rmtree(tree, ignore_errors=True)
    return results


def write_durably(path: str, fill: Callable[[BinaryIO], object]) -> None:
    """`path` whole or not at all, and there for good once this returns:
    `fill` writes it under a temporary name, synced, renamed over `path`,
    the rename synced in its directory. The temporary name is the
    attempt's own, since two attempts of a task may run at once (a worker
    thought lost that was not)."""
    temporary = f"{path}.{uuid.uuid4().hex}.tmp"
    try:
        with open(temporary, "xb") as out:
            fill(out)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise
    directory = os.open(os.path.dirname(path) or ".", os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)


def records_of(results: list[dict]) -> bytes:
    """A task's journal record lines, as the journal takes them."""
    return b"".join(r.encode() for result in results for r in result["journal"])


def journal_parts(journal: str, run: str) -> str:
    """What the journal parts of run `run` are named by: beside the
    journal, as Journal::Open looks for them (host/inputs/journal_parts.h),
    each followed by its task's number."""
    return f"{journal}.part-{run}-"


def remove_part_temporaries(journal: str, run: str) -> None:
    """What attempts of run `run` lost as they wrote their parts left."""
    directory, prefix = os.path.split(journal_parts(journal, run))
    for entry in os.listdir(directory or "."):
        if entry.startswith(prefix) and entry.endswith(".tmp"):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join(directory, entry))


class Journal:
    """The client's end of the journal: records appended as tasks finish,
    each task's at once and synced, as owconv appends its own, through the
    descriptor the plan held it by (-1: none), whose lock keeps every other
    run off the journal until close."""

    def __init__(self, held: int) -> None:
        self._file = os.fdopen(held, "ab") if held >= 0 else None

    def append(self, results: list[dict], part: str | None) -> None:
        """A task's records; then its journal part, which held them for
        fear that they would not come back, is removed."""
        if self._file is None:
            return
        lines = records_of(results)
        if lines:
            self._file.write(lines)
            self._file.flush()
            os.fsync(self._file.fileno())
        if part is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(part)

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
    parser.add_argument("-t", "--to", "-f", "--format", dest="format")
    parser.add_argument("-e", "--encoding")
    parser.add_argument("--layout", action="store_true")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--force", action="store_true")
    parser.add_argument("--follow", action="store_true")
    parser.add_argument("--include", action="append", default=[], metavar="GLOB")
    parser.add_argument("--exclude", action="append", default=[], metavar="GLOB")
    parser.add_argument("--font", action="append", default=[], metavar="N=NAME")
    parser.add_argument("--paper", metavar="NAME")
    parser.add_argument("--journal", metavar="FILE")
    parser.add_argument("--max-output", metavar="SIZE")
    parser.add_argument("--max-depth", metavar="N")
    parser.add_argument("--names", metavar="RULE", help="replace or append, as owconv's")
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
        return batch.progress_line(self.counts, self.bytes, seconds)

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


def settled(item: dict) -> dict:
    """An input the walk settled, as its task says it."""
    return {"messages": item["messages"], "tally": item["tally"], "journal": []}


def lost_task(task: Task, why: str) -> list[dict]:
    """What a task that failed on every attempt comes to: each input it
    held not converted, said by name; those the walk settled as planned."""
    reason = (why.strip().splitlines() or ["no reason given"])[0]
    results = []
    for line in task.items:
        item = json.loads(line)
        if item["done"]:
            results.append(settled(item))
            continue
        said = f"owconv: {item['name']}: not converted: its task failed on every attempt"
        tally = {"converted": 0, "failed": 1, "skipped": 0}
        results.append({"messages": [f"{said} ({reason})\n"], "tally": tally, "journal": []})
    return results


def task_not_run(task: Task) -> list[dict]:
    """What a task that never came back comes to: what the walk settled;
    its other inputs are neither converted nor failed, but left to a
    rerun (which its journal part, if it ran, spares)."""
    return [settled(item) for item in map(json.loads, task.items) if item["done"]]


class InWalkOrder:
    """The tasks' messages said in the walk's order, as far as it is
    complete, and the summary's counts."""

    def __init__(self, progress: Progress | _Quiet) -> None:
        self._progress = progress
        self._waiting: dict[int, list[dict]] = {}
        self._said = 0
        self.totals = {"converted": 0, "failed": 0, "skipped": 0}

    def add(self, number: int, results: list[dict]) -> None:
        self._waiting[number] = results
        while self._said in self._waiting:
            results = self._waiting.pop(self._said)
            if any(result["messages"] for result in results):
                self._progress.clear()
            for result in results:
                sys.stderr.write("".join(result["messages"]))
                for key in self.totals:
                    self.totals[key] += result["tally"][key]
            self._said += 1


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


def collect(pending, client, futures: dict, journal: Journal, progress, report: InWalkOrder):
    """Each task's results as they come back (from `pending`, Dask's
    as_completed of `futures`), into the journal and the report; the
    numbers of the tasks that came back, and whether the scheduler was
    lost (else what did not come back was cancelled)."""
    came_back: set[int] = set()
    scheduler_lost = False
    while True:
        try:
            future = next(pending)
        except StopIteration:
            break
        except Exception:  # the client lost its scheduler as it waited
            return came_back, True
        # Let go of each future once done with, so that the cluster forgets
        # it and never runs it again.
        task, journal_part = futures.pop(future)
        try:
            results = future.result()
        except Exception as e:
            if future.status != "error":
                # Cancelled, or its result lost on the way: not come back,
                # whatever it wrote.
                lost = client.status != "running" or future.status != "cancelled"
                scheduler_lost = scheduler_lost or lost
                continue
            results = lost_task(task, str(e) or type(e).__name__)
        else:
            journal.append(results, journal_part)
        came_back.add(task.number)
        progress.add(results, task_bytes(task))
        report.add(task.number, results)
        progress.update()
    return came_back, scheduler_lost


# Where Debian's python3-distributed puts the package: only Debian's own
# interpreter looks there.
DEBIAN_DISTRIBUTED = Path("/usr/lib/python3/dist-packages/distributed")
DEBIAN_PYTHON = "/usr/bin/python3"


def missing_distributed() -> str:
    """Why this interpreter cannot import distributed, and the fix: often
    another python3 (a pyenv's, a venv's) comes first on PATH while Debian's
    package is installed for Debian's interpreter."""
    said = (
        f"owconv: the distributed run needs Debian's python3-distributed,"
        f" which {sys.executable or 'this python3'} cannot import"
    )
    if DEBIAN_DISTRIBUTED.is_dir():
        return f"{said}; it is installed for {DEBIAN_PYTHON}: run {DEBIAN_PYTHON} -m owconv.dask"
    return f"{said}; install it with: apt install python3-distributed"


def main(argv: Sequence[str] | None = None) -> int:
    options = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        import distributed
    except ImportError:
        print(missing_distributed(), file=sys.stderr)
        return 2
    quiet_dask()

    request = batch_request(options, options.output)
    try:
        lines, held = batch.plan_held(request)
    except batch.Refused as e:
        sys.stderr.write(e.said)
        if e.usage:
            print(USAGE_HINT, file=sys.stderr)
        return e.exit_status
    journal = Journal(held)
    try:
        return distribute(options, request, lines, journal)
    finally:
        journal.close()


def distribute(
    options: argparse.Namespace, request: batch.Request, lines: list[bytes], journal: Journal
) -> int:
    """The planned batch run on the cluster; the exit status."""
    import distributed

    tasks = cut_tasks(lines, options.task_documents)
    progress = Progress() if options.progress else _Quiet()

    header = b""
    if options.journal:
        # As planning left it; it starts every task's journal part.
        with open(options.journal, "rb") as planned:
            header = planned.readline()

    client, cluster = connect(options)
    run = uuid.uuid4().hex
    futures = {}
    for task in tasks:
        part = staging = journal_part = None
        task_request = request
        if options.jsonl:
            part = os.path.join(options.output, PART_NAME.format(task.number))
            staging = os.path.join(options.output, PART_STAGING.format(task.number))
            task_request = batch_request(options, staging)
        if options.journal:
            journal_part = f"{journal_parts(options.journal, run)}{task.number:05d}"
        future = client.submit(
            convert_task,
            os.getcwd(),
            task_request,
            task.items,
            part,
            staging,
            journal_part,
            header,
            key=f"owconv-{run}-{task.number:05d}",
            retries=options.retries,
            pure=False,
        )
        futures[future] = (task, journal_part)

    report = InWalkOrder(progress)
    try:
        came_back, scheduler_lost = collect(
            distributed.as_completed(futures), client, futures, journal, progress, report
        )
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    missing = [task for task in tasks if task.number not in came_back]
    for task in missing:
        report.add(task.number, task_not_run(task))
    if not missing:
        # Every task has come back: no attempt writes any more. (After a
        # lost scheduler the workers may; a rerun's finish clears up.)
        batch.finish(request)
        if options.journal:
            remove_part_temporaries(options.journal, run)
    progress.clear()
    if missing:
        why = "the scheduler was lost" if scheduler_lost else "tasks were cancelled"
        count = f"{len(missing)} task{'' if len(missing) == 1 else 's'}"
        print(f"owconv: {why}: {count} not run", file=sys.stderr)
    totals = report.totals
    print(batch.summary_line(totals), file=sys.stderr)
    return 0 if totals["failed"] == 0 and not missing else 1


if __name__ == "__main__":
    sys.exit(main())
