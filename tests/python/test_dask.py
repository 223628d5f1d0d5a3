"""The distributed run against owconv -r on one machine: the same tree,
the same messages and summary, byte for byte, on a local cluster of
worker processes on the loopback, also when a worker is killed."""

import contextlib
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import time
import zipfile
from pathlib import Path

import pytest

distributed = pytest.importorskip(
    "distributed", reason="the distributed run needs Debian's python3-distributed"
)

from owconv import dask as owconv_dask  # noqa: E402

OWCONV = os.environ.get("OWCONV_PROGRAM", "owconv")
MAKE_BATCH = os.environ.get("OWCONV_MAKE_BATCH", "make_batch")
# Bounds each run, a killed one included, so that a hung cluster fails the
# test rather than ctest's whole timeout.
RUN_SECONDS = 120

pytestmark = [
    pytest.mark.skipif(
        bool(os.environ.get("OWCONV_TEST_SANITIZED")),
        reason="worker processes under the sanitizer's preload are too slow to time",
    ),
    # Debian's tornado and distributed disagree on event loops; not ours.
    pytest.mark.filterwarnings("ignore::DeprecationWarning"),
]


def make_tree(root: Path, documents: int) -> Path:
    """Documents, an archive of each kind, and what owconv has to refuse or
    skip: a member reaching out of its archive, two inputs for one output,
    files that are not documents."""
    src = root / "src"
    src.mkdir()
    subprocess.run([MAKE_BATCH, str(src / "docs"), str(documents)], check=True)
    some = sorted((src / "docs").iterdir())[:12]
    (src / "mixed").mkdir()
    with zipfile.ZipFile(src / "mixed" / "disks.zip", "w") as z:
        for d in some[:6]:
            z.write(d, "letters/" + d.name)
        z.writestr("../outside.ow", some[0].read_bytes())
        z.writestr("readme.txt", "not a document\n")
    with tarfile.open(src / "mixed" / "backup.tar.gz", "w:gz") as t:
        for d in some[6:]:
            t.add(d, "set/" + d.name)
    (src / "mixed" / "a.ow").write_bytes(some[0].read_bytes())
    (src / "mixed" / "a.txt").write_bytes(b"takes a.ow's output name\n")
    (src / "mixed" / "empty.ow").write_bytes(b"")
    return src


def tree_of(directory: Path) -> dict:
    return {
        str(p.relative_to(directory)): p.read_bytes()
        for p in sorted(directory.rglob("*"))
        if p.is_file()
    }


def owconv_r(src: Path, dst: Path, *options: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [OWCONV, "-r", *options, "-o", f"{dst}/", str(src)],
        capture_output=True,
        timeout=RUN_SECONDS,
    )


def dask_command(src: Path, dst: Path, *options: str) -> list:
    return [sys.executable, "-m", "owconv.dask", *options, str(src), str(dst)]


def dask_run(src: Path, dst: Path, *options: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        dask_command(src, dst, *options), capture_output=True, timeout=RUN_SECONDS
    )


def said(run, dst: Path) -> str:
    """What a run said, its output directory called DST."""
    return run.stderr.decode().replace(str(dst), "DST")


def assert_same_run(alone, alone_dst: Path, spread, spread_dst: Path):
    assert said(spread, spread_dst) == said(alone, alone_dst)
    assert spread.returncode == alone.returncode


@pytest.fixture
def local_cluster():
    cluster = owconv_dask.local_cluster(3)
    client = distributed.Client(cluster)
    yield cluster, client
    client.close()
    cluster.close()


# The second run also names every output after its input's extension.
@pytest.mark.parametrize("view", [[], ["-t", "html", "--names", "append"]],
                         ids=["text", "html"])
def test_local_cluster_makes_owconvs_tree_and_summary(tmp_path, view):
    src = make_tree(tmp_path, 120)
    alone = owconv_r(src, tmp_path / "alone", *view)
    spread = dask_run(src, tmp_path / "spread", "--local", "3", "--task-documents", "25", *view)
    assert b".." in alone.stderr
    appended = "append" in view
    assert (b"keeping its extension" in alone.stderr) != appended
    assert (tmp_path / "alone" / "mixed" / "a.ow.html").exists() == appended
    assert_same_run(alone, tmp_path / "alone", spread, tmp_path / "spread")
    assert tree_of(tmp_path / "spread") == tree_of(tmp_path / "alone")


