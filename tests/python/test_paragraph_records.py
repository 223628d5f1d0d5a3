"""Paragraphs as the package hands them out, many from one call into the
library: values that compare and hash by their fields and cannot be
changed, and paragraphs longer than the room the library fills in one
call still whole."""

import dataclasses
import json
import os
import pickle
import subprocess

import pytest

import owconv
from test_owconv import as_json


def test_paragraphs_and_runs_are_values_by_their_fields():
    first = list(owconv.open("examples/styles.ow"))
    again = list(owconv.open("examples/styles.ow"))
    assert first == again and first is not again
    assert {hash(p) for p in first} == {hash(p) for p in again}
    assert len(set(first + again)) == len(first)
    p, q = first[0], first[1]
    assert p != q and p != tuple(p) and p.runs[0] != tuple(p.runs[0])
    assert repr(p).startswith(f"Paragraph(number=1, text={p.text!r}, runs=(Run(kind=")
    for name, value in [("text", "changed"), ("number", 7), ("runs", ())]:
        with pytest.raises(AttributeError):
            setattr(p, name, value)
    run = owconv.Run("text", "a", {2}, 1, 24)
    assert run == owconv.Run("text", "a", frozenset({2}), 1, 24, 0, 0)
    assert (run.kind, run.attributes, run.cells, run.code) == ("text", frozenset({2}), 0, 0)
    bold = [r.attributes for para in first for r in para.runs if r.attributes == {2}]
    assert bold and all(a is bold[0] for a in bold)
    resume = next(para.resume for para in first if para.resume)
    assert dataclasses.is_dataclass(resume) and len(resume.record) == 40
    # Values travel to another process (as Dask's results do), with the
    # runs that have been read.
    assert pickle.loads(pickle.dumps(first)) == first
    assert pickle.loads(pickle.dumps(run)) == run


@pytest.mark.parametrize("kind", ["paragraph", "tabs", "specials"])
def test_paragraphs_past_one_calls_room_come_whole(tmp_path, kind):
    # 1 MiB in one paragraph, of text or of runs by the thousand, outgrows
    # what the reader gives the library to fill at once; the JSON view
    # says what it must be, as far as the library hands out (the first
    # 65536 runs of a paragraph that has more).
    path = tmp_path / f"{kind}.ow"
    with path.open("wb") as out:
        subprocess.run([os.environ["OWCONV_BIG_DOCUMENT"], kind, "1"], stdout=out, check=True)
    expected = json.loads(owconv.convert(path, format="json"))["paragraphs"]
    with owconv.open(path) as document:
        got = list(document)
    assert document.complete and len(got) == len(expected)
    for p, shown in zip(got, expected):
        del shown["mark_after"]
        if p.truncated:
            assert len(p.runs) == 65536 < len(shown["runs"])
            shown["runs"] = shown["runs"][:65536]
            assert shown["text"].startswith(p.text)
            shown["text"] = p.text
        assert as_json(p) == shown
