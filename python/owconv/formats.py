"""The output formats and the encodings, as libvwhost's tables list them:
the package restates none of them."""

from __future__ import annotations

import ctypes
import functools
from dataclasses import dataclass

from . import _lib


@dataclass(frozen=True)
class Format:
    """One output format: its name, the other names it goes by, the
    extensions of its outputs (the first is its own), its content type,
    whether its output can be used as it comes, whether it is a ZIP
    package (bytes, not text), and whether this build makes it."""

    name: str
    aliases: tuple[str, ...]
    extensions: tuple[str, ...]
    content_type: str
    streams: bool
    package: bool
    available: bool


def _strings(array: ctypes.Array) -> tuple[str, ...]:
    words = []
    i = 0
    while array[i] is not None:
        words.append(array[i].decode())
        i += 1
    return tuple(words)


@functools.cache
def formats() -> tuple[Format, ...]:
    """Every format the library knows, in its order."""
    lib = _lib.library()
    found = []
    i = 0
    while info := lib.vwhost_format(i):
        row = info.contents
        found.append(Format(row.name.decode(), _strings(row.aliases), _strings(row.extensions),
                            row.content_type.decode(), bool(row.streams), bool(row.package),
                            bool(row.available)))  # fmt: skip
        i += 1
    return tuple(found)


@functools.cache
def encodings() -> tuple[str, ...]:
    """The names of the encodings a document's 8-bit characters may be in,
    the default first."""
    lib = _lib.library()
    names = []
    while name := lib.vwhost_encoding(len(names)):
        names.append(name.decode())
    return tuple(names)


def format_named(name: str) -> Format | None:
    """The format `name` (or an alias of it) names, in any case."""
    # In ASCII, as the library folds case.
    wanted = name.encode("utf-8", "replace").lower().decode("utf-8", "replace")
    for f in formats():
        if wanted == f.name or wanted in f.aliases:
            return f
    return None
