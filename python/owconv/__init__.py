"""OfficeWriter documents in Python, through libvwhost.

    import owconv
    text = owconv.convert("letter.ow")                  # or bytes
    html = owconv.convert(data, format="html", encoding="CP850")
    with open("letter.ow", "rb") as file:                # any binary file object
        text = owconv.convert(file)
    with owconv.open("letter.ow") as document:
        for paragraph in document:
            print(paragraph.number, paragraph.text)         # from 1
        print(document.complete, document.ends_at)
    for place in owconv.index("letter.ow"):
        tail = owconv.convert("letter.ow", from_record=place.record)

Every function loads the installed filter on first use; pass
filter=owconv.Filter(path) for another. Failures raise owconv.Error's
subclasses: NotADocumentError, EndedEarlyError (with what was decoded),
FilterLoadError, ReadError, DecodeError, WriteError, InvalidArgumentError
(also a ValueError, as for a string holding a NUL). ReadError is an
OSError; a missing file raises FileNotFoundReadError (a FileNotFoundError
too), an unreadable one PermissionReadError (a PermissionError), a
directory IsADirectoryReadError, each with `errno` and `filename`. An
exception a file object's read raises is raised again as it is. An argument of the
wrong type raises TypeError naming it; a closed Filter or Document raises
ValueError, as a closed file does. A Document keeps its filter loaded:
closing the Filter stops new conversions, not the documents open on it.

The package is pure Python over libvwhost (ctypes); it takes the
library from the lib/ directory of the tree it is installed in, or from
$OWCONV_LIBVWHOST.
"""

from __future__ import annotations

import ctypes
import io
from dataclasses import dataclass
from typing import BinaryIO, Mapping

from . import _lib
from ._version import __version__
from ._handles import Filter, Source, SourceHandle, filter_argument, int_argument, options_for
from .document import Document, Paragraph, Resume, Run
from .formats import Format, encodings, format_named, formats
from .errors import (
    DecodeError,
    EndedEarlyError,
    Error,
    FileNotFoundReadError,
    FilterLoadError,
    InvalidArgumentError,
    IsADirectoryReadError,
    NotADocumentError,
    PermissionReadError,
    ReadError,
    WriteError,
    from_result,
)

__all__ = [
    "__version__", "convert", "convert_into", "open", "index", "set_read_buffer_kib", "library_version",
    "formats", "encodings", "Format", "Filter", "Document", "Paragraph", "Run", "Resume", "Place",
    "Error", "FilterLoadError", "NotADocumentError", "EndedEarlyError", "DecodeError",
    "ReadError", "FileNotFoundReadError", "PermissionReadError", "IsADirectoryReadError",
    "WriteError", "InvalidArgumentError",
]  # fmt: skip



def convert(
    source: Source,
    format: str = "text",
    encoding: str = "CP437",
    layout: bool = False,
    *,
    strict: bool = False,
    force: bool = False,
    from_record: str | None = None,
    fonts: Mapping[int, str] | None = None,
    paper: str | None = None,
    filter: Filter | None = None,
) -> str | bytes:
    """The document at `source` (a path, its bytes, or a binary file
    object, read as a stream in pieces) in `format`: "text",
    "html", "md", "json", "raw", "index" or another of formats() (by name
    or alias, in any case), as a str; the packages "odt" and "docx" (ZIP
    files) as bytes. `encoding` is how its 8-bit characters read, one of
    encodings() (CP437, CP850, CP1252, LATIN1); `layout` lays text out at its tab stops and indents;
    `from_record` decodes from a place that index() listed; `fonts`
    names the family for a document's font number in odt and docx
    (otherwise monospaced), and `paper` their page ("letter", the
    default, or "a4"). The output is held whole: for a large document, prefer convert_into or open.

    Raises EndedEarlyError (its `output` what was decoded, empty with
    `strict`) for a document whose file ends inside the text."""
    out = io.BytesIO()

    def made() -> str | bytes:
        data = out.getvalue()
        named = format_named(format) if isinstance(format, str) else None
        return data if named is not None and named.package else data.decode("utf-8")

    try:
        convert_into(source, out, format, encoding, layout, strict=strict, force=force,
                     from_record=from_record, fonts=fonts, paper=paper, filter=filter)  # fmt: skip
    except EndedEarlyError as e:
        e.output = made()
        raise
    return made()


def convert_into(
    source: Source,
    out: BinaryIO,
    format: str = "text",
    encoding: str = "CP437",
    layout: bool = False,
    *,
    strict: bool = False,
    force: bool = False,
    from_record: str | None = None,
    fonts: Mapping[int, str] | None = None,
    paper: str | None = None,
    filter: Filter | None = None,
) -> None:
    """As convert, writing the output to the binary file `out` as it is
    made, so that memory does not grow with the document. An exception
    `out.write` raises stops the conversion and is raised again here.
    Raises EndedEarlyError (its `output` empty) for an early end, after
    writing what was decoded (nothing with `strict`)."""
    filter = filter_argument(filter)
    lib = _lib.library()
    options = options_for(format, encoding, layout, strict, force, from_record, fonts, paper)
    handle = SourceHandle(source)
    failure: list[BaseException] = []

    def write(_opaque: int, data: int, size: int) -> int:
        try:
            out.write(ctypes.string_at(data, size))
            return 0
        except BaseException as e:  # the library must not unwind through Python
            failure.append(e)
            return 1

    callback = _lib.WRITE_FN(write)
    result = _lib.Result()
    try:
        with filter._call() as filter_handle:
            status = lib.vwhost_convert(
                filter_handle, handle.handle, options.handle, callback, None, result
            )
    finally:
        handle.close()
    if failure:
        raise failure[0]
    if handle.failure:
        raise handle.failure[0]
    if status == _lib.ENDED_EARLY:
        raise EndedEarlyError(result.message.decode("utf-8", "replace"), result.offset, "")
    if status != _lib.OK:
        raise handle.error(result)


def open(
    source: Source,
    encoding: str = "CP437",
    *,
    from_record: str | None = None,
    force: bool = False,
    filter: Filter | None = None,
) -> Document:
    """The document at `source` (a path, its bytes, or a binary file
    object), to be iterated
    paragraph by paragraph; decoding goes only as far as asked.
    Raises NotADocumentError, ReadError, InvalidArgumentError."""
    return Document(source, encoding, from_record, force, filter)


@dataclass(frozen=True)
class Place:
    """A place decoding can resume at: the paragraph it opens (from 1), its
    file offset, and the record to pass as from_record."""

    paragraph: int
    offset: int
    record: str


def index(source: Source, *, force: bool = False, filter: Filter | None = None) -> list[Place]:
    """Every place in the document that decoding can resume at, as
    owconv --index lists them. Raises EndedEarlyError (its `output` the
    index lines so far) for a document whose file ends inside the text."""
    text = convert(source, "index", force=force, filter=filter)
    places = []
    for line in text.splitlines():
        paragraph, offset, record = line.split()
        places.append(Place(int(paragraph), int(offset), record))
    return places


def set_read_buffer_kib(kib: int) -> None:
    """The filter's read buffer, 1 to 65536 KiB, for every document started
    afterwards in this process (a process-wide host option)."""
    result = _lib.Result()
    status = _lib.library().vwhost_set_read_buffer_kib(int_argument(kib, "kib"), result)
    if status != _lib.OK:
        raise from_result(result)


def library_version() -> str:
    """libvwhost's version."""
    return _lib.library().vwhost_version().decode()
