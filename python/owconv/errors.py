"""The exceptions of owconv, one per way a conversion can fail."""

from __future__ import annotations

from . import _lib


class Error(Exception):
    """A failure of the library: `status` is its code, `message` what it said."""

    def __init__(self, message: str, status: int = _lib.INTERNAL_ERROR) -> None:
        super().__init__(message)
        self.message = message
        self.status = status


class FilterLoadError(Error):
    """The filter library (or libvwhost itself) could not be loaded."""


class NotADocumentError(Error):
    """The input does not look like an OfficeWriter document; pass
    force=True to convert it anyway."""


class EndedEarlyError(Error):
    """The file ended inside the document's text. `output` holds what was
    decoded before (empty with strict=True), `offset` where the file ended."""

    def __init__(self, message: str, offset: int, output: str) -> None:
        super().__init__(message, _lib.ENDED_EARLY)
        self.offset = offset
        self.output = output


class DecodeError(Error):
    """The filter could not decode the document (or the record given to
    resume from does not belong to it)."""


class ReadError(Error):
    """The input could not be opened or read."""


class WriteError(Error):
    """The output could not be written."""


class InvalidArgumentError(Error, ValueError):
    """An unknown format or encoding, a malformed record, options that do
    not go together."""


_BY_STATUS: dict[int, type[Error]] = {
    _lib.NOT_A_DOCUMENT: NotADocumentError,
    _lib.DECODE_FAILED: DecodeError,
    _lib.READ_FAILED: ReadError,
    _lib.WRITE_FAILED: WriteError,
    _lib.FILTER_LOAD_FAILED: FilterLoadError,
    _lib.BAD_ARGUMENT: InvalidArgumentError,
}


def from_result(result: _lib.Result) -> Exception:
    """The exception for a failed call (not for an early end, which
    carries output of its own)."""
    message = result.message.decode("utf-8", "replace")
    if result.status == _lib.NO_MEMORY:
        return MemoryError(message)
    return _BY_STATUS.get(result.status, Error)(message, result.status)
