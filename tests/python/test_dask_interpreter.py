"""What the distributed run says when this interpreter cannot import
distributed: which interpreter it is, and the fix for it (another python3
first on PATH while Debian's package is installed, or no package)."""

import sys

import pytest

from owconv import dask as owconv_dask


@pytest.mark.parametrize(
    "executable, debian_has_it, fix",
    [
        ("/home/u/.pyenv/versions/3.12.1/bin/python3", True,
         "it is installed for /usr/bin/python3: run /usr/bin/python3 -m owconv.dask"),
        ("/usr/bin/python3", False, "install it with: apt install python3-distributed"),
    ],
)
def test_names_the_interpreter_and_the_fix(monkeypatch, capsys, tmp_path, executable,
                                           debian_has_it, fix):
    debian = tmp_path / "distributed"
    if debian_has_it:
        debian.mkdir()
    monkeypatch.setattr(owconv_dask, "DEBIAN_DISTRIBUTED", debian)
    monkeypatch.setattr(sys, "executable", executable)
    # None in sys.modules makes the import fail, as where it is not installed.
    monkeypatch.setitem(sys.modules, "distributed", None)
    assert owconv_dask.main(["in/", "out/", "--local", "1"]) == 2
    said = capsys.readouterr().err
    assert said == (f"owconv: the distributed run needs Debian's python3-distributed, which "
                    f"{executable} cannot import; {fix}\n")
