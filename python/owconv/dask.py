"""owconv -r on a Dask cluster:

    python3 -m owconv.dask SRC... DST (--scheduler ADDRESS | --local N)

The client lists the top of each SRC (partitions.py): each directory
there is a partition that a worker walks itself, with owconv's own walk
and names (through libvwhost), into its own output directory; the files
beside them, and every input when the top alone cannot tell that the
pieces walk as the whole would (a journal, --jsonl, --follow, names that
may clash across the top), the client walks and cuts into tasks of a few
hundred documents as the walk meets them, an archive always whole in
one. Tasks go to the cluster in batches while the listing or walk goes
on, and the client merges what the workers return, one packed summary a
task: their messages in the walk's order, the summary, and the journal's
records. Nothing on the client is done per document of a partition, so
that the workers, not the client, set the pace. Workers write their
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
import queue
import re
import shutil
import sys
import threading
import time
import tempfile
import uuid
from dataclasses import dataclass, field
from pathlib import Path
from typing import BinaryIO, Callable, Iterator, NamedTuple, Sequence

from . import batch
from .partitions import Unit, partitions

# Documents per task: enough that Dask's cost per task (a few ms) is small
# beside the conversions, few enough that a lost worker costs little and
# the tasks spread over many workers.
DEFAULT_TASK_DOCUMENTS = 200
# A task of partitions holds this many times as many of their entries:
# a partition costs the client nothing, and Dask's cost per task (a few
# ms on each worker) is then small beside it; 1,000 entries took 0.7 of
# the time of 200 on 100,000 documents and 4 workers.
PARTITION_TASK_SCALE = 5
# What an input counts as when tasks are cut, in small documents: a file
# one, and one more for each FILE_BYTES_PER_DOCUMENT (about what a
# conversion costs beside a small document's opening and naming), so
# that a task of large documents holds few; an archive, whose members are
# not known before it is read, its size over ARCHIVE_BYTES_PER_DOCUMENT.
FILE_BYTES_PER_DOCUMENT = 32 * 1024
ARCHIVE_BYTES_PER_DOCUMENT = 4096
# The last partitions each go in a task of their own: the cluster takes
# the tasks in order, and the workers then end together rather than some
# waiting on others' last tasks of many partitions.
TAIL_PARTITIONS = 32
# Tasks handed to the cluster before the rest of the first ones, so that
# the workers start while the rest are handed over.
START_TASKS = 8
# Attempts beyond the first for a task whose worker failed or was lost.
DEFAULT_RETRIES = 3

# How long the client waits for the walk's next tasks before it looks at
# the results again.
WALK_POLL_SECONDS = 0.01

PART_NAME = "part-{:05d}.jsonl"
PART_STAGING = ".part-{:05d}"

PROG = "python3 -m owconv.dask"
USAGE_HINT = f"Try '{PROG} --help' for more information."


@dataclass
class Task:
    """Consecutive inputs of the walk: `items`, lines of the client's plan
    of `request` (None: the run's own); or `trees`, directories (and
    their output directories) that the worker walks itself."""

    number: int
    items: list[bytes] = field(default_factory=list)
    weight: int = 0
    request: batch.Request | None = None
    trees: list[tuple[str, str]] = field(default_factory=list)

    def lines(self) -> bytes:
        """The task's inputs as they travel: one string, not one a line."""
        return b"".join(self.items)


class Summary(NamedTuple):
    """What a task comes back as, packed: its messages, in order, as one
    string; its counts; its journal record lines; its inputs' bytes."""

    messages: str
    converted: int
    failed: int
    skipped: int
    journal: bytes
    size: int

    def counts(self) -> dict:
        return {"converted": self.converted, "failed": self.failed, "skipped": self.skipped}


def packed(results: list[dict], size: int) -> Summary:
    """A task's results (batch.run's, one per input) as one Summary."""
    counts = [sum(result["tally"][key] for result in results)
              for key in ("converted", "failed", "skipped")]
    messages = "".join(m for result in results for m in result["messages"])
    return Summary(messages, *counts, records_of(results), size)


# An input's size in its line; no name or record can hold the key with
# its quotes unescaped, so the first match is the key.
_SIZE = re.compile(rb'"size":(\d+)')


