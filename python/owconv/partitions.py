"""The sources of a distributed run as partitions the workers walk
themselves: each directory at the top of a source, walked by owconv's own
walk into its own output directory, as one unit; the files beside them
in runs, planned on the client. Only the top of each source is listed
here, so that the client's cost does not grow with the documents.

A directory walked as a root of its own gives what the whole walk gives
beneath it (the same names, outputs and messages) as long as nothing the
walk decides reaches across the top: which names clash, which globs
match, where the output directory lies. Where that cannot be told from
the top alone, there are no partitions and the client walks it all."""

from __future__ import annotations

import fnmatch
import os
import stat
from dataclasses import dataclass, field


@dataclass
class Unit:
    """Consecutive inputs of the walk: `files`, roots that are files
    beside each other at the top of a source, placed by their names in
    the output directory; or `tree`, a directory walked whole into
    `output`, weighing `weight` (its own entries)."""

    files: list[str] = field(default_factory=list)
    tree: str | None = None
    output: str | None = None
    weight: int = 0


def trimmed(path: str) -> str:
    """A path without trailing slashes, as the walk joins names to it."""
    while len(path) > 1 and path.endswith("/"):
        path = path[:-1]
    return path


def clash_key(name: str) -> str:
    """What two names whose outputs could be one file (a.ow and a.OW, MEMO
    and MEMO.TXT, a directory a and an archive a.zip) share: the name up
    to its first dot, case folded. Names apart by this are never one
    output, whatever the extension or the naming rule."""
    return name.split(".", 1)[0].casefold()


def plain_glob(glob: str) -> bool:
    """A glob matched against a last component, whose match fnmatch's
    agrees with the walk's: nothing but * and ? beside plain characters."""
    return not any(c in glob for c in "/[]\\")


def inside(path: str, directory: str) -> bool:
    return path == directory or path.startswith(directory.rstrip("/") + "/")


def partitions(
    sources: list[str], output: str, include: list[str], exclude: list[str]
) -> list[Unit] | None:
    """The sources as units in walk order, or None when they must be
    walked whole on the client."""
    if not all(map(plain_glob, include + exclude)):
        return None
    real = [os.path.realpath(source) for source in sources]
    destination = os.path.realpath(output)
    for i, source in enumerate(real):
        if inside(destination, source) or any(
            inside(source, other) or inside(other, source) for other in real[i + 1:]
        ):
            return None
    units: list[Unit] = []
    keys: set[str] = set()

    def claim(name: str) -> bool:
        key = clash_key(name)
        if key in keys:
            return False
        keys.add(key)
        return True

    def file(path: str) -> None:
        if not units or units[-1].tree is not None:
            units.append(Unit())
        units[-1].files.append(path)

    out = trimmed(output)
    for source in sources:
        if not os.path.isdir(source):
            # A root that is a file (or that the walk will say it cannot
            # read) is placed by its last component.
            if not claim(os.path.basename(trimmed(source))):
                return None
            file(source)
            continue
        try:
            names = sorted(os.listdir(os.fsencode(source)))
        except OSError:
            return None  # said by the walk, in its words
        top = trimmed(source)
        for raw in names:
            if raw.startswith(b"."):
                continue  # hidden, as the walk passes it over
            name = os.fsdecode(raw)
            if any(fnmatch.fnmatchcase(name, glob) for glob in exclude):
                continue
            path = f"{top}/{name}"
            try:
                st = os.lstat(path)
            except OSError:
                return None
            if stat.S_ISLNK(st.st_mode):
                continue  # a link inside a tree is not followed
            if not claim(name):
                return None
            if stat.S_ISDIR(st.st_mode):
                try:
                    weight = len(os.listdir(path))
                except OSError:
                    return None
                units.append(Unit(tree=path, output=f"{out}/{name}", weight=max(1, weight)))
            elif stat.S_ISREG(st.st_mode) and include and not any(
                fnmatch.fnmatchcase(name, glob) for glob in include
            ):
                continue
            else:
                file(path)
    return units
