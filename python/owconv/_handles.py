"""The library's handles as Python objects that release themselves: the
filter, options and sources a conversion is made of; and the checks every
argument passes before it reaches C."""

from __future__ import annotations

import contextlib
import ctypes
import io
import os
import threading
from typing import IO, Callable, Iterator, Mapping, Union

from . import _lib
from .errors import FilterLoadError, InvalidArgumentError, from_result

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]


def check(status: int, result: _lib.Result) -> None:
    if status != _lib.OK:
        raise from_result(result)


def closed_error(what: str) -> ValueError:
    """What a closed filter or document raises, in the words a closed file
    uses."""
    return ValueError(f"I/O operation on closed {what}.")


def _no_nul(data: bytes, name: str) -> bytes:
    # C would take a NUL for the end of the string and use what comes before.
    if b"\0" in data:
        raise InvalidArgumentError(f"argument '{name}' holds a null character", _lib.BAD_ARGUMENT)
    return data


def str_argument(value: object, name: str) -> bytes:
    """`value`, which must be a str, as UTF-8 for a call that takes its
    length, so that a NUL in it reaches the library's own rule. Raises
    TypeError naming the argument."""
    if not isinstance(value, str):
        raise TypeError(f"argument '{name}' must be str, not {type(value).__name__}")
    return value.encode()


def _flag(value: object) -> bytes:
    # A number goes as its digits, for the library to refuse one that is
    # neither 0 nor 1; anything else as what it is worth as a bool.
    if isinstance(value, int):
        return b"%d" % value
    return b"1" if value else b"0"


def path_argument(value: object, name: str) -> bytes:
    """`value`, a path (str, bytes or os.PathLike), as the library takes
    it. Raises TypeError naming the argument, or InvalidArgumentError for
    a NUL."""
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"argument '{name}' must be a path, not {type(value).__name__}")
    return _no_nul(os.fsencode(value), name)


def int_argument(value: object, name: str) -> int:
    """`value`, which must be an int, for a uint32_t: one out of its range
    is sent as the largest, which the library refuses, rather than wrapped
    round to one it would take."""
    if not isinstance(value, int):
        raise TypeError(f"argument '{name}' must be int, not {type(value).__name__}")
    return value if 0 <= value <= 0xFFFFFFFF else 0xFFFFFFFF


class Filter:
    """A loaded filter; one serves any number of threads at once. Close it
    (or use it as a context manager) to unload it early: from then on it
    raises ValueError, as a closed file does, while the documents already
    open on it read on and the conversions running with it finish; it
    unloads after the last of them."""

    def __init__(self, path: str | os.PathLike[str] | None = None) -> None:
        """Loads the filter library at `path`, or the installed default.
        Raises FilterLoadError."""
        self._handle = None
        self._lock = threading.Lock()
        self._calls = 0
        encoded = None if path is None else path_argument(path, "path")
        try:
            self._lib = _lib.library()
        except OSError as e:
            raise FilterLoadError(f"cannot load {_lib.library_path()}: {e}") from e
        result = _lib.Result()
        self._handle = self._lib.vwhost_filter_open(encoded, ctypes.byref(result))
        if not self._handle:
            raise FilterLoadError(result.message.decode("utf-8", "replace"), result.status)
        self._closed = False

    @property
    def closed(self) -> bool:
        return getattr(self, "_closed", True)

    @property
    def handle(self) -> int:
        """The library's handle. Raises ValueError once closed."""
        if self.closed:
            raise closed_error("filter")
        return self._handle

    @contextlib.contextmanager
    def _call(self) -> Iterator[int]:
        # The handle for one call into the library: a close meanwhile, on
        # another thread, waits for the call to return.
        with self._lock:
            if self.closed:
                raise closed_error("filter")
            self._calls += 1
        try:
            yield self._handle
        finally:
            with self._lock:
                self._calls -= 1
                last = self._closed and self._calls == 0
            if last:
                self._unload()

    def close(self) -> None:
        lock = getattr(self, "_lock", None)
        if lock is None or self.closed:
            return
        with lock:
            if self._closed:
                return
            self._closed = True
            idle = self._calls == 0
        if idle:
            self._unload()

    def _unload(self) -> None:
        handle, self._handle = self._handle, None
        if handle:
            self._lib.vwhost_filter_close(handle)

    def __enter__(self) -> Filter:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()


def filter_argument(value: object) -> Filter:
    """The filter a call names, or the installed one for None."""
    if value is None:
        return default_filter()
    if not isinstance(value, Filter):
        raise TypeError(f"argument 'filter' must be an owconv.Filter, not {type(value).__name__}")
    return value


_default: Filter | None = None
_default_lock = threading.Lock()


def default_filter() -> Filter:
    """The installed filter, loaded on first use and kept for the process
    (loaded again should it be closed)."""
    global _default
    with _default_lock:
        if _default is None or _default.closed:
            _default = Filter()
        return _default