def top_with_empty_directories(top: Path) -> list:
    """Directories the whole walk makes no output directory for (nothing
    in them, a FIFO alone) beside one holding only a file it skips."""
    for empty in ("empty", "fifo", "nested/empty", "skipped"):
        (top / empty).mkdir(parents=True)
    os.mkfifo(top / "fifo" / "pipe")
    (top / "skipped" / "notes.txt").write_bytes(b"not a document\n")
    return [top]


def top_with_a_clash_across_a_directory(top: Path) -> list:
    """a.OW < a.P/ < a.ow in byte order: the second document's output name
    is taken by the first, with a directory walked between them."""
    (top / "a.P").mkdir()
    for name in ("a.OW", "a.ow", "a.P/b.ow"):
        (top / name).write_bytes(min((top / "docs").iterdir()).read_bytes())
    return [top]


def top_narrowed_by_globs(top: Path) -> list:
    """--exclude skip* and --include *.ow, each deciding an entry at the top."""
    shutil.copytree(top / "docs", top / "skipped")
    (top / "memo.doc").write_bytes(min((top / "docs").iterdir()).read_bytes())
    return [top]


def two_sources_with_one_directory(top: Path) -> list:
    """Two sources whose directories of one name share an output directory."""
    other = top.parent / "other"
    shutil.copytree(top, other)
    return [top, other]


@pytest.mark.parametrize("make, options", [
    (top_with_empty_directories, ()),
    (top_with_a_clash_across_a_directory, ()),
    (top_narrowed_by_globs, ("--exclude", "skip*", "--include", "*.ow")),
    (two_sources_with_one_directory, ()),
], ids=lambda case: getattr(case, "__name__", ""))
def test_the_top_of_a_source_parts_as_the_whole_walk_would(tmp_path, make, options):
    top = tmp_path / "src"
    top.mkdir()
    subprocess.run([MAKE_BATCH, str(top / "docs"), "6"], check=True)
    sources = [str(source) for source in make(top)]
    alone = subprocess.run([OWCONV, "-r", *options, "-o", f"{tmp_path / 'alone'}/", *sources],
                           capture_output=True, timeout=RUN_SECONDS)
    spread = subprocess.run([sys.executable, "-m", "owconv.dask", "--local", "2", *options,
                             *sources, str(tmp_path / "spread")],
                            capture_output=True, timeout=RUN_SECONDS)
    assert_same_run(alone, tmp_path / "alone", spread, tmp_path / "spread")
    made = {directory: sorted(p.relative_to(directory) for p in directory.rglob("*"))
            for directory in (tmp_path / "alone", tmp_path / "spread")}
    assert made[tmp_path / "spread"] == made[tmp_path / "alone"]
    assert tree_of(tmp_path / "spread") == tree_of(tmp_path / "alone")


def test_the_paper_reaches_the_workers_packages(tmp_path):
    src = make_tree(tmp_path, 10)
    options = ("-f", "odt", "--paper", "a4")
    alone = owconv_r(src, tmp_path / "alone", *options)
    spread = dask_run(src, tmp_path / "spread", "--local", "2", *options)
    assert_same_run(alone, tmp_path / "alone", spread, tmp_path / "spread")
    made = tree_of(tmp_path / "spread")
    assert made == tree_of(tmp_path / "alone")
    packages = [data for name, data in made.items() if name.endswith(".odt")]
    assert packages and all(b'fo:page-width="8.2681in"' in zip_member(data, "styles.xml")
                            for data in packages)  # fmt: skip


def zip_member(data: bytes, name: str) -> bytes:
    with zipfile.ZipFile(io.BytesIO(data)) as package:
        return package.read(name)


# Trees the kill test tries in turn, until a run outlasts the moment of
# the kill: a faster machine gets a bigger one.
KILL_TREES = (3000, 12000)


