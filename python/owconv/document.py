"""A document read paragraph by paragraph, without holding the whole: the
library decodes as far as the next paragraph each time one is asked for."""

from __future__ import annotations

import ctypes
import operator
import struct
import sys
import threading
from dataclasses import dataclass
from itertools import accumulate, chain, count, repeat
from typing import TYPE_CHECKING, Any, Iterator, Optional, cast

from . import _lib
from ._handles import Filter, Options, Source, SourceHandle, closed_error, filter_argument


class _Record(tuple[Any, ...]):
    """An immutable record made at the cost of one tuple, the fast way to
    hand out a million of them: its fields are properties over the tuple,
    and it equals, hashes and shows itself by those fields, as a frozen
    dataclass would, never as the tuple it is made of."""

    __slots__ = ()
    _fields: tuple[str, ...] = ()

    def _values(self) -> tuple[object, ...]:
        return tuple(getattr(self, name) for name in self._fields)

    # Not NotImplemented for another type: the tuple's own comparison
    # would be tried next, and find a record equal to its bare tuple.
    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return False
        return bool(self._values() == other._values())  # type: ignore[attr-defined]

    def __ne__(self, other: object) -> bool:
        return not self.__eq__(other)

    def __hash__(self) -> int:
        return hash(self._values())

    def __repr__(self) -> str:
        shown = ", ".join(f"{name}={getattr(self, name)!r}" for name in self._fields)
        return f"{type(self).__name__}({shown})"


def _field(index: int) -> property:
    return property(operator.itemgetter(index))


class Run(_Record):
    """A piece of a paragraph: characters in one style ("text"), a tab
    ("tab", `cells` wide where it stands) or a special character
    ("special", `code`). `attributes` are the filter's attribute numbers
    that are on (2 bold, 4 italic, 10 struck through, 11 underlined)."""

    __slots__ = ()
    _fields = ("kind", "text", "attributes", "font", "height", "cells", "code")
    if TYPE_CHECKING:
        kind: str
        text: str
        attributes: frozenset[int]
        font: int
        height: int  # half points
        cells: int
        code: int
    else:
        # The text last: a run is its style's record, shared by every run
        # in that style, with the text added on.
        kind, attributes, font, height, cells, code, text = map(_field, range(7))

    def __new__(cls, kind: str, text: str, attributes: frozenset[int], font: int, height: int,
                cells: int = 0, code: int = 0) -> Run:  # fmt: skip
        return tuple.__new__(cls, (kind, frozenset(attributes), font, height, cells, code, text))

    def __reduce__(self) -> tuple[type[Run], tuple[object, ...]]:
        return Run, self._values()


@dataclass(frozen=True)
class Resume:
    """A place decoding can resume at: pass `record` as from_record."""

    offset: int
    record: str


class Paragraph(_Record):
    """One paragraph, as the JSON view shows it. `resume` is None inside
    the marked region, where the filter cannot stop; `complete` is False
    for one the file's early end cut; `truncated` for one longer than the
    library hands out (16 MiB of text or 65536 runs). Its runs, tab stops
    and resume place are made when asked for: most readers of a long
    document look at few of them."""

    __slots__ = ()
    _fields = ("number", "text", "runs", "tab_stops", "start_column", "spacing",
               "hanging_indent", "property12", "in_region", "complete", "truncated", "resume")  # fmt: skip
    if TYPE_CHECKING:
        number: int  # from 1, as owconv --index counts
        text: str  # tabs as \t
        start_column: int
        spacing: int  # twips
        hanging_indent: int  # twips, 0 for none
        property12: int
        in_region: bool
        complete: bool
        truncated: bool
    else:
        # The fields _SHOWN reads from the library's record (its run count
        # at 1), then the text, the call's _Chunk and the paragraph's place
        # in it.
        number = _field(0)
        (start_column, spacing, hanging_indent, property12, in_region, complete, truncated,
         text) = map(_field, range(2, 10))  # fmt: skip

    @property
    def runs(self) -> tuple[Run, ...]:
        chunk: _Chunk = self[10]
        index: int = self[11]
        return (chunk.runs or chunk.make_runs())[index]

    def _places(self) -> tuple[Any, ...]:
        # What few readers ask for, read from the record when they do.
        return _PLACES.unpack_from(self[10].records, self[11] * _PLACES.size)

    @property
    def tab_stops(self) -> tuple[int, ...]:
        """Twips, in force."""
        at, count, *_ = self._places()
        chunk = self[10]
        at -= chunk.stops_at
        return tuple(chunk.stops[at : at + count * 4].cast("I")) if count else ()

    @property
    def resume(self) -> Optional[Resume]:
        *_, has_resume, offset, record = self._places()
        if not has_resume:
            return None
        return Resume(offset, record.split(b"\0", 1)[0].decode("ascii"))


