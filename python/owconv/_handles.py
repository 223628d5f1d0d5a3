"""The library's handles as Python objects that release themselves: the
filter, options and sources a conversion is made of."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Mapping, Union

from . import _lib
from .errors import FilterLoadError, from_result

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]


def check(status: int, result: _lib.Result) -> None:
    if status != _lib.OK:
        raise from_result(result)


class Filter:
    """A loaded filter; one serves any number of threads at once. Close it
    (or use it as a context manager) to unload it early."""

    def __init__(self, path: str | os.PathLike[str] | None = None) -> None:
        """Loads the filter library at `path`, or the installed default.
        Raises FilterLoadError."""
        try:
            self._lib = _lib.library()
        except OSError as e:
            raise FilterLoadError(f"cannot load {_lib.library_path()}: {e}") from e
        result = _lib.Result()
        encoded = None if path is None else os.fsencode(path)
        self._handle = self._lib.vwhost_filter_open(encoded, ctypes.byref(result))
        if not self._handle:
            raise FilterLoadError(result.message.decode("utf-8", "replace"), result.status)

    @property
    def handle(self) -> int:
        if not self._handle:
            raise ValueError("the filter is closed")
        return self._handle

    def close(self) -> None:
        if getattr(self, "_handle", None):
            self._lib.vwhost_filter_close(self._handle)
            self._handle = None

    def __enter__(self) -> Filter:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()


_default: Filter | None = None
_default_lock = threading.Lock()


def default_filter() -> Filter:
    """The installed filter, loaded on first use and kept for the process."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Filter()
        return _default


class Options:
    """A libvwhost options handle, set from keyword arguments."""

    def __init__(
        self,
        format: str = "text",
        encoding: str = "CP437",
        layout: bool = False,
        strict: bool = False,
        force: bool = False,
        from_record: str | None = None,
        fonts: Mapping[int, str] | None = None,
    ) -> None:
        self._lib = _lib.library()
        self.handle = self._lib.vwhost_options_new()
        if not self.handle:
            raise MemoryError("cannot allocate options")
        result = _lib.Result()
        check(self._lib.vwhost_options_set_format(self.handle, format.encode(), result), result)
        check(self._lib.vwhost_options_set_encoding(self.handle, encoding.encode(), result), result)
        self._lib.vwhost_options_set_layout(self.handle, int(layout))
        self._lib.vwhost_options_set_strict(self.handle, int(strict))
        self._lib.vwhost_options_set_force(self.handle, int(force))
        if from_record is not None:
            check(self._lib.vwhost_options_set_from(self.handle, from_record.encode(), result), result)
        for number, family in (fonts or {}).items():
            # ctypes would wrap a number past 32 bits; any such is out of range.
            wire = number if 0 <= number <= 0xFFFFFFFF else 0xFFFFFFFF
            status = self._lib.vwhost_options_set_font(self.handle, wire, family.encode(), result)
            check(status, result)

    def __del__(self) -> None:
        if getattr(self, "handle", None):
            self._lib.vwhost_options_free(self.handle)
            self.handle = None


class SourceHandle:
    """A document's bytes for the library: a file by path, or bytes read in
    place (kept alive here for as long as the handle)."""

    def __init__(self, source: Source) -> None:
        self._lib = _lib.library()
        result = _lib.Result()
        if isinstance(source, (bytes, bytearray, memoryview)):
            self._bytes = bytes(source)
            self.handle = self._lib.vwhost_source_memory(
                ctypes.c_char_p(self._bytes), len(self._bytes), result
            )
        elif isinstance(source, (str, os.PathLike)):
            self.handle = self._lib.vwhost_source_path(os.fsencode(source), result)
        else:
            raise TypeError(f"a source is a path or bytes, not {type(source).__name__}")
        if not self.handle:
            raise from_result(result)

    def close(self) -> None:
        if getattr(self, "handle", None):
            self._lib.vwhost_source_close(self.handle)
            self.handle = None

    def __del__(self) -> None:
        self.close()
