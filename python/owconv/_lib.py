"""The ctypes bindings of libvwhost: its structures, its functions, and
where the library lies (three directories above this package, in the
build tree as when installed: P/lib/python3/dist-packages/owconv/ ->
P/lib/libvwhost.so.1)."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path

# The library's own name, with its ABI version: the interface these
# bindings were written against.
LIBRARY_NAME = "libvwhost.so.1"

# Set to the path of a libvwhost.so.1 to use that one instead.
LIBRARY_VARIABLE = "OWCONV_LIBVWHOST"

OK = 0
ENDED_EARLY = 1
NOT_A_DOCUMENT = 2
DECODE_FAILED = 3
READ_FAILED = 4
WRITE_FAILED = 5
FILTER_LOAD_FAILED = 6
BAD_ARGUMENT = 7
NO_MEMORY = 8
INTERNAL_ERROR = 9

RUN_TEXT = 0
RUN_TAB = 1
RUN_SPECIAL = 2

MESSAGE_SIZE = 256


class _Sized(ctypes.Structure):
    """A record the caller allocates, which begins with its own size so
    that the library writes and reads no more of it than these bindings
    know: made with struct_size set, its other fields by position or
    name as for any Structure."""

    def __init__(self, *fields: object, **named: object) -> None:
        super().__init__(ctypes.sizeof(type(self)), *fields, **named)


class Result(_Sized):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("status", ctypes.c_int),
        ("offset", ctypes.c_uint64),
        ("message", ctypes.c_char * MESSAGE_SIZE),
    ]


class RunStruct(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("attributes", ctypes.c_uint32),
        ("font", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("text_offset", ctypes.c_size_t),
        ("text_size", ctypes.c_size_t),
        ("cells", ctypes.c_uint32),
        ("code", ctypes.c_uint32),
    ]


class ParagraphStruct(ctypes.Structure):
    _fields_ = [
        ("number", ctypes.c_uint64),
        ("text", ctypes.c_void_p),
        ("text_size", ctypes.c_size_t),
        ("runs", ctypes.POINTER(RunStruct)),
        ("run_count", ctypes.c_size_t),
        ("tab_stops", ctypes.POINTER(ctypes.c_uint32)),
        ("tab_stop_count", ctypes.c_size_t),
        ("start_column", ctypes.c_uint32),
        ("spacing", ctypes.c_uint32),
        ("hanging_indent", ctypes.c_uint32),
        ("property12", ctypes.c_uint32),
        ("in_region", ctypes.c_int),
        ("complete", ctypes.c_int),
        ("truncated", ctypes.c_int),
        ("has_resume", ctypes.c_int),
        ("resume_offset", ctypes.c_uint64),
        ("resume_record", ctypes.c_char * 41),
    ]


class ParagraphsStruct(_Sized):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("paragraphs", ctypes.c_void_p),
        ("paragraph_room", ctypes.c_size_t),
        ("runs", ctypes.c_void_p),
        ("run_room", ctypes.c_size_t),
        ("text", ctypes.c_void_p),
        ("text_room", ctypes.c_size_t),
        ("tab_stops", ctypes.c_void_p),
        ("tab_stop_room", ctypes.c_size_t),
        ("paragraph_count", ctypes.c_size_t),
        ("run_count", ctypes.c_size_t),
        ("text_size", ctypes.c_size_t),
        ("tab_stop_count", ctypes.c_size_t),
        ("runs_needed", ctypes.c_size_t),
        ("text_needed", ctypes.c_size_t),
        ("tab_stops_needed", ctypes.c_size_t),
    ]


class FormatInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("aliases", ctypes.POINTER(ctypes.c_char_p)),
        ("extensions", ctypes.POINTER(ctypes.c_char_p)),
        ("content_type", ctypes.c_char_p),
        ("streams", ctypes.c_int),
        ("package", ctypes.c_int),
        ("available", ctypes.c_int),
    ]


class FilterInfo(_Sized):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("path", ctypes.c_char * 1024),
        ("id", ctypes.c_uint16),
        ("format", ctypes.c_char * 32),
        ("build_date", ctypes.c_char * 16),
        ("build_time", ctypes.c_char * 16),
        ("save_size", ctypes.c_uint16),
        ("state_size", ctypes.c_uint16),
    ]


class BatchCounts(_Sized):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("converted", ctypes.c_uint64),
        ("failed", ctypes.c_uint64),
        ("skipped", ctypes.c_uint64),
        ("bytes", ctypes.c_uint64),
    ]


WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
READ_FN = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)

_P = ctypes.c_void_p
_RESULT = ctypes.POINTER(Result)

# name: (return type, argument types)
_SIGNATURES = {
    "vwhost_version": (ctypes.c_char_p, []),
    "vwhost_filter_open": (_P, [ctypes.c_char_p, _RESULT]),
    "vwhost_filter_close": (None, [_P]),
    "vwhost_filter_get_info": (ctypes.c_int, [_P, ctypes.POINTER(FilterInfo)]),
    "vwhost_set_read_buffer_kib": (ctypes.c_int, [ctypes.c_uint32, _RESULT]),
    "vwhost_options_new": (_P, []),
    "vwhost_options_free": (None, [_P]),
    "vwhost_options_set_format": (ctypes.c_int, [_P, ctypes.c_char_p, _RESULT]),
    "vwhost_options_set_encoding": (ctypes.c_int, [_P, ctypes.c_char_p, _RESULT]),
    "vwhost_options_set_font": (ctypes.c_int, [_P, ctypes.c_uint32, ctypes.c_char_p, _RESULT]),
    "vwhost_options_set_layout": (ctypes.c_int, [_P, ctypes.c_int]),
    "vwhost_options_set_strict": (ctypes.c_int, [_P, ctypes.c_int]),
    "vwhost_options_set_force": (ctypes.c_int, [_P, ctypes.c_int]),
    "vwhost_options_set_from": (ctypes.c_int, [_P, ctypes.c_char_p, _RESULT]),
    "vwhost_options_set_text": (
        ctypes.c_int,
        [_P, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, _RESULT],
    ),
    "vwhost_format": (ctypes.POINTER(FormatInfo), [ctypes.c_size_t]),
    "vwhost_encoding": (ctypes.c_char_p, [ctypes.c_size_t]),
    "vwhost_source_path": (_P, [ctypes.c_char_p, _RESULT]),
    "vwhost_source_memory": (_P, [ctypes.c_void_p, ctypes.c_size_t, _RESULT]),
    "vwhost_source_callback": (_P, [READ_FN, ctypes.c_void_p, _RESULT]),
    "vwhost_source_close": (None, [_P]),
    "vwhost_convert": (ctypes.c_int, [_P, _P, _P, WRITE_FN, ctypes.c_void_p, _RESULT]),
    "vwhost_convert_to_buffer": (
        ctypes.c_int,
        [_P, _P, _P, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t), _RESULT],
    ),
    "vwhost_free": (None, [_P]),
    "vwhost_document_open": (_P, [_P, _P, _P, _RESULT]),
    "vwhost_document_next": (ctypes.POINTER(ParagraphStruct), [_P, _RESULT]),
    "vwhost_document_read": (ctypes.c_int, [_P, ctypes.POINTER(ParagraphsStruct), _RESULT]),
    "vwhost_document_close": (None, [_P]),
    "vwhost_batch_new": (_P, []),
    "vwhost_batch_free": (None, [_P]),
    "vwhost_batch_add_source": (ctypes.c_int, [_P, ctypes.c_char_p, _RESULT]),
    "vwhost_batch_set_output": (ctypes.c_int, [_P, ctypes.c_char_p, _RESULT]),
    "vwhost_batch_set": (ctypes.c_int, [_P, ctypes.c_char_p, ctypes.c_char_p, _RESULT]),
    "vwhost_batch_plan": (
        ctypes.c_int,
        [_P, _P, ctypes.POINTER(ctypes.c_int), WRITE_FN, ctypes.c_void_p, _RESULT],
    ),
    "vwhost_batch_finish": (ctypes.c_int, [_P, _RESULT]),
    "vwhost_batch_run": (
        ctypes.c_int,
        [_P, _P, _P, ctypes.c_char_p, ctypes.c_size_t, WRITE_FN, ctypes.c_void_p, _RESULT],
    ),
    "vwhost_batch_run_tree": (
        ctypes.c_int,
        [_P, _P, _P, ctypes.POINTER(BatchCounts), WRITE_FN, ctypes.c_void_p, _RESULT],
    ),
    "vwhost_batch_progress_line": (
        ctypes.c_size_t,
        [ctypes.POINTER(BatchCounts), ctypes.c_double, ctypes.c_char_p, ctypes.c_size_t],
    ),
    "vwhost_batch_summary_line": (
        ctypes.c_size_t,
        [ctypes.POINTER(BatchCounts), ctypes.c_char_p, ctypes.c_size_t],
    ),
}


def library_path() -> Path:
    """Where the package takes libvwhost from: $OWCONV_LIBVWHOST, else the
    lib/ directory of the tree this package is installed (or built) in."""
    override = os.environ.get(LIBRARY_VARIABLE)
    if override:
        return Path(override)
    return Path(__file__).resolve().parent.parents[2] / LIBRARY_NAME


_library: ctypes.CDLL | None = None


def library() -> ctypes.CDLL:
    """The loaded library, its functions typed; loaded on first use.
    Raises OSError when it cannot be loaded."""
    global _library
    if _library is None:
        lib = ctypes.CDLL(str(library_path()))
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        _library = lib
    return _library
