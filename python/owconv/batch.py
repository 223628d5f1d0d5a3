"""owconv -r in pieces: the walk on one machine, the conversions of its
inputs on any, through libvwhost's vwhost_batch_plan and
vwhost_batch_run, which are owconv's own walk, naming and journal. A
batch is asked for with a Request, which each call turns into the
library's batch and options handles, so that it travels to other
machines as plain values. The lines the calls pass are JSON objects,
kept as bytes where they are only handed on."""

from __future__ import annotations

import contextlib
import ctypes
import json
import os
import sys
from dataclasses import dataclass
from typing import Callable, Iterator, Sequence

from . import _lib
from ._handles import Filter, check, default_filter
from .errors import InvalidArgumentError


@dataclass(frozen=True)
class Request:
    """A batch over trees, as `owconv SETTINGS -o OUTPUT/ SOURCES...` asks
    for it: its own settings by the names of owconv's flags ("recursive",
    "journal", "max-output", ...; a flag's value None), and the
    conversion's by the fields vwhost_options_set_text takes ("format",
    "encoding", "layout": "1", "font": "N=NAME", ...). Each value is
    checked by the library's parser for it, when a call makes the
    handles."""

    sources: tuple[str, ...]
    output: str
    settings: tuple[tuple[str, str | None], ...] = (("recursive", None),)
    conversion: tuple[tuple[str, str], ...] = ()


def _refused(result: _lib.Result) -> "Refused":
    """A setting the library refused, said as owconv says wrong usage."""
    why = result.message.decode("utf-8", "replace")
    return Refused(f"owconv: {why}\n", 2, True, result.status)


@contextlib.contextmanager
def _handles(request: Request) -> Iterator[tuple[int, int]]:
    """The library's batch and options handles for `request`, freed after.
    Raises Refused for a setting it refuses."""
    lib = _lib.library()
    result = _lib.Result()
    batch = lib.vwhost_batch_new()
    options = lib.vwhost_options_new()
    try:
        if not batch or not options:
            raise MemoryError("cannot allocate a batch")
        for source in request.sources:
            check(lib.vwhost_batch_add_source(batch, os.fsencode(source), result), result)
        check(lib.vwhost_batch_set_output(batch, os.fsencode(request.output), result), result)
        for name, value in request.settings:
            text = None if value is None else os.fsencode(value)
            if lib.vwhost_batch_set(batch, name.encode(), text, result) != _lib.OK:
                raise _refused(result)
        for field, value in request.conversion:
            data = value.encode()
            status = lib.vwhost_options_set_text(options, field.encode(), data, len(data), result)
            if status != _lib.OK:
                raise _refused(result)
        yield batch, options
    finally:
        lib.vwhost_options_free(options)
        lib.vwhost_batch_free(batch)


class Refused(InvalidArgumentError):
    """A batch that cannot start or go on: `said`, what owconv says for it,
    whole (the message is cut short); `exit_status`, what owconv would end
    with; `usage`, whether it is wrong usage (owconv then points at
    --help)."""

    def __init__(self, said: str, exit_status: int, usage: bool, status: int) -> None:
        super().__init__(said.rstrip("\n"), status)
        self.said = said
        self.exit_status = exit_status
        self.usage = usage


def _check(status: int, result: _lib.Result, lines: list[bytes]) -> None:
    """Raises Refused with the refusal's own last line, if it wrote one."""
    if status != _lib.OK and lines:
        try:
            last = json.loads(lines[-1])
        except ValueError:
            last = None
        if isinstance(last, dict) and "error" in last:
            raise Refused(last["error"], last["status"], last["usage"], status)
    check(status, result)


class _Lines:
    """Collects what the library writes, a line per call; or hands each to
    `take` as it comes, keeping only the last (a refusal's)."""

    def __init__(self, take: Callable[[bytes], object] | None = None) -> None:
        self.lines: list[bytes] = []
        self._take = take
        self.callback = _lib.WRITE_FN(self._write)

    def _write(self, _opaque: int, data: int, size: int) -> int:
        line = ctypes.string_at(data, size)
        if self._take is None:
            self.lines.append(line)
        else:
            self.lines[:] = [line]
            self._take(line)
        return 0


def plan(request: Request, warn: Callable[[str], object] | None = None) -> list[bytes]:
    """The inputs of the batch, one line each in walk order, after making
    the output directory and starting the journal. What owconv would warn
    of as it starts (journal records or parts it dropped or left alone)
    goes to `warn` (standard error's write without one), a diagnostic line
    each. Raises Refused."""
    return _plan(request, None, warn)