def test_a_worker_killed_mid_run_costs_only_a_retry(tmp_path, local_cluster):
    cluster, client = local_cluster
    for documents in KILL_TREES:
        root = tmp_path / str(documents)
        root.mkdir()
        src = make_tree(root, documents)
        alone = owconv_r(src, root / "alone")
        pids = sorted(client.run(os.getpid).values())
        dst = root / "spread"
        run = subprocess.Popen(
            dask_command(src, dst, "--scheduler", cluster.scheduler_address, "--task-documents",
                         "50"),
            stderr=subprocess.PIPE,
        )
        # Killed once a tenth of the outputs is there: every worker is then
        # inside a task, with more to come.
        deadline = time.monotonic() + RUN_SECONDS
        while run.poll() is None and time.monotonic() < deadline:
            if (dst / "docs").is_dir() and len(os.listdir(dst / "docs")) >= documents // 10:
                break
            time.sleep(0.005)
        if run.poll() is not None:
            run.communicate()
            shutil.rmtree(root)
            continue
        os.kill(pids[0], signal.SIGKILL)
        run.stderr = run.communicate(timeout=RUN_SECONDS)[1]
        assert_same_run(alone, root / "alone", run, dst)
        assert tree_of(dst) == tree_of(root / "alone")
        assert pids[0] not in client.run(os.getpid).values()
        return
    pytest.skip(f"every run ({', '.join(map(str, KILL_TREES))} documents) ended before a tenth "
                "of its outputs could be seen: no worker was killed mid-run on this machine")


@pytest.fixture
def killable_scheduler(tmp_path):
    """A scheduler in a process of its own, for a test to kill, and two
    worker processes of one thread each; every port on the loopback."""
    here = tmp_path / "cluster"
    here.mkdir()
    address_file = here / "scheduler.json"

    def start(module: str, *arguments: str) -> subprocess.Popen:
        return subprocess.Popen(
            [sys.executable, "-m", f"distributed.cli.{module}", "--host", "127.0.0.1",
             "--no-dashboard", "--scheduler-file", str(address_file), *arguments],
            cwd=here, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)

    started = [start("dask_scheduler", "--port", "0")]
    try:
        deadline = time.monotonic() + RUN_SECONDS
        while not address_file.is_file() or not address_file.stat().st_size:
            assert started[0].poll() is None and time.monotonic() < deadline, "no scheduler"
            time.sleep(0.02)
        started.append(start("dask_worker", "--nworkers", "2", "--nthreads", "1",
                             "--local-directory", str(here)))
        yield json.loads(address_file.read_text())["address"], started
    finally:
        for process in started:  # their worker processes too
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def journal_records(*paths: Path) -> list:
    """The records of journals, or of their parts, in order."""
    return [json.loads(line) for path in paths for line in path.read_text().splitlines()[1:]]


def names(records: list) -> list:
    return [record["name"] for record in records]


def cancel_every_task(address: str) -> None:
    """Cancels the tasks of every client of the scheduler, as a user at
    another client may."""
    with distributed.Client(address) as client:
        keys = client.run_on_scheduler(lambda dask_scheduler: list(dask_scheduler.tasks))
        client.cancel([distributed.Future(key, client, inform=False) for key in keys], force=True)


@pytest.mark.parametrize("stop, why", [
    (lambda scheduler, address: scheduler.kill(), "the scheduler was lost"),
    (lambda scheduler, address: cancel_every_task(address), "tasks were cancelled"),
], ids=["scheduler-killed", "tasks-cancelled"])
def test_a_run_cut_short_says_so_and_a_rerun_converts_only_what_is_missing(
        tmp_path, killable_scheduler, stop, why):
    address, (scheduler, workers) = killable_scheduler
    src = make_tree(tmp_path, 1500)
    alone = owconv_r(src, tmp_path / "alone")
    dst, journal = tmp_path / "out", tmp_path / "journal"
    run = subprocess.Popen(
        dask_command(src, dst, "--scheduler", address, "--task-documents", "10",
                     "--journal", str(journal)),
        stderr=subprocess.PIPE)
    # Cut short once a few of the 150 tasks have come back: in the middle
    # of the run.
    deadline = time.monotonic() + RUN_SECONDS
    while run.poll() is None and time.monotonic() < deadline:
        if journal.is_file() and journal.read_bytes().count(b"\n") > 30:
            break
        time.sleep(0.005)
    assert run.poll() is None, "the run ended before it could be cut short"
    stop(scheduler, address)
    run.stderr = run.communicate(timeout=RUN_SECONDS)[1]
    lines = said(run, dst).splitlines()
    # Said once, not as inputs that failed; the summary counts what the
    # tasks that came back converted, their records in the journal.
    assert run.returncode == 1
    assert re.fullmatch(rf"owconv: {why}: \d+ tasks? not run", lines[-2]), lines
    assert not set(lines[:-2]) - set(said(alone, tmp_path / "alone").splitlines()), lines
    kept = journal_records(journal)
    converted = sum(record["outcome"] == "converted" for record in kept)
    assert converted and lines[-1].startswith(f"{converted} converted, "), lines[-1]
    # The tasks the workers finished since left their parts.
    os.killpg(workers.pid, signal.SIGKILL)
    workers.wait()
    kept += journal_records(*sorted(tmp_path.glob("journal.part-*[0-9]")))
    again = dask_run(src, dst, "--local", "2", "--task-documents", "10", "--journal", str(journal))
    assert again.returncode == alone.returncode
    assert again.stderr.decode().splitlines()[-1] == alone.stderr.decode().splitlines()[-1]
    assert tree_of(dst) == tree_of(tmp_path / "alone")
    assert not list(tmp_path.glob("journal.part-*[0-9]"))
    # The parts were merged after the journal's own records, and the rerun
    # converted only what no record held (nothing, if the workers went
    # through every task before they were killed), each once.
    after = journal_records(journal)
    assert after[: len(kept)] == kept
    converted_again = names(after[len(kept):])
    assert not set(converted_again) & set(names(kept))
    assert len(set(converted_again)) == len(converted_again)