def line_size(line: bytes) -> int:
    """A line's input's size, found without parsing the whole line."""
    found = _SIZE.search(line)
    return int(found.group(1)) if found else 0


def line_weight(line: bytes) -> int:
    """A line's share of a task, by its input's size (nor is the archive
    key's found by parsing, for the same reason)."""
    size = line_size(line)
    if b'"archive":true' in line:
        return max(1, size // ARCHIVE_BYTES_PER_DOCUMENT)
    return 1 + size // FILE_BYTES_PER_DOCUMENT


class TaskCutter:
    """Consecutive inputs into tasks as the walk hands them on, so that
    each task's messages follow the walk."""

    def __init__(self, documents: int, done: Callable[[Task], object]) -> None:
        self._documents = documents
        self._entries = documents * PARTITION_TASK_SCALE
        self._done = done
        self._task = Task(0)

    def _next(self, request: batch.Request | None) -> Task:
        task = self._task
        if task.items or task.trees:
            self._done(task)
            task = self._task = Task(task.number + 1)
        task.request = request
        return task

    def take(self, line: bytes) -> None:
        weight = line_weight(line)
        task = self._task
        if task.items and task.weight + weight > self._documents:
            task = self._next(task.request)
        task.items.append(line)
        task.weight += weight

    def files(self, request: batch.Request) -> None:
        """What is taken next are lines of the plan of `request`."""
        if self._task.trees or self._task.request is not request:
            self._next(request)

    def tree(self, unit: Unit, alone: bool = False) -> None:
        """A partition, with those before it while they weigh little;
        `alone`, in a task of its own."""
        task = self._task
        if task.items or (task.trees and (alone or task.weight + unit.weight > self._entries)):
            task = self._next(None)
        task.trees.append((unit.tree, unit.output))
        task.weight += unit.weight

    def close(self) -> None:
        if self._task.items or self._task.trees:
            self._done(self._task)


def cut_tasks(lines: Sequence[bytes], documents: int) -> list[Task]:
    """The inputs of a finished walk, cut as TaskCutter cuts them."""
    tasks: list[Task] = []
    cutter = TaskCutter(documents, tasks.append)
    for line in lines:
        cutter.take(line)
    cutter.close()
    return tasks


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
    lines: bytes,
    part: str | None,
    staging: str | None,
    journal_part: str | None = None,
    journal_header: bytes = b"",
    trees: Sequence[tuple[str, str]] = (),
) -> Summary:
    """A worker's share: the items converted as owconv -r would, in the
    client's working directory, since the names in `request` and in the
    messages are as the client was given them (a worker runs one task at
    a time). With `part`, `request` writes into `staging`, whose outputs are
    gathered into the part file, then removed. With `journal_part`, the
    task's records, after `journal_header`, are made durable there before
    the task returns: the client may never get them. Back comes one
    Summary, which the client takes whole. With `trees`, each is walked
    here, into its output directory, and run in turn."""
    os.chdir(cwd)
    if trees:
        summary = walked_trees(request, trees)
    else:
        summary = planned_task(request, lines, part, staging)
    if journal_part is not None:
        write_durably(journal_part, lambda out: out.write(journal_header + summary.journal))
    return summary


def walked_trees(request: batch.Request, trees: Sequence[tuple[str, str]]) -> Summary:
    """Partitions walked and converted by the library, one call each: no
    line of any of their documents passes through Python."""
    messages: list[str] = []
    counts = {"converted": 0, "failed": 0, "skipped": 0}
    size = 0
    for tree, output in trees:
        said, tally, inputs = batch.run_tree(tree_request(request, tree, output))
        messages.append(said)
        for key, count in tally.items():
            counts[key] += count
        size += inputs
    return Summary("".join(messages), counts["converted"], counts["failed"], counts["skipped"],
                   b"", size)


def planned_task(request: batch.Request, lines: bytes, part: str | None,
                 staging: str | None) -> Summary:
    """A task of the client's plan's lines, converted."""
    items = lines.splitlines(keepends=True)
    if part is None:
        results = batch.run(request, items)
    else:
        results = _into_part(request, items, part, Path(staging))
    return packed(results, sum(map(line_size, items)))


