"""A document read paragraph by paragraph, without holding the whole: the
library decodes as far as the next paragraph each time one is asked for."""

from __future__ import annotations

import ctypes
import operator
import struct
import threading
from dataclasses import dataclass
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
        kind, text, attributes, font, height, cells, code = map(_field, range(7))

    def __new__(cls, kind: str, text: str, attributes: frozenset[int], font: int, height: int,
                cells: int = 0, code: int = 0) -> Run:  # fmt: skip
        return tuple.__new__(cls, (kind, text, frozenset(attributes), font, height, cells, code))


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
    and resume place are made when first asked for: most readers of a
    long document look at few of them."""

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
        (number, text, start_column, spacing, hanging_indent, property12, in_region, complete,
         truncated) = map(_field, range(9))  # fmt: skip
    # 9: its UTF-8 bytes; 10: its runs' records; 11: its tab stops' bytes;
    # 12: (offset, record bytes) or None; 13: what 10 to 12 became, once asked.

    @property
    def runs(self) -> tuple[Run, ...]:
        made = self[13]
        if made[0] is None:
            raw = self[9]
            made[0] = tuple(
                tuple.__new__(Run, (_KINDS.get(kind, "special"),
                                    raw[at : at + size].decode("utf-8", "replace"),
                                    _attributes(bits), font, height, cells, code))  # fmt: skip
                for kind, bits, font, height, at, size, cells, code in _RUN.iter_unpack(self[10])
            )
        return cast(tuple[Run, ...], made[0])

    @property
    def tab_stops(self) -> tuple[int, ...]:
        """Twips, in force."""
        made = self[13]
        if made[1] is None:
            made[1] = tuple(memoryview(self[11]).cast("I"))
        return cast(tuple[int, ...], made[1])

    @property
    def resume(self) -> Optional[Resume]:
        made = self[13]
        if made[2] is None and self[12] is not None:
            offset, record = self[12]
            made[2] = Resume(offset, record.split(b"\0", 1)[0].decode("ascii"))
        return cast(Optional[Resume], made[2])


_KINDS = {_lib.RUN_TEXT: "text", _lib.RUN_TAB: "tab", _lib.RUN_SPECIAL: "special"}


def _struct_of(structure: type[ctypes.Structure]) -> struct.Struct:
    # Reads an array of `structure` as ctypes lays it out (the layout the
    # tests check against the header's), fields in order, padding skipped.
    codes = {1: "B", 2: "H", 4: "I", 8: "Q"}
    layout, at = "=", 0
    for name, kind, *_ in structure._fields_:
        field = getattr(structure, name)
        layout += f"{field.offset - at}x"
        array = issubclass(kind, ctypes.Array)
        layout += f"{field.size}s" if array else codes[field.size]
        at = field.offset + field.size
    layout += f"{ctypes.sizeof(structure) - at}x"
    return struct.Struct(layout)


_RUN = _struct_of(_lib.RunStruct)
_PARAGRAPH = _struct_of(_lib.ParagraphStruct)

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


# How much the library fills per call: paragraphs grow from the first
# few, so that a reader who wants only those decodes little more, to
# many, for one call each that many; text and runs in fixed room that a
# longer paragraph grows for its own call only.
_FIRST_PARAGRAPHS = 4
_MOST_PARAGRAPHS = 512
_TEXT_ROOM = 256 << 10
_RUN_ROOM = 8192
_TAB_STOP_ROOM = 8192


# A call's paragraphs' records, text, runs and tab stops, as bytes.
_Taken = tuple[list[tuple[Any, ...]], bytes, bytes, bytes]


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

    def taken(self) -> _Taken:
        """What the last call filled, copied out of the buffers."""
        r = self.record
        rows = _PARAGRAPH.iter_unpack(
            ctypes.string_at(r.paragraphs, r.paragraph_count * _PARAGRAPH.size)
        )
        return (list(rows), ctypes.string_at(r.text, r.text_size),
                ctypes.string_at(r.runs, r.run_count * _RUN.size),
                ctypes.string_at(r.tab_stops, r.tab_stop_count * 4))  # fmt: skip


def _paragraphs_of(room: _Room, taken: _Taken) -> list[Paragraph]:
    rows, text, runs, stops = taken
    text_at, runs_at, stops_at = room.record.text, room.record.runs, room.record.tab_stops
    made = []
    for (number, t, t_size, r, r_count, s, s_count, start_column, spacing, hanging_indent,
         property12, in_region, complete, truncated, has_resume, resume_offset,
         record) in rows:  # fmt: skip
        t -= text_at
        raw = text[t : t + t_size]
        r = (r - runs_at) if r_count else 0
        s = (s - stops_at) if s_count else 0
        made.append(tuple.__new__(Paragraph, (
            number, raw.decode("utf-8", "replace"), start_column, spacing, hanging_indent,
            property12, in_region != 0, complete != 0, truncated != 0, raw,
            runs[r : r + r_count * _RUN.size], stops[s : s + s_count * 4],
            (resume_offset, record) if has_resume else None, [None, None, None])))  # fmt: skip
    return made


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
        return self._paragraphs()

    def _paragraphs(self) -> Iterator[Paragraph]:
        result = _lib.Result()
        room = _Room()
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
                taken = room.taken() if status == _lib.OK else None
            if not taken or not taken[0]:
                break
            paragraphs = _paragraphs_of(room, taken)
            if room.grown:
                room = _Room()  # a long paragraph's room goes with it
            else:
                room.record.paragraph_room = min(room.record.paragraph_room * 2, _MOST_PARAGRAPHS)
            for paragraph in paragraphs:
                if not self._handle:
                    raise closed_error("document")
                yield paragraph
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

    def __enter__(self) -> Document:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()
