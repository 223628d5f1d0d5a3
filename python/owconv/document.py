"""A document read paragraph by paragraph, without holding the whole: the
library decodes as far as the next paragraph each time one is asked for."""

from __future__ import annotations

import ctypes
import threading
from dataclasses import dataclass
from typing import Iterator, Optional

from . import _lib
from ._handles import Filter, Options, Source, SourceHandle, closed_error, filter_argument


@dataclass(frozen=True)
class Run:
    """A piece of a paragraph: characters in one style ("text"), a tab
    ("tab", `cells` wide where it stands) or a special character
    ("special", `code`). `attributes` are the filter's attribute numbers
    that are on (2 bold, 4 italic, 10 struck through, 11 underlined)."""

    kind: str
    text: str
    attributes: frozenset[int]
    font: int
    height: int  # half points
    cells: int = 0
    code: int = 0


@dataclass(frozen=True)
class Resume:
    """A place decoding can resume at: pass `record` as from_record."""

    offset: int
    record: str


@dataclass(frozen=True)
class Paragraph:
    """One paragraph, as the JSON view shows it. `resume` is None inside
    the marked region, where the filter cannot stop; `complete` is False
    for one the file's early end cut; `truncated` for one longer than the
    library hands out (16 MiB of text or 65536 runs)."""

    number: int  # from 1, as owconv --index counts
    text: str  # tabs as \t
    runs: tuple[Run, ...]
    tab_stops: tuple[int, ...]  # twips
    start_column: int
    spacing: int  # twips
    hanging_indent: int  # twips, 0 for none
    property12: int
    in_region: bool
    complete: bool
    truncated: bool
    resume: Optional[Resume]


_KINDS = {_lib.RUN_TEXT: "text", _lib.RUN_TAB: "tab", _lib.RUN_SPECIAL: "special"}


def _paragraph(p: _lib.ParagraphStruct) -> Paragraph:
    raw = ctypes.string_at(p.text, p.text_size) if p.text_size else b""
    runs = []
    for i in range(p.run_count):
        r = p.runs[i]
        runs.append(
            Run(
                kind=_KINDS.get(r.kind, "special"),
                text=raw[r.text_offset : r.text_offset + r.text_size].decode("utf-8", "replace"),
                attributes=frozenset(n for n in range(32) if r.attributes & (1 << n)),
                font=r.font,
                height=r.height,
                cells=r.cells,
                code=r.code,
            )
        )
    resume = Resume(p.resume_offset, p.resume_record.decode("ascii")) if p.has_resume else None
    return Paragraph(
        number=p.number,
        text=raw.decode("utf-8", "replace"),
        runs=tuple(runs),
        tab_stops=tuple(p.tab_stops[i] for i in range(p.tab_stop_count)),
        start_column=p.start_column,
        spacing=p.spacing,
        hanging_indent=p.hanging_indent,
        property12=p.property12,
        in_region=bool(p.in_region),
        complete=bool(p.complete),
        truncated=bool(p.truncated),
        resume=resume,
    )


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
        while True:
            # The paragraph is the library's until the next call: read it
            # whole before a close or another thread's next may come.
            with self._lock:
                if self.closed:
                    raise closed_error("document")
                p = self._lib.vwhost_document_next(self._handle, result)
                paragraph = _paragraph(p.contents) if p else None
            if paragraph is None:
                break
            yield paragraph
        if self._source.failure:
            raise self._source.failure[0]
        if result.status == _lib.OK:
            self.complete = True
        elif result.status == _lib.ENDED_EARLY:
            self.complete, self.ends_at = False, result.offset
        else:
            raise self._source.error(result)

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
