"""Where the tests find the examples and owconv's reviewed outputs."""

import os
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("OWCONV_SOURCE_DIR", Path(__file__).resolve().parents[2]))


@pytest.fixture(autouse=True)
def in_source_tree(monkeypatch):
    # The reviewed outputs name the examples relative to the source tree.
    monkeypatch.chdir(SOURCE_DIR)


def golden(example: str, view: str) -> str:
    return (SOURCE_DIR / "tests/owconv/golden" / f"{example}.{view}").read_text(encoding="utf-8")