def plan_held(
    request: Request, warn: Callable[[str], object] | None = None
) -> tuple[list[bytes], int]:
    """plan, and the journal held for the caller's run: a descriptor of it,
    open for appending, that holds its lock (one run per journal) until
    it is closed; -1 without --journal. Raises Refused."""
    journal = ctypes.c_int(-1)
    return _plan(request, journal, warn), journal.value


def plan_into(
    request: Request, take: Callable[[bytes], object], warn: Callable[[str], object] | None = None
) -> None:
    """plan, each input's line handed to `take` as the walk meets it, so
    that the caller can start on the first ones while the walk goes on.
    Raises Refused (before any line, as the batch cannot start; or after
    some, as the walk failed)."""
    _plan(request, None, warn, take)


def _plan(
    request: Request,
    journal: ctypes.c_int | None,
    warn: Callable[[str], object] | None,
    take: Callable[[bytes], object] | None = None,
) -> list[bytes]:
    lib = _lib.library()
    inputs: list[bytes] = []

    def sort(line: bytes) -> None:
        if line.startswith(b'{"warning":'):  # an input's line has other keys
            (warn or sys.stderr.write)(json.loads(line)["warning"])
        elif not line.startswith(b'{"error":'):
            (take or inputs.append)(line)

    lines = _Lines(sort)
    result = _lib.Result()
    held = None if journal is None else ctypes.byref(journal)
    with _handles(request) as (batch, options):
        status = lib.vwhost_batch_plan(
            batch, options, held, lines.callback, None, ctypes.byref(result)
        )
    _check(status, result, lines.lines)
    return inputs


def finish(request: Request) -> None:
    """Removes what lost attempts left in the batch's output directory;
    for when every item has run and nothing writes there."""
    lib = _lib.library()
    result = _lib.Result()
    with _handles(request) as (batch, _options):
        check(lib.vwhost_batch_finish(batch, ctypes.byref(result)), result)


def archive_size(line: bytes) -> int | None:
    """The size of the archive a line of plan stands for; None for a file."""
    item = json.loads(line)
    return int(item["size"]) if item["archive"] else None


def run(request: Request, items: Sequence[bytes], filter: Filter | None = None) -> list[dict]:
    """Converts `items` (lines of plan) as owconv would; for each,
    {"messages": [...], "tally": {...}, "journal": [...]}."""
    lib = _lib.library()
    lines = _Lines()
    result = _lib.Result()
    data = b"".join(items)
    handle = (filter or default_filter()).handle
    with _handles(request) as (batch, options):
        status = lib.vwhost_batch_run(
            handle, batch, options, data, len(data), lines.callback, None, ctypes.byref(result)
        )
    _check(status, result, lines.lines)
    return [json.loads(line) for line in lines.lines]


def run_tree(request: Request, filter: Filter | None = None) -> tuple[str, dict, int]:
    """Walks and converts `request`'s sources in one call, as a piece of
    a batch that is a directory walked whole where it is converted: every
    input's messages in the walk's order, as one string; the tally; the
    inputs' bytes. Raises Refused, also for a request with a journal
    (plan and run those)."""
    lib = _lib.library()
    lines = _Lines()
    result = _lib.Result()
    counts = _lib.BatchCounts()
    handle = (filter or default_filter()).handle
    with _handles(request) as (batch, options):
        status = lib.vwhost_batch_run_tree(
            handle, batch, options, ctypes.byref(counts), lines.callback, None,
            ctypes.byref(result)
        )
    _check(status, result, lines.lines)
    tally = {"converted": counts.converted, "failed": counts.failed, "skipped": counts.skipped}
    return b"".join(lines.lines).decode("utf-8", "replace"), tally, counts.bytes


def _counts(counts: dict, size: int = 0) -> _lib.BatchCounts:
    return _lib.BatchCounts(counts["converted"], counts["failed"], counts["skipped"], size)


def _line(write: Callable[[ctypes.Array], int]) -> str:
    line = ctypes.create_string_buffer(256)
    needed = write(line)
    if needed >= len(line):
        line = ctypes.create_string_buffer(needed + 1)
        write(line)
    return line.value.decode()


def progress_line(counts: dict, size: int, seconds: float) -> str:
    """owconv's --progress line for `counts` ({"converted", "failed",
    "skipped"}) and `size` bytes of inputs after `seconds`."""
    c = _counts(counts, size)
    lib = _lib.library()
    return _line(
        lambda line: lib.vwhost_batch_progress_line(ctypes.byref(c), seconds, line, len(line))
    )


def summary_line(counts: dict) -> str:
    """owconv's summary of a batch over trees, without its newline."""
    c = _counts(counts)
    lib = _lib.library()
    return _line(lambda line: lib.vwhost_batch_summary_line(ctypes.byref(c), line, len(line)))
