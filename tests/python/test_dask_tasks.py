"""How the distributed run cuts the walk's lines into tasks: it parses
only an archive's line, so a name that spells the archive key must still
count as one file, and an archive counts by its size."""

import json
import os
import subprocess
import zipfile

import pytest

from owconv import batch
from owconv import dask as owconv_dask

MAKE_BATCH = os.environ.get("OWCONV_MAKE_BATCH", "make_batch")


@pytest.fixture
def walked(tmp_path):
    """The walk's line for each input of a small tree, by its base name."""
    src = tmp_path / "src"
    subprocess.run([MAKE_BATCH, str(src), "40"], check=True)
    documents = sorted(src.iterdir())
    (src / 'x"archive":true.ow').write_bytes(documents[0].read_bytes())
    with zipfile.ZipFile(src / "set.zip", "w", zipfile.ZIP_STORED) as z:
        for d in documents:
            z.write(d, d.name)
    lines = batch.plan(batch.Request((str(src),), f"{tmp_path / 'out'}/"))
    return {os.path.basename(json.loads(line)["path"]): line for line in lines}, src


def test_a_line_weighs_one_file_or_its_archives_share(walked):
    lines, src = walked
    archive = (src / "set.zip").stat().st_size
    cases = [
        ("d00.ow", 1),
        ('x"archive":true.ow', 1),  # the key in a name is escaped
        ("set.zip", archive // owconv_dask.ARCHIVE_BYTES_PER_DOCUMENT),
    ]
    assert archive // owconv_dask.ARCHIVE_BYTES_PER_DOCUMENT > 1
    for name, weight in cases:
        assert owconv_dask.line_weight(lines[name]) == weight, name


def test_tasks_follow_the_walk_and_keep_an_archive_whole(walked):
    lines, _ = walked
    walk = list(lines.values())
    tasks = owconv_dask.cut_tasks(walk, 8)
    assert [line for task in tasks for line in task.items] == walk
    assert [task.number for task in tasks] == list(range(len(tasks)))
    assert all(task.weight <= 8 or len(task.items) == 1 for task in tasks)
    assert [task.items for task in tasks if lines["set.zip"] in task.items] == [[lines["set.zip"]]]
