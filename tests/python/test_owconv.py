"""The Python package against owconv's reviewed outputs: conversions,
paragraphs, the index and resuming, and each kind of failure."""

import ctypes
import io
import json
import os
import resource
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import owconv
from conftest import SOURCE_DIR, golden

EXAMPLES = ["letter", "styles", "region", "long"]
VIEWS = {
    "txt": {},
    "layout.txt": {"layout": True},
    "html": {"format": "html"},
    "json": {"format": "json"},
    "raw": {"format": "raw"},
    "index": {"format": "index"},
}


@pytest.mark.parametrize("example", EXAMPLES)
@pytest.mark.parametrize("view", VIEWS)
def test_every_format_is_owconvs(example, view):
    path = f"examples/{example}.ow"
    assert owconv.convert(path, **VIEWS[view]) == golden(example, view)


@pytest.mark.parametrize("view", ["txt", "raw", "index"])
def test_bytes_convert_as_the_file_does(view):
    data = Path("examples/long.ow").read_bytes()
    assert owconv.convert(data, **VIEWS[view]) == golden("long", view)
    assert owconv.convert(bytearray(data), **VIEWS[view]) == golden("long", view)


def test_an_early_end_carries_what_was_decoded():
    with pytest.raises(owconv.EndedEarlyError) as caught:
        owconv.convert("examples/damaged.ow", format="html")
    assert caught.value.offset == 1541
    assert caught.value.output == golden("damaged", "html")
    assert caught.value.message == "examples/damaged.ow: ends early at offset 1541"
    with pytest.raises(owconv.EndedEarlyError) as strict:
        owconv.convert("examples/damaged.ow", strict=True)
    assert strict.value.output == ""


def json_paragraphs(example):
    paragraphs = json.loads(golden(example, "json"))["paragraphs"]
    for p in paragraphs:
        del p["mark_after"]
    return paragraphs


def as_json(p: owconv.Paragraph):
    runs = []
    for r in p.runs:
        if r.kind == "tab":
            runs.append({"kind": "tab", "cells": r.cells})
        elif r.kind == "special":
            runs.append({"kind": "special", "code": r.code})
        else:
            runs.append({"kind": "text", "attributes": sorted(r.attributes), "font": r.font,
                         "height": r.height, "text": r.text})  # fmt: skip
    resume = {"offset": p.resume.offset, "record": p.resume.record} if p.resume else None
    return {"resume": resume, "start_column": p.start_column, "spacing": p.spacing,
            "tab_stops": list(p.tab_stops), "runs": runs, "text": p.text, "region": p.in_region,
            "hanging_indent": p.hanging_indent, "property12": p.property12,
            "complete": p.complete}  # fmt: skip


@pytest.mark.parametrize("example", EXAMPLES + ["damaged"])
def test_paragraphs_are_the_json_views(example):
    with owconv.open(f"examples/{example}.ow") as document:
        assert document.complete is None
        got = [as_json(p) for p in document]
    assert got == json_paragraphs(example)
    whole = json.loads(golden(example, "json"))
    assert document.complete is whole["complete"]
    assert document.ends_at == whole.get("ends_at")


def test_a_document_is_read_only_as_far_as_asked(tmp_path):
    # 32 MiB of prose: the first paragraphs come at once, and reading them
    # all holds no more than a paragraph.
    big = tmp_path / "prose.ow"
    with big.open("wb") as out:
        subprocess.run([os.environ["OWCONV_BIG_DOCUMENT"], "prose", "32"], stdout=out, check=True)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with owconv.open(big) as document:
        first = [p for _, p in zip(range(3), document)]
    assert [p.number for p in first] == [1, 2, 3]
    count = 0
    with owconv.open(big) as document:
        for _ in document:
            count += 1
    assert document.complete and count > 10000
    if os.environ.get("OWCONV_TEST_SANITIZED"):
        pytest.skip("the sanitizer's quarantine holds freed memory: not measured")
    grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown_kib < 16 * 1024, f"{grown_kib} KiB more for a 32 MiB document"


@pytest.mark.parametrize("example", ["letter", "region"])
def test_from_each_place_of_the_index_comes_the_rest(example):
    path = f"examples/{example}.ow"
    places = owconv.index(path)
    assert golden(example, "index") == "".join(
        f"{p.paragraph} {p.offset} {p.record}\n" for p in places
    )
    lines = golden(example, "layout.txt").splitlines(keepends=True)
    for place in places:
        tail = owconv.convert(path, layout=True, from_record=place.record)
        assert tail == "".join(lines[place.paragraph - 1 :]), place
    text = golden(example, "txt").splitlines()
    resumed = owconv.open(path, from_record=places[-1].record)
    assert [p.text for p in resumed] == text[places[-1].paragraph - 1 :]


