"""The views benchmark's instruments: what a run is said to hold on disk and
in memory, and how rounds become a ratio. Commands stand in for owconv, so
that the figures are known in advance."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import report  # noqa: E402
import run  # noqa: E402

MIB = 1 << 20

# (what the command leaves on disk while it runs, limit in MiB, at least, at most, status)
DISK_CASES = [
    # Unlinked at once and held open, as a spool is: only /proc shows it.
    ('exec 3>"$TMPDIR/spool"; rm "$TMPDIR/spool"; head -c 4M /dev/zero >&3; sleep 0.3',
     64, 4 * MIB, 5 * MIB, 0),
    # A temporary name beside the output counts; the output itself does not.
    ('head -c 3M /dev/zero >"$OUT.part"; sleep 0.3; mv "$OUT.part" "$OUT"; '
     'head -c 8M /dev/zero >>"$OUT"; sleep 0.1', 64, 3 * MIB, 4 * MIB, 0),
    # Past the limit the run is stopped, not left to fill the disk.
    ('head -c 6M /dev/zero >"$TMPDIR/big"; sleep 30', 2, 2 * MIB, 7 * MIB,
     "over the disk limit"),
]


@pytest.mark.parametrize("script,limit,least,most,status", DISK_CASES)
def test_temporary_disk(tmp_path, script, limit, least, most, status):
    out = str(tmp_path / "out" / "doc.odt")
    r = run.measure(["sh", "-c", script], {"PATH": "/usr/bin:/bin", "OUT": out}, tmp_path, out,
                    limit * MIB)
    assert r["status"] == status
    assert least <= r["temp"] <= most
    assert r["seconds"] < 20


@pytest.mark.parametrize("megabytes", [0, 64])
def test_peak_memory_is_the_child_s_own(tmp_path, megabytes):
    # A child spawned from the interpreter starts from its high-water mark;
    # the figure must be the program's, small for a small one.
    # The interpreter made large first, so that inheriting its mark shows.
    ballast = bytearray(128 * MIB)
    ballast[::4096] = b"1" * len(ballast[::4096])
    code = f"x = bytearray({megabytes} << 20); x[::4096] = b'1' * len(x[::4096])"
    r = run.measure(["/usr/bin/python3", "-c", code], {}, tmp_path, None, 64 * MIB)
    del ballast
    assert r["status"] == 0
    assert megabytes * MIB <= r["rss"] <= (megabytes + 30) * MIB


def test_ratio_pairs_each_round():
    # Rounds at different loads: the median of each round's ratio (3, 1.2,
    # 2) is 2; the ratio of the medians would be 6 / 5. A failed run drops
    # its round from the pairing.
    times = {"text": [1, 5, 6, 2], "html": [3, 6, 12, 9]}
    runs = [{"build": b, "shape": "prose", "view": v, "rep": i, "seconds": t,
             "status": "over the disk limit" if (v, i) == ("html", 3) else 0,
             "rss": 1, "temp": 0}
            for b in ("new", "old") for v, ts in times.items() for i, t in enumerate(ts)]
    for r in runs:
        if r["build"] == "new":
            r["seconds"] /= 2
    fig = report.figures({"builds": ["old", "new"], "runs": runs})
    assert fig[("old", "prose", "html")]["ratio"] == pytest.approx(2)
    assert fig[("new", "prose", "html")]["vs_first"] == pytest.approx(0.5)
    assert fig[("old", "prose", "html")]["failed"] == ["over the disk limit"]