def tree_request(request: batch.Request, tree: str, output: str) -> batch.Request:
    """The run's request for one partition: the directory as the root,
    its place in the output directory as the output."""
    return batch.Request((tree,), output + "/", request.settings, request.conversion)


@contextlib.contextmanager
def partition_walked(request: batch.Request, tree: str, output: str) -> Iterator[list[bytes]]:
    """The plan of one partition, which names its inputs. The plan makes
    the partition's output directory, which the whole walk makes only once
    it meets a file to do there: made for a partition without one, it
    goes again once the caller is done."""
    made = not os.path.lexists(output)
    walked = batch.plan(tree_request(request, tree, output))
    yield walked
    if made and not any(b'"done":false' in line for line in walked):
        with contextlib.suppress(OSError):
            os.rmdir(output)


def planned_items(task: Task, request: batch.Request) -> list[bytes]:
    """A task's inputs as lines of a plan: a partition's walked here, for
    a task that did not come back, to say what became of each."""
    if not task.trees:
        return task.items
    lines: list[bytes] = []
    for tree, output in task.trees:
        # Refused, the partition has nothing to name.
        with contextlib.suppress(batch.Refused), partition_walked(request, tree, output) as walked:
            lines += walked
    return lines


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

    def append(self, lines: bytes, part: str | None) -> None:
        """A task's records; then its journal part, which held them for
        fear that they would not come back, is removed."""
        if self._file is None:
            return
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

    def add(self, summary: Summary) -> None:
        """A task's counts, and the bytes of its inputs."""
        for key, count in summary.counts().items():
            self.counts[key] += count
        self.bytes += summary.size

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

    def add(self, summary: Summary) -> None:
        pass

    def update(self) -> None:
        pass

    def clear(self) -> None:
        pass


def settled(item: dict) -> dict:
    """An input the walk settled, as its task says it."""
    return {"messages": item["messages"], "tally": item["tally"], "journal": []}


def lost_task(task: Task, why: str, request: batch.Request) -> Summary:
    """What a task that failed on every attempt comes to: each input it
    held not converted, said by name; those the walk settled as planned."""
    reason = (why.strip().splitlines() or ["no reason given"])[0]
    results = []
    items = planned_items(task, request)
    for item in map(json.loads, items):
        if item["done"]:
            results.append(settled(item))
            continue
        said = f"owconv: {item['name']}: not converted: its task failed on every attempt"
        tally = {"converted": 0, "failed": 1, "skipped": 0}
        results.append({"messages": [f"{said} ({reason})\n"], "tally": tally, "journal": []})
    return packed(results, sum(map(line_size, items)))


def task_not_run(task: Task, request: batch.Request) -> Summary:
    """What a task that never came back comes to: what the walk settled;
    its other inputs are neither converted nor failed, but left to a
    rerun (which its journal part, if it ran, spares)."""
    items = planned_items(task, request)
    results = [settled(item) for item in map(json.loads, items) if item["done"]]
    return packed(results, 0)


class InWalkOrder:
    """The tasks' messages said in the walk's order, as far as it is
    complete, and the summary's counts."""

    def __init__(self, progress: Progress | _Quiet) -> None:
        self._progress = progress
        self._waiting: dict[int, list[dict]] = {}
        self._said = 0
        self.totals = {"converted": 0, "failed": 0, "skipped": 0}

    def add(self, number: int, summary: Summary) -> None:
        self._waiting[number] = summary
        while self._said in self._waiting:
            summary = self._waiting.pop(self._said)
            if summary.messages:
                self._progress.clear()
                sys.stderr.write(summary.messages)
            for key, count in summary.counts().items():
                self.totals[key] += count
            self._said += 1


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


def globs(request: batch.Request) -> tuple[list[str], list[str]]:
    """The request's --include and --exclude globs."""
    return tuple([value for name, value in request.settings if name == wanted]
                 for wanted in ("include", "exclude"))


def start(request: batch.Request) -> None:
    """What a batch does before its walk, checked and made as owconv -r
    makes it: every setting checked (Refused), the output directory made.
    The plan of a directory that holds nothing walks no further."""
    with tempfile.TemporaryDirectory(prefix="owconv-") as nothing:
        batch.plan(batch.Request((nothing,), request.output, request.settings, request.conversion))