def test_convert_into_streams_and_stops_on_a_failing_write():
    out = io.BytesIO()
    owconv.convert_into("examples/long.ow", out, format="json")
    assert out.getvalue().decode() == golden("long", "json")

    class Full(io.RawIOBase):
        def write(self, data):
            raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space left"):
        owconv.convert_into("examples/long.ow", Full())


@pytest.mark.parametrize(
    "call, error, says",
    [
        (lambda: owconv.convert("CMakeLists.txt"), owconv.NotADocumentError,
         "CMakeLists.txt: is not an OfficeWriter document"),
        (lambda: owconv.open("CMakeLists.txt"), owconv.NotADocumentError, "is not an OfficeWriter"),
        (lambda: owconv.convert("examples/missing.ow"), owconv.ReadError, "cannot open"),
        (lambda: owconv.convert(b""), owconv.ReadError, "is empty"),
        (lambda: owconv.convert("examples/letter.ow", format="pdf"), owconv.InvalidArgumentError,
         "unknown format"),
        (lambda: owconv.convert("examples/letter.ow", encoding="EBCDIC"),
         owconv.InvalidArgumentError, "unknown encoding"),
        (lambda: owconv.convert("examples/letter.ow", from_record="00"),
         owconv.InvalidArgumentError, "40 hex digits"),
        (lambda: owconv.convert("examples/letter.ow", format="html", layout=True),
         owconv.InvalidArgumentError, "layout applies to text only"),
        (lambda: owconv.convert("examples/letter.ow", from_record=owconv.index("examples/long.ow")[-1].record),
         owconv.DecodeError, "does not belong to this document"),
        (lambda: owconv.Filter("/nonexistent/vudir_ev.so"), owconv.FilterLoadError,
         "/nonexistent/vudir_ev.so"),
        (lambda: owconv.set_read_buffer_kib(0), owconv.InvalidArgumentError, "1 to 65536"),
        (lambda: owconv.convert(42), TypeError, "a path, bytes or a binary file"),
        # Types are checked before anything reaches the library.
        (lambda: owconv.convert("examples/letter.ow", format=5), TypeError,
         "argument 'format' must be str, not int"),
        (lambda: owconv.open("examples/letter.ow", encoding=b""), TypeError,
         "argument 'encoding' must be str, not bytes"),
        (lambda: owconv.convert("examples/letter.ow", from_record=0), TypeError,
         "argument 'from_record' must be str, not int"),
        (lambda: owconv.convert("examples/letter.ow", format="odt", fonts={1: b"Serif"}), TypeError,
         r"argument 'fonts\[1\]' must be str, not bytes"),
        (lambda: owconv.convert("examples/letter.ow", format="odt", fonts=[(1, "Serif")]),
         TypeError, "argument 'fonts' must be a mapping, not list"),
        (lambda: owconv.convert("examples/letter.ow", filter="vudir_ev.so"), TypeError,
         "argument 'filter' must be an owconv.Filter, not str"),
        (lambda: owconv.set_read_buffer_kib("64"), TypeError, "argument 'kib' must be int, not str"),
        # Past 32 bits, not wrapped round to 64.
        (lambda: owconv.set_read_buffer_kib(2**32 + 64), owconv.InvalidArgumentError, "1 to 65536"),
        # A NUL reaches the library's rule for the value, not the end of a C string.
        (lambda: owconv.convert("examples/letter.ow", format="odt", fonts={1: "Ser\0if"}),
         owconv.InvalidArgumentError, r"invalid font: '1=Ser\\x00if' \(a family name is UTF-8"),
        (lambda: owconv.convert("examples/letter.ow", format="text\0odt"),
         owconv.InvalidArgumentError, r"unknown format 'text\\x00odt'"),
        (lambda: owconv.open("examples/letter.ow\0.bak"), owconv.InvalidArgumentError,
         "argument 'source' holds a null character"),
    ],
)  # fmt: skip
def test_failures_raise_their_own_exception(call, error, says):
    with pytest.raises(error, match=says):
        call()


def test_a_document_keeps_its_filter_loaded_and_raises_once_closed():
    filter = owconv.Filter()
    document = owconv.open("examples/long.ow", filter=filter)
    paragraphs = iter(document)
    first = next(paragraphs)
    filter.close()
    assert filter.closed
    texts = [first.text] + [p.text for _, p in zip(range(9), paragraphs)]
    with pytest.raises(ValueError, match=r"I/O operation on closed filter\."):
        owconv.convert("examples/letter.ow", filter=filter)
    document.close()
    assert document.closed
    with pytest.raises(ValueError, match=r"I/O operation on closed document\."):
        next(paragraphs)
    with pytest.raises(ValueError, match=r"I/O operation on closed document\."):
        iter(document)
    assert texts == golden("long", "txt").splitlines()[:10]