_KINDS = {_lib.RUN_TEXT: "text", _lib.RUN_TAB: "tab", _lib.RUN_SPECIAL: "special"}


def _struct_of(structure: type[ctypes.Structure], *names: str,
               flags: tuple[str, ...] = ()) -> struct.Struct:  # fmt: skip
    # Reads an array of `structure` as ctypes lays it out (the layout the
    # tests check against the header's): the fields named, in the
    # structure's order, the rest skipped; the int fields named in
    # `flags`, which the library sets to 0 or 1, as bools, from the byte
    # that holds the 1. Every field a number not read is one not made.
    codes = {1: "B", 2: "H", 4: "I", 8: "Q"}
    layout, at = "=", 0
    for name, kind, *_ in structure._fields_:
        if name not in names:
            continue
        field = getattr(structure, name)
        layout += f"{field.offset - at}x"
        if name in flags:
            pad = f"{field.size - 1}x"
            layout += "?" + pad if sys.byteorder == "little" else pad + "?"
        else:
            array = issubclass(kind, ctypes.Array)
            layout += f"{field.size}s" if array else codes[field.size]
        at = field.offset + field.size
    layout += f"{ctypes.sizeof(structure) - at}x"
    return struct.Struct(layout)


def _column(structure: type[ctypes.Structure], name: str) -> tuple[str, int, int]:
    # One size_t field of an array of `structure`, as a memoryview's
    # format, first index and step over the array's bytes.
    field = getattr(structure, name)
    size = ctypes.sizeof(structure)
    assert field.size == 8 and field.offset % 8 == 0 and size % 8 == 0
    return "Q", field.offset // 8, size // 8


_BOOLS = ("in_region", "complete", "truncated", "has_resume")
_SHOWN = _struct_of(_lib.ParagraphStruct, "number", "run_count", "start_column", "spacing",
                    "hanging_indent", "property12", "in_region", "complete", "truncated",
                    flags=_BOOLS)  # fmt: skip
_PLACES = _struct_of(_lib.ParagraphStruct, "tab_stops", "tab_stop_count", "has_resume",
                     "resume_offset", "resume_record", flags=_BOOLS)  # fmt: skip
_RUN_COUNTS = _column(_lib.ParagraphStruct, "run_count")
_STYLE = _struct_of(_lib.RunStruct, "kind", "attributes", "font", "height", "cells", "code")
_RUN_SIZES = _column(_lib.RunStruct, "text_size")
_RUN_SIZE = ctypes.sizeof(_lib.RunStruct)

_known_attributes: dict[int, frozenset[int]] = {}


def _attributes(bits: int) -> frozenset[int]:
    # Documents use a handful of attribute sets, made once each; past a
    # few thousand, ones no longer kept.
    known = _known_attributes.get(bits)
    if known is None:
        known = frozenset(n for n in range(32) if bits & (1 << n))
        if len(_known_attributes) < 4096:
            _known_attributes[bits] = known
    return known


class _Styles(dict[tuple[int, ...], tuple[Any, ...]]):
    """A run's record but its text, by its kind, attributes, font, height,
    cells and code as the library gives them: a document's runs come in
    few styles, each made once, and found again without a Python call."""

    def __missing__(self, key: tuple[int, ...]) -> tuple[Any, ...]:
        kind, bits, font, height, cells, code = key
        style = (_KINDS.get(kind, "special"), _attributes(bits), font, height, cells, code)
        if len(self) < 4096:
            self[key] = style
        return style


_styles = _Styles()
# Makes records from tuples, called by map() with no Python call each:
# tuple.__new__(Run, fields) makes a Run at the cost of two tuples.
_new: Any = tuple.__new__


def _column_of(data: bytes, column: tuple[str, int, int]) -> list[int]:
    kind, first, step = column
    return memoryview(data).cast(kind)[first::step].tolist()


def _cuts(sizes: list[int]) -> Iterator[slice]:
    # Consecutive pieces of these sizes, from 0.
    ends = list(accumulate(sizes))
    return map(slice, chain((0,), ends), ends)