def test_owconv_resumes_the_journal_of_a_distributed_run(tmp_path):
    src = make_tree(tmp_path, 60)
    dst, journal = tmp_path / "out", tmp_path / "journal"
    alone = owconv_r(src, tmp_path / "alone")
    first = dask_run(src, dst, "--local", "2", "--task-documents", "20", "--journal", str(journal))
    assert_same_run(alone, tmp_path / "alone", first, dst)
    times = {p: p.stat().st_mtime_ns for p in dst.rglob("*") if p.is_file()}
    # Nothing is left to do: no output is written again, and the summary
    # is the whole batch's.
    again = owconv_r(src, dst, "--journal", str(journal))
    assert again.stderr.decode().splitlines()[-1] == alone.stderr.decode().splitlines()[-1]
    assert {p: p.stat().st_mtime_ns for p in dst.rglob("*") if p.is_file()} == times
    # A journal kept for another output directory is refused, in owconv's
    # words to the last byte (they hold the journal's header).
    other = dask_run(src, tmp_path / "other", "--local", "1", "--journal", str(journal))
    refused = owconv_r(src, tmp_path / "other", "--journal", str(journal))
    assert other.returncode == 2 and b"of another batch" in other.stderr
    assert other.stderr == refused.stderr and len(refused.stderr) > 256


def test_a_part_it_cannot_merge_is_left_alone_in_owconvs_words(tmp_path):
    src, dst, journal = tmp_path / "src", tmp_path / "out", tmp_path / "journal"
    subprocess.run([MAKE_BATCH, str(src), "30"], check=True)
    stray = tmp_path / "journal.part-0-00000"
    stray.write_text("{}\n")
    warning = (f"owconv: {stray}: left alone: it is of another batch (its sources, output or "
               "settings differ)")
    first = owconv_r(src, dst, "--journal", str(journal))
    again = dask_run(src, dst, "--local", "1", "--task-documents", "10", "--journal", str(journal))
    for run in first, again:
        assert run.returncode == 0 and run.stderr.decode().splitlines()[0] == warning
    # The tasks' own parts are gone once their records are in the journal.
    assert list(tmp_path.glob("journal.part-*")) == [stray]


def test_a_distributed_run_resumes_owconvs_journal(tmp_path):
    src = make_tree(tmp_path, 60)
    dst, journal = tmp_path / "out", tmp_path / "journal"
    first = owconv_r(src, dst, "--journal", str(journal))
    whole = tree_of(dst)
    # A document's output and an archive member's are lost: only they are
    # written again, the rest found done through the plan's records.
    lost = [dst / "docs" / sorted(os.listdir(dst / "docs"))[0],
            next((dst / "mixed" / "disks.zip").rglob("*.txt"))]
    for path in lost:
        path.unlink()
    # The first's record spoilt too: dropped, said first, in owconv's words.
    lines = journal.read_text().splitlines(keepends=True)
    spoilt = next(i for i, ln in enumerate(lines) if json.loads(ln).get("output") == str(lost[0]))
    lines[spoilt] = lines[spoilt][:30] + "\n"
    journal.write_text("".join(lines))
    times = {p: p.stat().st_mtime_ns for p in dst.rglob("*") if p.is_file()}
    again = dask_run(src, dst, "--local", "2", "--task-documents", "20", "--journal", str(journal))
    assert again.stderr.decode().startswith(
        f"owconv: {journal}: line {spoilt + 1} is not a journal record; dropped, as if its input "
        "were not done\n"
    )
    assert again.stderr.decode().splitlines()[-1] == first.stderr.decode().splitlines()[-1]
    assert again.returncode == first.returncode
    assert tree_of(dst) == whole
    assert {p: p.stat().st_mtime_ns for p in times} == times


