"""How the distributed run cuts the walk's lines into tasks: each input
counts by its size and kind, read from its line without parsing it
whole, so a name that spells a key must not be taken for it."""

import json
import os
import subprocess
import zipfile

import pytest

from owconv import batch
from owconv import dask as owconv_dask
from owconv.partitions import Unit

MAKE_BATCH = os.environ.get("OWCONV_MAKE_BATCH", "make_batch")


@pytest.fixture
def walked(tmp_path):
    """The walk's line for each input of a small tree, by its base name."""
    src = tmp_path / "src"
    subprocess.run([MAKE_BATCH, str(src), "40"], check=True)
    documents = sorted(src.iterdir())
    (src / 'x"size":99999999.ow').write_bytes(documents[0].read_bytes())
    (src / 'y"archive":true.ow').write_bytes(documents[0].read_bytes())
    (src / "large.ow").write_bytes(b"\0" * (1 << 20))
    with zipfile.ZipFile(src / "set.zip", "w", zipfile.ZIP_STORED) as z:
        for d in documents:
            z.write(d, d.name)
    lines = batch.plan(batch.Request((str(src),), f"{tmp_path / 'out'}/"))
    return {os.path.basename(json.loads(line)["path"]): line for line in lines}, src


def test_a_line_weighs_its_inputs_size(walked):
    lines, src = walked
    file_share = owconv_dask.FILE_BYTES_PER_DOCUMENT
    archive = (src / "set.zip").stat().st_size // owconv_dask.ARCHIVE_BYTES_PER_DOCUMENT
    cases = [
        ("d00.ow", 1),
        ('x"size":99999999.ow', 1),  # the keys in a name are escaped
        ('y"archive":true.ow', 1),
        ("large.ow", 1 + (1 << 20) // file_share),
        ("set.zip", archive),
    ]
    assert archive > 8
    for name, weight in cases:
        assert owconv_dask.line_weight(lines[name]) == weight, name


def test_tasks_follow_the_walk_and_keep_a_large_input_alone(walked):
    lines, _ = walked
    walk = list(lines.values())
    tasks = owconv_dask.cut_tasks(walk, 8)
    assert [line for task in tasks for line in task.items] == walk
    assert [task.number for task in tasks] == list(range(len(tasks)))
    assert all(task.weight <= 8 or len(task.items) == 1 for task in tasks)
    for large in ("set.zip", "large.ow"):
        assert [task.items for task in tasks if lines[large] in task.items] == [[lines[large]]]


def test_partitions_and_planned_lines_never_share_a_task():
    # A task holds either one request's planned lines or partitions: a
    # worker walks a task's partitions and runs nothing else, and runs
    # lines only under the request that planned them.
    first = batch.Request(("a.ow",), "out/")
    second = batch.Request(("b.ow",), "out/")
    tree = lambda name, weight: Unit(tree=name, output=f"out/{name}", weight=weight)  # noqa: E731
    steps = [("files", first), ("line", b"1"), ("line", b"2"), ("tree", tree("t1", 15)),
             ("tree", tree("t2", 15)), ("tree", tree("t3", 25)), ("files", first), ("line", b"3"),
             ("files", second), ("line", b"4")]
    tasks = []
    cutter = owconv_dask.TaskCutter(8, tasks.append)  # partitions: 40 entries a task
    for step, value in steps:
        {"files": cutter.files, "line": cutter.take, "tree": cutter.tree}[step](value)
    cutter.close()
    assert [(task.request, task.items, [name for name, _ in task.trees]) for task in tasks] == [
        (first, [b"1", b"2"], []),
        (None, [], ["t1", "t2"]),
        (None, [], ["t3"]),
        (first, [b"3"], []),
        (second, [b"4"], []),
    ]
    assert [task.number for task in tasks] == list(range(5))