def partitionable(options: argparse.Namespace) -> bool:
    """Whether the run can be listed in partitions at all: the journal is
    one walk's, a --jsonl part one task's inputs, and --follow's loops and
    standard input reach across the top."""
    return not (options.journal or options.jsonl or options.follow or "-" in options.sources)


class Walk:
    """The batch's walk on a thread of its own, cut into tasks as it goes,
    so that the cluster starts on the first while the walk goes on. With
    `hold`, the walk holds the journal (plan_held), whose descriptor is
    `held` once it is done; the tasks then come only as it ends. With
    `partitioned`, the top of each source is listed instead (partitions),
    each directory there a task's to walk."""

    def __init__(
        self, request: batch.Request, documents: int, hold: bool, partitioned: bool = False
    ) -> None:
        self.tasks: list[Task] = []  # all cut so far, in the walk's order
        self.held = -1
        self.done = False
        self._failure: BaseException | None = None
        self._cut: queue.SimpleQueue = queue.SimpleQueue()
        self._thread = threading.Thread(
            target=self._walk,
            args=(request, documents, hold, partitioned),
            name="owconv walk",
            daemon=True,
        )
        self._thread.start()

    def _walk(self, request: batch.Request, documents: int, hold: bool, partitioned: bool) -> None:
        cutter = TaskCutter(documents, self._take)
        try:
            units = None
            if partitioned:
                units = partitions(list(request.sources), request.output, *globs(request))
            if units is not None:
                start(request)
                trees = sum(unit.tree is not None for unit in units)
                for unit in units:
                    if unit.tree is not None:
                        trees -= 1
                        cutter.tree(unit, alone=trees < TAIL_PARTITIONS)
                        continue
                    files = batch.Request(tuple(unit.files), request.output, request.settings,
                                          request.conversion)
                    cutter.files(files)
                    batch.plan_into(files, cutter.take)
            elif hold:
                lines, self.held = batch.plan_held(request)
                for line in lines:
                    cutter.take(line)
            else:
                batch.plan_into(request, cutter.take)
            cutter.close()
        except BaseException as e:  # raised where the tasks are taken
            self._failure = e
        finally:
            self._cut.put(None)

    def _take(self, task: Task) -> None:
        self.tasks.append(task)
        self._cut.put(task)

    def next_tasks(self, timeout: float | None) -> list[Task]:
        """The tasks cut since last asked, waiting up to `timeout` (None:
        for as long as it takes) for the first; raises what stopped the
        walk (Refused) when it ends with it."""
        taken: list[Task] = []
        wait = not self.done
        while not self.done:
            try:
                task = self._cut.get(block=wait, timeout=timeout if wait else None)
            except queue.Empty:
                break
            wait = False
            if task is None:
                self.done = True
                self._thread.join()
                if self._failure is not None:
                    raise self._failure
            else:
                taken.append(task)
        return taken

    def finish(self) -> list[Task]:
        """The rest of the walk: the tasks cut since last asked."""
        taken: list[Task] = []
        while not self.done:
            taken += self.next_tasks(None)
        return taken


def with_results(client, finished: list) -> list:
    """Each of the `finished` futures with its result, fetched for all in
    one call (one at a time, each is a round trip through the scheduler,
    and those alone would cap the run); None for a result to be asked
    for on its own: a task that failed, or all of them when the one call
    fails."""
    done = [future for future in finished if future.status == "finished"]
    results: dict = {}
    if done:
        with contextlib.suppress(Exception):
            results = dict(zip(done, client.gather(done)))
    return [(future, results.get(future)) for future in finished]