def test_a_distributed_run_holds_its_journal_to_the_end(tmp_path, killable_scheduler):
    """One run per journal: while the run waits on its tasks (the workers
    stopped, so none can run), another run on the journal, owconv's or
    Dask's, is refused, naming the client, in owconv's words."""
    address, (_, workers) = killable_scheduler
    src, journal, dst = tmp_path / "src", tmp_path / "journal", tmp_path / "out"
    subprocess.run([MAKE_BATCH, str(src), "3"], check=True)
    os.killpg(workers.pid, signal.SIGSTOP)
    try:
        sources = ["--journal", str(journal), str(src)]
        dask = [sys.executable, "-m", "owconv.dask", *sources, str(dst)]
        run = subprocess.Popen([*dask, "--scheduler", address], stderr=subprocess.PIPE)
        # The header is written once the journal is held.
        deadline = time.monotonic() + RUN_SECONDS
        while not (journal.is_file() and journal.read_bytes().endswith(b"\n")):
            assert run.poll() is None and time.monotonic() < deadline, "the run held no journal"
            time.sleep(0.01)
        refused = f"owconv: {journal}: the journal is in use by another run (process {run.pid}): "
        refused += "one run at a time per journal\n"
        for other in ([OWCONV, "-r", "-o", f"{dst}/", *sources], [*dask, "--local", "1"]):
            again = subprocess.run(other, capture_output=True, timeout=RUN_SECONDS)
            assert (again.returncode, again.stderr.decode()) == (2, refused)
    finally:
        os.killpg(workers.pid, signal.SIGCONT)  # the tasks run, and the run goes on
    assert run.communicate(timeout=RUN_SECONDS)[1].decode().endswith(
        "3 converted, 0 failed, 0 skipped: not documents\n"
    )
    assert run.returncode == 0


def test_jsonl_parts_hold_each_documents_json_view(tmp_path):
    src = make_tree(tmp_path, 90)
    alone = owconv_r(src, tmp_path / "alone", "-f", "json")
    spread = dask_run(src, tmp_path / "parts", "--local", "3", "--task-documents", "40", "--jsonl")
    assert spread.stderr.decode().splitlines()[-1] == alone.stderr.decode().splitlines()[-1]
    names = sorted(os.listdir(tmp_path / "parts"))
    assert names == [f"part-{n:05d}.jsonl" for n in range(len(names))] and len(names) > 1
    documents = [
        json.loads(line)
        for name in names
        for line in (tmp_path / "parts" / name).read_text(encoding="utf-8").splitlines()
    ]
    expected = [json.loads(text) for text in tree_of(tmp_path / "alone").values()]
    key = lambda d: d["file"]  # noqa: E731
    assert sorted(documents, key=key) == sorted(expected, key=key)


HINT = b"Try 'python3 -m owconv.dask --help' for more information.\n"


@pytest.mark.parametrize("arguments, says", [
    (["--local", "1", "-f", "html", "--jsonl"], b"--jsonl writes the JSON view"),
    (["--local", "0"], b"1 or more workers"),
    (["--local", "1", "--no-such"], b"--no-such"),
])
def test_wrong_usage_is_refused(tmp_path, arguments, says):
    run = dask_run(tmp_path, tmp_path / "out", *arguments)
    assert run.returncode == 2 and says in run.stderr
    assert run.stderr.startswith(b"python3 -m owconv.dask: ") and run.stderr.endswith(HINT)


def test_wrong_usage_that_owconv_finds_is_said_as_owconv_says_it(tmp_path):
    alone = owconv_r(tmp_path, tmp_path / "alone", "--max-output", "lots")
    spread = dask_run(tmp_path, tmp_path / "spread", "--local", "1", "--max-output", "lots")
    assert alone.returncode == spread.returncode == 2
    fault = alone.stderr.splitlines(keepends=True)[0]
    assert fault.startswith(b"owconv: invalid --max-output")
    assert spread.stderr == fault + HINT