class Options:
    """A libvwhost options handle, set from keyword arguments, each checked
    for its type first."""

    def __init__(
        self,
        format: str = "text",
        encoding: str = "CP437",
        layout: bool = False,
        strict: bool = False,
        force: bool = False,
        from_record: str | None = None,
        fonts: Mapping[int, str] | None = None,
        paper: str | None = None,
    ) -> None:
        # Each value goes to the library as text, through the parser that
        # owconv's options and the HTTP query use, so that it is taken or
        # refused the same way, in the same words.
        fields = [("format", str_argument(format, "format")),
                  ("encoding", str_argument(encoding, "encoding")),
                  ("layout", _flag(layout)), ("strict", _flag(strict)), ("force", _flag(force))]  # fmt: skip
        if from_record is not None:
            fields.append(("from", str_argument(from_record, "from_record")))
        if fonts is not None and not isinstance(fonts, Mapping):
            raise TypeError(f"argument 'fonts' must be a mapping, not {type(fonts).__name__}")
        for number, family in (fonts or {}).items():
            if not isinstance(number, int):
                kind = type(number).__name__
                raise TypeError(f"argument 'fonts' maps int font numbers, not {kind}")
            # A number no font has (a negative one too) is refused as past them all.
            wire = int_argument(number, "fonts")
            fields.append(("font", b"%d=" % wire + str_argument(family, f"fonts[{number}]")))
        if paper is not None:
            fields.append(("paper", str_argument(paper, "paper")))
        self._lib = _lib.library()
        self.handle = self._lib.vwhost_options_new()
        if not self.handle:
            raise MemoryError("cannot allocate options")
        result = _lib.Result()
        for field, value in fields:
            status = self._lib.vwhost_options_set_text(
                self.handle, field.encode(), value, len(value), result
            )
            check(status, result)

    def __del__(self) -> None:
        if getattr(self, "handle", None):
            self._lib.vwhost_options_free(self.handle)
            self.handle = None


_OptionsKey = tuple[object, ...]
_made_options: dict[_OptionsKey, Options] = {}
_made_options_lock = threading.Lock()


def options_for(*settings: object) -> Options:
    """Options(*settings), made once for each set of settings that a
    process keeps converting with, as a run over many small documents
    does: an options handle is only read by the conversions that share
    it. Settings that do not hash (a mapping of fonts, a wrong type) are
    made each time, and refused each time by Options as they should be."""
    try:
        known = _made_options.get(settings)
    except TypeError:
        return Options(*settings)  # type: ignore[arg-type]
    if known is None:
        known = Options(*settings)  # type: ignore[arg-type]
        with _made_options_lock:
            if len(_made_options) >= 16:
                _made_options.clear()
            _made_options[settings] = known
    return known


def _readable(source: object) -> bool:
    # A binary file object: open(p, "rb"), io.BytesIO, a socket's
    # makefile("rb"). A text one would hand over str.
    return (callable(getattr(source, "readinto", None)) or callable(getattr(source, "read", None))) \
        and not isinstance(source, io.TextIOBase)


class SourceHandle:
    """A document's bytes for the library: a file by path, bytes read in
    place (kept alive here for as long as the handle), or a binary file
    object read as a stream, in the pieces the library asks for, never
    whole."""

    def __init__(self, source: Source) -> None:
        self._lib = _lib.library()
        self._path: str | bytes | None = None
        # An exception reading a file object raised, to be raised again
        # by the call that was reading: it must not unwind through C.
        self.failure: list[BaseException] = []
        result = _lib.Result()
        if isinstance(source, (bytes, bytearray, memoryview)):
            self._bytes = bytes(source)
            self.handle = self._lib.vwhost_source_memory(
                ctypes.c_char_p(self._bytes), len(self._bytes), result
            )
        elif isinstance(source, (str, os.PathLike)):
            path = path_argument(source, "source")
            self._path = None if path == b"-" else os.fspath(source)
            self.handle = self._lib.vwhost_source_path(path, result)
        elif _readable(source):
            self._reader = _lib.READ_FN(self._read_from(source))
            self.handle = self._lib.vwhost_source_callback(self._reader, None, result)
        else:
            kind = type(source).__name__
            raise TypeError(f"a source is a path, bytes or a binary file, not {kind}")
        if not self.handle:
            raise self.error(result)

    def _read_from(self, stream: IO[bytes]) -> Callable[[int, int, int], int]:
        readinto = getattr(stream, "readinto", None)

        def read(_opaque: int, buffer: int, size: int) -> int:
            try:
                if callable(readinto):
                    got = readinto((ctypes.c_char * size).from_address(buffer))
                    return 0 if got is None else got
                data = stream.read(size)
                if not isinstance(data, (bytes, bytearray)):
                    raise TypeError(f"a binary file reads bytes, not {type(data).__name__}")
                ctypes.memmove(buffer, data, len(data))
                return len(data)
            except BaseException as e:  # the library must not unwind through Python
                self.failure.append(e)
                return -1

        return read

    def error(self, result: _lib.Result) -> BaseException:
        """What a call that failed with this source raises: the exception
        reading the file object raised, or the library's reason (a path's
        as the system gave it)."""
        if self.failure:
            return self.failure[0]
        return from_result(result, self._path)

    def close(self) -> None:
        if getattr(self, "handle", None):
            self._lib.vwhost_source_close(self.handle)
            self.handle = None

    def __del__(self) -> None:
        self.close()
