"""The exceptions of owconv, one per way a conversion can fail."""

from __future__ import annotations

import errno as errnos
import os

from . import _lib


class Error(Exception):
    """A failure of the library: `status` is its code, `message` what it said."""

    def __init__(self, message: str, status: int = _lib.INTERNAL_ERROR) -> None:
        super().__init__(message)
        self.message = message
        self.status = status

    def __str__(self) -> str:
        # The library's own words, also for the OSError ones, which would
        # otherwise show as "[Errno 2] ...".
        return self.message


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


class ReadError(Error, OSError):
    """The input could not be opened or read. An OSError: `errno`,
    `strerror` and `filename` are the system's reason and the path, when
    the input is a file the system refused."""

    def __init__(
        self,
        message: str,
        status: int = _lib.READ_FAILED,
        errno: int | None = None,
        filename: str | bytes | None = None,
    ) -> None:
        super().__init__(message, status)
        self.errno = errno
        self.strerror = os.strerror(errno) if errno is not None else None
        self.filename = filename


class FileNotFoundReadError(ReadError, FileNotFoundError):
    """The input file does not exist; also Python's FileNotFoundError."""


class PermissionReadError(ReadError, PermissionError):
    """The input file may not be read; also Python's PermissionError."""


class IsADirectoryReadError(ReadError, IsADirectoryError):
    """The input is a directory; also Python's IsADirectoryError."""


# The system's reasons that have a Python exception of their own.
_BY_ERRNO: dict[int, type[ReadError]] = {
    errnos.ENOENT: FileNotFoundReadError,
    errnos.EACCES: PermissionReadError,
    errnos.EPERM: PermissionReadError,
    errnos.EISDIR: IsADirectoryReadError,
}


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


def _refusal(path: str | bytes) -> int | None:
    # Why the system will not let `path` be read, asked again: the
    # library's result says it in words only.
    try:
        if os.path.isdir(path):
            return errnos.EISDIR
        os.close(os.open(path, os.O_RDONLY))
    except OSError as e:
        return e.errno
    return None


def from_result(result: _lib.Result, path: str | bytes | None = None) -> Exception:
    """The exception for a failed call (not for an early end, which
    carries output of its own); `path` is the file read, if one was, for
    a read failure to name the system's reason and the file."""
    message = result.message.decode("utf-8", "replace")
    if result.status == _lib.NO_MEMORY:
        return MemoryError(message)
    if result.status == _lib.READ_FAILED and path is not None:
        reason = _refusal(path)
        kind = _BY_ERRNO.get(reason, ReadError) if reason is not None else ReadError
        return kind(message, result.status, reason, path)
    return _BY_STATUS.get(result.status, Error)(message, result.status)