def test_a_task_failing_on_every_attempt_names_its_inputs(tmp_path, monkeypatch, capfd):
    src = make_tree(tmp_path, 20)

    def broken(*_):
        raise RuntimeError("the shared disk went away")

    monkeypatch.setattr(owconv_dask, "convert_task", broken)
    status = owconv_dask.main(["--local", "1", "--retries", "0", "--names", "replace", str(src),
                               str(tmp_path / "out")])
    said = capfd.readouterr().err.splitlines()
    inputs = sorted(str(p) for p in src.rglob("*") if p.is_file())
    lost = [f"owconv: {p}: not converted: its task failed on every attempt "
            "(the shared disk went away)" for p in inputs]
    # a.txt's output is a.ow's, which --names replace refuses: the walk
    # settled it, as owconv -r would.
    clash = str(src / "mixed" / "a.txt")
    assert status == 1
    assert said[-1] == f"0 converted, {len(inputs)} failed, 0 skipped: not documents"
    assert [line for line in said[:-1] if "would overwrite" not in line] == [
        line for line in lost if clash not in line
    ]
    assert any(line.startswith(f"owconv: {clash}: would overwrite") for line in said)


def on_a_terminal(command: list) -> bytes:
    """What `command` writes to standard error when that is a terminal."""
    leader, follower = os.openpty()
    run = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            data = os.read(leader, 65536)
        except OSError:  # the terminal's other end is closed
            break
        if not data:
            break
        shown += data
    os.close(leader)
    run.wait(timeout=RUN_SECONDS)
    return shown.replace(b"\r\n", b"\n")


def test_progress_on_a_terminal_is_owconvs_line_and_leaves_the_rest_alone(tmp_path):
    src = make_tree(tmp_path, 400)
    alone = owconv_r(src, tmp_path / "alone")
    shown = on_a_terminal(
        dask_command(src, tmp_path / "spread", "--local", "2", "--task-documents", "20",
                     "--progress"))
    line = (rb"\r\d+ converted, \d+ failed, \d+ skipped; [\d.]+ MiB in \d+ s, "
            rb"[\d.]+ files/s, [\d.]+ MiB/s\x1b\[K")
    assert re.search(line, shown), shown
    # Whatever follows a drawn line takes it away first, or draws anew.
    assert not re.search(line + rb"(?!\r)", shown), shown
    rest = re.sub(line, b"", shown).replace(b"\r\x1b[K", b"")
    assert rest.decode().replace(str(tmp_path / "spread"), "DST") == said(alone, tmp_path / "alone")
    # Into a pipe, plain lines (one every few seconds, so a loaded machine
    # may show some), nothing drawn in place.
    piped = dask_run(src, tmp_path / "piped", "--local", "1", "--progress")
    assert b"\r" not in piped.stderr and b"\x1b" not in piped.stderr
    plain = line.removeprefix(rb"\r").removesuffix(rb"\x1b\[K") + rb"\n"
    piped.stderr = re.sub(rb"(?m)^" + plain, b"", piped.stderr)
    assert_same_run(alone, tmp_path / "alone", piped, tmp_path / "piped")


def test_scaling_with_workers_is_printed(tmp_path, capsys):
    src = tmp_path / "src"
    documents = 8000
    subprocess.run([MAKE_BATCH, str(src), str(documents)], check=True)
    start = time.monotonic()
    assert owconv_r(src, tmp_path / "alone").returncode == 0
    seconds = time.monotonic() - start
    # pytest keeps the last runs' directories: a few hundred MB each.
    shutil.rmtree(tmp_path / "alone")
    lines = [f"owconv -r -j 1: {documents / seconds:.0f} documents/s ({seconds:.2f} s)"]
    for workers in (1, 2, 4):
        cluster = owconv_dask.local_cluster(workers)
        try:
            start = time.monotonic()
            run = dask_run(src, tmp_path / f"out{workers}", "--scheduler", cluster.scheduler_address)
            seconds = time.monotonic() - start
        finally:
            cluster.close()
        assert run.returncode == 0, run.stderr
        shutil.rmtree(tmp_path / f"out{workers}")
        lines.append(f"{workers} workers: {documents / seconds:.0f} documents/s ({seconds:.2f} s)")
    shutil.rmtree(src)
    with capsys.disabled():
        print("\ndistributed run, batch documents:", *lines, sep="\n  ")