class _Chunk:
    """What one call into the library filled, shared by the paragraphs it
    made. Their runs are made for all of them at once, the first time one
    is asked for, in loops that run in C (maps over the records, no
    Python statement a run), as the paragraphs were."""

    __slots__ = ("records", "texts", "text", "raw", "run_bytes", "stops", "stops_at", "runs")

    def __init__(self, records: bytes, texts: list[str], text: str, raw: bytes, runs: bytes,
                 stops: bytes, stops_at: int) -> None:  # fmt: skip
        self.records, self.texts, self.text, self.raw = records, texts, text, raw
        self.run_bytes, self.stops, self.stops_at = runs, memoryview(stops), stops_at
        self.runs: Optional[list[tuple[Run, ...]]] = None

    def __reduce__(self) -> tuple[type[_Chunk], tuple[object, ...]]:
        # A pickled paragraph takes its call's bytes along; the runs are
        # made again when asked for.
        return _Chunk, (self.records, self.texts, self.text, self.raw, self.run_bytes,
                        bytes(self.stops), self.stops_at)  # fmt: skip

    def make_runs(self) -> list[tuple[Run, ...]]:
        counts = _column_of(self.records, _RUN_COUNTS)
        one_each = counts.count(1) == len(counts)
        # A paragraph's runs are its text, each starting where the one
        # before it ends; paragraphs in one style (one run each) are
        # common enough to be had as they are.
        if one_each:
            texts: Iterator[str] = iter(self.texts)
        else:
            # The runs' texts one after another, the paragraphs' ends
            # taken out. Where each byte decoded as one character (ASCII),
            # the decoded text is cut; other text is decoded run by run.
            cuts = _cuts(_column_of(self.run_bytes, _RUN_SIZES))
            if len(self.text) == len(self.raw):
                texts = map("".join(self.texts).__getitem__, cuts)
            else:
                texts = map(bytes.decode, map(self.raw.replace(b"\0", b"").__getitem__, cuts),
                            repeat("utf-8"), repeat("replace"))  # fmt: skip
        styles = map(_styles.__getitem__, _STYLE.iter_unpack(self.run_bytes))
        made = map(_new, repeat(Run), map(operator.add, styles, zip(texts)))
        if one_each:
            self.runs = cast(list[tuple[Run, ...]], list(zip(made)))
        else:
            runs = tuple(made)
            self.runs = cast(list[tuple[Run, ...]], list(map(runs.__getitem__, _cuts(counts))))
        return self.runs


# How much the library fills per call: paragraphs grow from the first
# few, so that a reader who wants only those decodes little more, to
# many, for one call each that many; text and runs in fixed room that a
# longer paragraph grows for its own call only.
_FIRST_PARAGRAPHS = 4
_MOST_PARAGRAPHS = 512
_TEXT_ROOM = 256 << 10
_RUN_ROOM = 8192
_TAB_STOP_ROOM = 8192


class _Room:
    """The buffers the library fills, the document's own."""

    def __init__(self, runs: int = _RUN_ROOM, text: int = _TEXT_ROOM,
                 tab_stops: int = _TAB_STOP_ROOM) -> None:  # fmt: skip
        self.paragraphs = (_lib.ParagraphStruct * _MOST_PARAGRAPHS)()
        self.runs = (_lib.RunStruct * max(runs, 1))()
        self.text = ctypes.create_string_buffer(max(text, 1))
        self.tab_stops = (ctypes.c_uint32 * max(tab_stops, 1))()
        self.record = _lib.ParagraphsStruct()
        self.grown = (runs, text, tab_stops) != (_RUN_ROOM, _TEXT_ROOM, _TAB_STOP_ROOM)
        r = self.record
        r.paragraphs, r.paragraph_room = ctypes.addressof(self.paragraphs), _FIRST_PARAGRAPHS
        r.runs, r.run_room = ctypes.addressof(self.runs), len(self.runs)
        r.text, r.text_room = ctypes.addressof(self.text), len(self.text)
        r.tab_stops, r.tab_stop_room = ctypes.addressof(self.tab_stops), len(self.tab_stops)

    def taken(self) -> tuple[bytes, bytes, bytes, bytes]:
        """What the last call filled, copied out of the buffers: the
        paragraphs' records, text, runs and tab stops."""
        r = self.record
        return (ctypes.string_at(r.paragraphs, r.paragraph_count * _SHOWN.size),
                ctypes.string_at(r.text, r.text_size),
                ctypes.string_at(r.runs, r.run_count * _RUN_SIZE),
                ctypes.string_at(r.tab_stops, r.tab_stop_count * 4))  # fmt: skip

    def paragraphs_of(self, taken: tuple[bytes, bytes, bytes, bytes]) -> list[Paragraph]:
        """What taken() copied, as paragraphs: made for all of them at
        once, in maps that run in C, as their runs are."""
        records, raw, runs, stops = taken
        text = raw.decode("utf-8", "replace")
        # Each paragraph's text ends in a NUL and holds none: the call's
        # text cut at them is every paragraph's, in the paragraphs' order.
        texts = text.split("\0")[:-1]
        shown = _SHOWN.iter_unpack(records)
        chunk = _Chunk(records, texts, text, raw, runs, stops, self.record.tab_stops)
        extras = zip(texts, repeat(chunk), count())
        return list(map(_new, repeat(Paragraph), map(operator.add, shown, extras)))


