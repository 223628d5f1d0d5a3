"""owconv -r in pieces: the walk on one machine, the conversions of its
inputs on any, through libvwhost's vwhost_batch_plan and
vwhost_batch_run, which are owconv's own walk, naming and journal. The
lines they pass are JSON objects, kept as bytes where they are only
handed on."""

from __future__ import annotations

import ctypes
import json
import os
import sys
from typing import Callable, Sequence

from . import _lib
from ._handles import Filter, check, default_filter
from .errors import InvalidArgumentError


def _argv(args: Sequence[str]) -> ctypes.Array:
    words = [os.fsencode(a) for a in args]
    return (ctypes.c_char_p * len(words))(*words)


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
    """Collects what the library writes, a line per call."""

    def __init__(self) -> None:
        self.lines: list[bytes] = []
        self.callback = _lib.WRITE_FN(self._write)

    def _write(self, _opaque: int, data: int, size: int) -> int:
        self.lines.append(ctypes.string_at(data, size))
        return 0


def plan(args: Sequence[str], warn: Callable[[str], object] | None = None) -> list[bytes]:
    """The inputs of `owconv ARGS` (a tree batch: -r ... -o DIR/), one line
    each in walk order, after making the output directory and starting the
    journal. What owconv would warn of as it starts (journal records or
    parts it dropped or left alone) goes to `warn` (standard error's write
    without one), a diagnostic line each. Raises Refused."""
    return _plan(args, None, warn)


def plan_held(
    args: Sequence[str], warn: Callable[[str], object] | None = None
) -> tuple[list[bytes], int]:
    """plan, and the journal held for the caller's run: a descriptor of it,
    open for appending, that holds its lock (one run per journal) until
    it is closed; -1 without --journal. Raises Refused."""
    journal = ctypes.c_int(-1)
    return _plan(args, journal, warn), journal.value


def _plan(
    args: Sequence[str], journal: ctypes.c_int | None, warn: Callable[[str], object] | None
) -> list[bytes]:
    lib = _lib.library()
    lines = _Lines()
    result = _lib.Result()
    argv = _argv(args)
    held = None if journal is None else ctypes.byref(journal)
    status = lib.vwhost_batch_plan_held(
        len(args), argv, held, lines.callback, None, ctypes.byref(result)
    )
    _check(status, result, lines.lines)
    inputs = []
    for line in lines.lines:
        if line.startswith(b'{"warning":'):  # an input's line has other keys
            (warn or sys.stderr.write)(json.loads(line)["warning"])
        else:
            inputs.append(line)
    return inputs


def finish(args: Sequence[str]) -> None:
    """Removes what lost attempts left in the output directory of `owconv
    ARGS`; for when every item has run and nothing writes there."""
    lib = _lib.library()
    result = _lib.Result()
    check(lib.vwhost_batch_finish(len(args), _argv(args), ctypes.byref(result)), result)


def archive_size(line: bytes) -> int | None:
    """The size of the archive a line of plan stands for; None for a file."""
    item = json.loads(line)
    return int(item["size"]) if item["archive"] else None


def run(args: Sequence[str], items: Sequence[bytes], filter: Filter | None = None) -> list[dict]:
    """Converts `items` (lines of plan) as `owconv ARGS` would; for each,
    {"messages": [...], "tally": {...}, "journal": [...]}."""
    lib = _lib.library()
    lines = _Lines()
    result = _lib.Result()
    argv = _argv(args)
    data = b"".join(items)
    handle = (filter or default_filter()).handle
    status = lib.vwhost_batch_run(
        handle, len(args), argv, data, len(data), lines.callback, None, ctypes.byref(result)
    )
    _check(status, result, lines.lines)
    return [json.loads(line) for line in lines.lines]