def collect(
    walk: Walk,
    submit: Callable[[list[Task]], object],
    pending,
    client,
    futures: dict,
    journal: Journal,
    progress,
    report: InWalkOrder,
    request: batch.Request,
):
    """The walk's tasks handed to `submit` as they are cut, and each
    task's results as they come back (from `pending`, Dask's as_completed
    of `futures`), into the journal and the report; the numbers of the
    tasks that came back, and whether the scheduler was lost (else what
    did not come back was cancelled)."""
    came_back: set[int] = set()
    scheduler_lost = False
    while True:
        if not walk.done:
            # While results are due, a look at them every so often.
            tasks = walk.next_tasks(WALK_POLL_SECONDS if futures else None)
            if tasks:
                submit(tasks)
        if walk.done and not futures:
            break
        try:
            finished = pending.next_batch(block=walk.done)
        except StopIteration:
            continue
        except Exception:  # the client lost its scheduler as it waited
            return came_back, True
        for future, summary in with_results(client, finished):
            # Let go of each future once done with, so that the cluster
            # forgets it and never runs it again.
            task, journal_part = futures.pop(future)
            try:
                if summary is None:
                    summary = future.result()
            except Exception as e:
                if future.status != "error":
                    # Cancelled, or its result lost on the way: not come
                    # back, whatever it wrote.
                    lost = client.status != "running" or future.status != "cancelled"
                    scheduler_lost = scheduler_lost or lost
                    continue
                summary = lost_task(task, str(e) or type(e).__name__, request)
            else:
                journal.append(summary.journal, journal_part)
            came_back.add(task.number)
            progress.add(summary)
            report.add(task.number, summary)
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
    # A journal is held from its walk on, and its records appended only
    # once the walk has ended: the run then waits for the whole walk.
    walk = Walk(request, options.task_documents, hold=bool(options.journal),
                partitioned=partitionable(options))
    try:
        # The batch has started (or been refused) once the first tasks are
        # cut or the walk has ended.
        first = walk.next_tasks(None)
        if options.journal:
            first += walk.finish()
        journal = Journal(walk.held)
        try:
            return distribute(options, request, walk, first, journal)
        finally:
            journal.close()
    except batch.Refused as e:
        sys.stderr.write(e.said)
        if e.usage:
            print(USAGE_HINT, file=sys.stderr)
        return e.exit_status


def distribute(
    options: argparse.Namespace,
    request: batch.Request,
    walk: Walk,
    first: list[Task],
    journal: Journal,
) -> int:
    """The batch run on the cluster as the walk cuts its tasks, starting
    with `first`; the exit status."""
    import distributed

    progress = Progress() if options.progress else _Quiet()

    header = b""
    if options.journal:
        # As planning left it; it starts every task's journal part.
        with open(options.journal, "rb") as planned:
            header = planned.readline()

    client, cluster = connect(options)
    run = uuid.uuid4().hex
    cwd = os.getcwd()
    futures: dict = {}
    pending = distributed.as_completed()

    def submit(tasks: list[Task]) -> None:
        """Tasks handed to the cluster in one call, which costs Dask about
        what one task's would."""
        arguments = []
        for task in tasks:
            part = staging = journal_part = None
            task_request = task.request or request
            if options.jsonl:
                part = os.path.join(options.output, PART_NAME.format(task.number))
                staging = os.path.join(options.output, PART_STAGING.format(task.number))
                task_request = batch_request(options, staging)
            if options.journal:
                journal_part = f"{journal_parts(options.journal, run)}{task.number:05d}"
            arguments.append((cwd, task_request, task.lines(), part, staging, journal_part,
                              header, tuple(task.trees)))
        submitted = client.map(
            convert_task,
            *zip(*arguments),
            key=[f"owconv-{run}-{task.number:05d}" for task in tasks],
            retries=options.retries,
            pure=False,
        )
        for future, task, task_arguments in zip(submitted, tasks, arguments):
            futures[future] = (task, task_arguments[5])
        pending.update(submitted)

    report = InWalkOrder(progress)
    try:
        for start_tasks in (first[:START_TASKS], first[START_TASKS:]):
            if start_tasks:
                submit(start_tasks)
        came_back, scheduler_lost = collect(
            walk, submit, pending, client, futures, journal, progress, report, request
        )
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # What the walk had left to cut when the cluster was lost is not run.
    walk.finish()  # and counted among `missing` from walk.tasks
    tasks = walk.tasks
    missing = [task for task in tasks if task.number not in came_back]
    for task in missing:
        report.add(task.number, task_not_run(task, request))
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
    # Run as the module it is, not as __main__: what the tasks are made
    # of then travels by name, as the workers import it, not pickled by
    # value with every batch of tasks.
    from owconv import dask

    status = dask.main()
    # Everything is written and closed by now (the client, a local cluster,
    # the journal); what Dask's threads and handlers do at the
    # interpreter's exit takes about 0.2 s more and leaves nothing.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