class Document:
    """An open document: iterate over it for its paragraphs, once. After
    the last, `complete` says whether the filter reached the document's
    end, and `ends_at` where the file ended when it did not; both are None
    until then. An early end is not an exception here: the paragraphs
    before it have been had. Other failures raise from the iteration.

    The document keeps its filter loaded: closing the Filter while the
    document is open does not stop it. Once the document is closed,
    iterating it raises ValueError, as a closed file does. One thread
    reads it at a time; a close from another waits for the paragraph being
    read."""

    def __init__(
        self,
        source: Source,
        encoding: str = "CP437",
        from_record: str | None = None,
        force: bool = False,
        filter: Filter | None = None,
    ) -> None:
        self._lock = threading.Lock()
        self._handle = None
        self._handed: list[list[Paragraph]] = []
        self._filter = filter_argument(filter)
        self._lib = _lib.library()
        self._options = Options(encoding=encoding, from_record=from_record, force=force)
        self._source = SourceHandle(source)
        result = _lib.Result()
        with self._filter._call() as filter_handle:
            self._handle = self._lib.vwhost_document_open(
                filter_handle, self._source.handle, self._options.handle, result
            )
        if not self._handle:
            raise self._source.error(result)
        self.complete: bool | None = None
        self.ends_at: int | None = None

    @property
    def closed(self) -> bool:
        return not getattr(self, "_handle", None)

    def __iter__(self) -> Iterator[Paragraph]:
        if self.closed:
            raise closed_error("document")
        # Each call's paragraphs are handed on by C's iterators; closing
        # the document empties the list being handed, so that the next
        # paragraph asked for raises, as it would from a closed file.
        return chain.from_iterable(self._calls())

    def _calls(self) -> Iterator[list[Paragraph]]:
        result = _lib.Result()
        room = _Room()
        handing = len(self._handed)
        self._handed.append([])
        while True:
            # The buffers are the document's: copied out under the lock,
            # they are made into paragraphs outside it.
            with self._lock:
                if self.closed:
                    raise closed_error("document")
                status = self._lib.vwhost_document_read(self._handle, room.record, result)
                if status == _lib.BAD_ARGUMENT and room.record.text_needed:
                    room = self._grown(room)
                    continue
                filled = status == _lib.OK and room.record.paragraph_count > 0
                taken = room.taken() if filled else None
            if taken is None:
                break
            paragraphs = room.paragraphs_of(taken)
            if room.grown:
                room = _Room()  # a long paragraph's room goes with it
            else:
                room.record.paragraph_room = min(room.record.paragraph_room * 2, _MOST_PARAGRAPHS)
            with self._lock:
                if self.closed:
                    raise closed_error("document")
                self._handed[handing] = paragraphs
            yield paragraphs
        if self._source.failure:
            raise self._source.failure[0]
        if result.status == _lib.OK:
            self.complete = True
        elif result.status == _lib.ENDED_EARLY:
            self.complete, self.ends_at = False, result.offset
        else:
            raise self._source.error(result)

    @staticmethod
    def _grown(room: _Room) -> _Room:
        # The next paragraph alone outgrows the room: room for it, read in
        # a call of its own.
        needed = room.record
        grown = _Room(max(needed.runs_needed, _RUN_ROOM), max(needed.text_needed, _TEXT_ROOM),
                      max(needed.tab_stops_needed, _TAB_STOP_ROOM))  # fmt: skip
        grown.record.paragraph_room = 1
        return grown

    def close(self) -> None:
        """Releases the document; iterating it then raises ValueError."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._handle:
                self._lib.vwhost_document_close(self._handle)
                self._handle = None
                self._source.close()
                for paragraphs in self._handed:
                    paragraphs.clear()

    def __enter__(self) -> Document:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()
