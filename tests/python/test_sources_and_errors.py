"""Sources as Python code holds them (binary file objects, read as
streams), the exceptions a file the system refuses raises, and the
package's version, metadata and typing."""

import errno
import importlib.metadata
import importlib.util
import io
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import owconv

from conftest import SOURCE_DIR, golden


class ReadOnly:
    """A stream with read() alone, as some wrappers have."""

    def __init__(self, data: bytes) -> None:
        self._data = io.BytesIO(data)

    def read(self, size: int = -1) -> bytes:
        return self._data.read(min(size, 1000))

    def __enter__(self) -> "ReadOnly":
        return self

    def __exit__(self, *exc: object) -> None:
        pass


def _pipe_file(data: bytes):
    # The reading end of a pipe as a file object, fed by a thread.
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb") as out:
            out.write(data)

    threading.Thread(target=feed, daemon=True).start()
    return os.fdopen(read_end, "rb")


LETTER = (SOURCE_DIR / "examples/letter.ow").read_bytes()

FILE_OBJECTS = {
    "open rb": lambda: open("examples/letter.ow", "rb"),
    "unbuffered": lambda: open("examples/letter.ow", "rb", buffering=0),
    "BytesIO": lambda: io.BytesIO(LETTER),
    "a pipe": lambda: _pipe_file(LETTER),
    "read() only": lambda: ReadOnly(LETTER),
}


@pytest.mark.parametrize("kind", FILE_OBJECTS)
@pytest.mark.parametrize("view", ["txt", "html"])
def test_a_binary_file_object_converts_as_its_path_does(kind, view):
    format = {"txt": "text", "html": "html"}[view]
    with FILE_OBJECTS[kind]() as stream:
        output = owconv.convert(stream, format)
    if view == "txt":
        assert output == golden("letter", "txt")
    else:
        # HTML names its input; the rest is the path's page.
        assert output == owconv.convert(io.BytesIO(LETTER), format)
    with FILE_OBJECTS[kind]() as stream, owconv.open(stream) as document:
        assert [p.text for p in document] == [p.text for p in owconv.open("examples/letter.ow")]


def test_a_pipe_of_64_mib_is_read_in_bounded_memory(tmp_path):
    # Run alone, so that what the test process holds already does not
    # hide the growth.
    code = """
import os, resource, subprocess, sys
import owconv
maker = subprocess.Popen([sys.argv[1], "prose", "64"], stdout=subprocess.PIPE)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

class Count:
    written = 0
    def write(self, data):
        self.written += len(data)

out = Count()
owconv.convert_into(maker.stdout, out)
assert maker.wait() == 0
print(out.written, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""
    said = subprocess.run([sys.executable, "-c", code, os.environ["OWCONV_BIG_DOCUMENT"]],
                          capture_output=True, text=True, check=True)  # fmt: skip
    written, grown_kib = map(int, said.stdout.split())
    assert written > 32 << 20
    assert grown_kib < 24 * 1024, f"{grown_kib} KiB more for a 64 MiB pipe"


def test_an_exception_of_the_file_object_is_raised_again():
    class Failing(io.RawIOBase):
        def __init__(self) -> None:
            self.calls = 0

        def readable(self) -> bool:
            return True

        def readinto(self, buffer) -> int:
            self.calls += 1
            if self.calls > 1:
                raise ConnectionResetError("peer went away")
            buffer[:512] = LETTER[:512]
            return 512

    with pytest.raises(ConnectionResetError, match="peer went away"):
        owconv.convert(Failing())
    with pytest.raises(ConnectionResetError):
        with owconv.open(Failing()) as document:
            list(document)


def test_a_text_file_object_is_refused():
    with open("examples/letter.ow", encoding="latin-1") as text:
        with pytest.raises(TypeError, match="a path, bytes or a binary file"):
            owconv.convert(text)


def _locked(tmp_path: Path) -> Path:
    locked = tmp_path / "locked.ow"
    locked.write_bytes(LETTER)
    locked.chmod(0)
    return locked


REFUSED = {
    "missing": (lambda tmp: tmp / "missing.ow", FileNotFoundError, errno.ENOENT),
    "a directory": (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
    "unreadable": (_locked, PermissionError, errno.EACCES),
}


@pytest.mark.parametrize("case", REFUSED)
def test_a_file_the_system_refuses_raises_its_oserror(case, tmp_path):
    make, kind, number = REFUSED[case]
    path = str(make(tmp_path))
    if case == "unreadable" and os.geteuid() == 0:
        # Root reads it anyway: ask as nobody.
        code = f"""
import owconv
try:
    owconv.convert({path!r})
except owconv.ReadError as e:
    print(isinstance(e, PermissionError), e.errno, e.filename)
"""
        tmp_path.chmod(0o755)
        as_nobody = dict(user=65534, group=65534, extra_groups=[], capture_output=True, text=True)
        # A tree under root's home is out of nobody's reach.
        if subprocess.run([sys.executable, "-c", "import owconv"], **as_nobody).returncode != 0:
            pytest.skip("user nobody cannot import owconv from where it is built")
        said = subprocess.run([sys.executable, "-c", code], check=True, **as_nobody)
        assert said.stdout.split() == ["True", str(number), path], said.stderr
        return
    for call in (lambda: owconv.convert(path), lambda: owconv.open(path)):
        with pytest.raises(kind) as raised:
            call()
        error = raised.value
        assert isinstance(error, owconv.ReadError) and isinstance(error, owconv.Error)
        assert (error.errno, error.filename) == (number, path)
        assert str(error).startswith(path + ": "), str(error)


def test_a_read_error_is_an_oserror():
    assert issubclass(owconv.ReadError, OSError)
    with pytest.raises(OSError):
        owconv.convert(io.BytesIO(b""))


def test_the_version_is_the_librarys_and_the_metadatas():
    assert owconv.__version__ == owconv.library_version()
    assert importlib.metadata.version("owconv") == owconv.__version__
    assert (Path(owconv.__file__).parent / "py.typed").is_file()


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                    reason="mypy is not installed (Debian's mypy)")
def test_the_examples_type_check_strictly():
    examples = sorted(str(p) for p in (SOURCE_DIR / "examples").rglob("*.py"))
    said = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir=/dev/null", *examples],
        capture_output=True, text=True)  # fmt: skip
    assert said.returncode == 0, said.stdout