def test_a_filter_closed_while_it_converts_unloads_after(tmp_path):
    # Past the first piece of output, which then comes mid-document.
    big = tmp_path / "prose.ow"
    with big.open("wb") as out:
        subprocess.run([os.environ["OWCONV_BIG_DOCUMENT"], "prose", "1"], stdout=out, check=True)
    filter = owconv.Filter()
    whole = owconv.convert(big, filter=filter).encode()

    class Closing(io.BytesIO):
        def write(self, data):
            filter.close()
            return super().write(data)

    out = Closing()
    owconv.convert_into(big, out, filter=filter)
    assert out.getvalue() == whole
    with pytest.raises(ValueError, match=r"I/O operation on closed filter\."):
        owconv.convert(big, filter=filter)


def test_bad_arguments_are_value_errors_and_force_converts_anything():
    assert issubclass(owconv.InvalidArgumentError, ValueError)
    with pytest.raises(owconv.Error):  # the filter reads it to some end, not a document's
        owconv.convert("CMakeLists.txt", force=True)


def test_a_missing_library_is_a_filter_load_error(tmp_path):
    code = "import owconv\ntry:\n    owconv.convert('x')\nexcept owconv.FilterLoadError as e:\n    print(e)"
    env = dict(os.environ, OWCONV_LIBVWHOST=str(tmp_path / "libvwhost.so.1"))
    said = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert said.stdout.startswith(f"cannot load {tmp_path}/libvwhost.so.1"), said


def test_one_filter_serves_many_threads():
    jobs = [(example, view) for example in EXAMPLES for view in VIEWS] * 2
    with ThreadPoolExecutor(8) as pool:
        outputs = list(pool.map(lambda j: owconv.convert(f"examples/{j[0]}.ow", **VIEWS[j[1]]), jobs))
    assert outputs == [golden(example, view) for example, view in jobs]


def test_the_readme_example_runs():
    example = SOURCE_DIR / "examples/api/list_paragraphs.py"
    said = subprocess.run([sys.executable, str(example), "examples/damaged.ow"],
                          capture_output=True, text=True)  # fmt: skip
    assert said.returncode == 1
    assert said.stderr == "ends early at offset 1541\n"
    lines = said.stdout.splitlines()
    assert lines[0] == "  1   512 MEMO"
    assert lines[-1] == "  8     - Thank"
    assert len(lines) == len(json_paragraphs("damaged"))


def test_bindings_lay_out_records_as_the_header_does():
    from owconv import _lib

    bindings = {
        "vwhost_result": _lib.Result,
        "vwhost_run": _lib.RunStruct,
        "vwhost_paragraph": _lib.ParagraphStruct,
        "vwhost_paragraphs": _lib.ParagraphsStruct,
        "vwhost_format_info": _lib.FormatInfo,
        "vwhost_filter_info": _lib.FilterInfo,
        "vwhost_batch_counts": _lib.BatchCounts,
    }
    dump = subprocess.run([os.environ["OWCONV_LAYOUT_DUMP"]], capture_output=True, text=True,
                          check=True).stdout
    seen = set()
    for line in dump.splitlines():
        record, field, *numbers = line.split()
        binding = bindings[record]
        if field == "-":
            assert ctypes.sizeof(binding) == int(numbers[0]), record
            continue
        seen.add((record, field))
        described = getattr(binding, field)
        assert (described.offset, described.size) == tuple(map(int, numbers)), f"{record}.{field}"
    declared = {(record, name) for record, binding in bindings.items()
                for name, *_ in binding._fields_}
    assert declared == seen


@pytest.mark.parametrize("format", [f.name for f in owconv.formats() if f.package])
@pytest.mark.parametrize("fonts", [None, {1: "Courier Prime", 3: "Serif"}])
def test_packages_come_back_as_owconvs_bytes(format, fonts, tmp_path):
    package = owconv.convert("examples/styles.ow", format=format, fonts=fonts)
    assert isinstance(package, bytes) and package.startswith(b"PK\x03\x04")
    target = tmp_path / f"styles.{format}"
    font_args = [f"--font={n}={family}" for n, family in (fonts or {}).items()]
    subprocess.run([os.environ["OWCONV_PROGRAM"], *font_args, "-o", target, "examples/styles.ow"],
                   check=True)  # fmt: skip
    assert package == target.read_bytes()


@pytest.mark.parametrize("number", [256, -1, 2**40])
def test_a_font_number_out_of_range_is_refused(number):
    with pytest.raises(owconv.InvalidArgumentError, match="font numbers go from 0 to 255"):
        owconv.convert("examples/letter.ow", format="odt", fonts={number: "Serif"})
