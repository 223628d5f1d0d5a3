#!/usr/bin/python3
"""pandoc reads what owconv writes: pandoc_check.py OWCONV LUA_FILTER DOC...

For each document:
- its Markdown, read by pandoc as GitHub Markdown and written as plain
  text (tables as their rows, block quotes unwrapped: pandoc_rows.lua),
  is owconv's text line for line, tabs and spaces exact. Markdown has no
  empty paragraph (owconv leaves a blank line for one), so the empty
  lines of owconv's text are left out of the comparison.
- pandoc's reading of that Markdown as a tree has nothing but paragraphs,
  tables and block quotes, and bold, italic, struck-through and
  underlined text exactly on the characters whose runs carry attributes
  2, 4, 10 and 11 in owconv's JSON.
- its HTML, read by pandoc as HTML, is its text with white space as HTML
  reads it: pandoc does not apply the page's white-space:pre-wrap, so runs
  of spaces and tabs count as one space and empty lines as none.
A document that ended early has one more paragraph, the note at its end.
"""

import json
import re
import subprocess
import sys

ATTRIBUTES = {"Strong": 2, "Emph": 4, "Strikeout": 10, "Underline": 11}
SHOWN = {2, 4, 10, 11}
PANDOC_SECONDS = 60


class Mismatch(Exception):
    pass


def run(args, ok=(0,)):
    r = subprocess.run(args, capture_output=True, timeout=PANDOC_SECONDS)
    if r.returncode not in ok:
        raise Mismatch(f"{' '.join(args)}: status {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r.stdout.decode("utf-8")


def walk_inlines(items, attributes, line):
    """Appends (character, attributes) for each character of `items`."""
    for item in items:
        kind = item["t"]
        if kind == "Str":
            line.extend((c, frozenset(attributes["on"])) for c in item["c"])
        elif kind == "Space":
            line.append((" ", frozenset(attributes["on"])))
        elif kind in ATTRIBUTES:
            attributes["on"].add(ATTRIBUTES[kind])
            walk_inlines(item["c"], attributes, line)
            attributes["on"].discard(ATTRIBUTES[kind])
        elif kind == "RawInline" and item["c"] == ["html", "<u>"]:
            attributes["on"].add(11)
        elif kind == "RawInline" and item["c"] == ["html", "</u>"]:
            attributes["on"].discard(11)
        else:
            raise Mismatch(f"pandoc read markup where there is text: {item}")


def walk_blocks(blocks, lines):
    for block in blocks:
        kind = block["t"]
        if kind in ("Para", "Plain"):
            line = []
            walk_inlines(block["c"], {"on": set()}, line)
            lines.append(line)
        elif kind == "BlockQuote":
            walk_blocks(block["c"], lines)
        elif kind == "Table":
            head, bodies = block["c"][3], block["c"][4]
            rows = head[1] + [row for body in bodies for row in body[2] + body[3]]
            for row in rows:
                line = []
                for i, cell in enumerate(row[1]):
                    if i > 0:
                        line.append(("\t", None))
                    parts = []
                    walk_blocks(cell[4], parts)
                    for part in parts:
                        line.extend(part)
                lines.append(line)
        else:
            raise Mismatch(f"pandoc read a {kind} block: {block}")


def our_lines(document):
    """(character, attributes) per paragraph from owconv's JSON; None
    where the JSON gives no attributes (tabs, special characters)."""
    lines = []
    for paragraph in document["paragraphs"]:
        line = []
        for run_ in paragraph["runs"]:
            if run_["kind"] == "text":
                on = frozenset(a for a in run_["attributes"] if a in SHOWN)
                line.extend((c, on) for c in run_["text"])
            elif run_["kind"] == "tab":
                line.append(("\t", None))
            else:
                line.append(("\u00b7", None))
        lines.append(line)
    return lines


def note(document):
    if document["complete"]:
        return []
    return [f"The document ends early, at offset {document['ends_at']}: what followed is missing."]


def text_of(line):
    return "".join(c for c, _ in line)


def compare_lines(what, ours, theirs):
    if ours == theirs:
        return
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            raise Mismatch(f"{what}: line {i + 1}: ours {a!r}, pandoc's {b!r}")
    raise Mismatch(f"{what}: {len(ours)} lines, pandoc has {len(theirs)}; "
                   f"first extra: {(ours + theirs)[min(len(ours), len(theirs))]!r}")


def check(owconv, lua, path):
    ok = (0, 1)  # 1: the document ends early, which is checked too
    text = run(owconv + ["-f", "text", path], ok)
    md = run(owconv + ["-f", "md", path], ok)
    html = run(owconv + ["-f", "html", path], ok)
    document = json.loads(run(owconv + ["-f", "json", path], ok))
    expected = text.split("\n")[:-1] + note(document)

    r = subprocess.run(["pandoc", "-f", "gfm", "-t", "plain-strikeout", "--wrap=none",
                        "--lua-filter", lua], input=md.encode(), capture_output=True,
                       timeout=PANDOC_SECONDS, check=True)
    plain = r.stdout.decode()
    blocks = plain[:-1].split("\n\n") if plain else []
    compare_lines("md as plain text", [line for line in expected if line], blocks)

    r = subprocess.run(["pandoc", "-f", "gfm", "-t", "json"], input=md.encode(),
                       capture_output=True, timeout=PANDOC_SECONDS, check=True)
    theirs = []
    walk_blocks(json.loads(r.stdout)["blocks"], theirs)
    if not document["complete"]:
        if not theirs or text_of(theirs[-1]) != note(document)[0]:
            raise Mismatch("md: the note of an early end is missing")
        theirs.pop()
    ours = [line for line in our_lines(document) if line]
    if len(ours) != len(theirs):
        compare_lines("md's text as a tree", [text_of(l) for l in ours], [text_of(l) for l in theirs])
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if text_of(a) != text_of(b):
            raise Mismatch(f"md as a tree: line {i + 1}: ours {text_of(a)!r}, pandoc's {text_of(b)!r}")
        for at, ((c, x), (_, y)) in enumerate(zip(a, b)):
            if x is not None and x != y:
                raise Mismatch(f"md: line {i + 1} {text_of(a)!r}, character {at + 1} {c!r}: "
                               f"attributes {sorted(x)}, pandoc reads {sorted(y)}")

    r = subprocess.run(["pandoc", "-f", "html", "-t", "plain", "--wrap=none"], input=html.encode(),
                       capture_output=True, timeout=PANDOC_SECONDS, check=True)
    def as_html_reads(lines):
        collapsed = (re.sub(r"[ \t\n]+", " ", line).strip(" ") for line in lines)
        return [line for line in collapsed if line]
    compare_lines("html as plain text", as_html_reads(expected),
                  as_html_reads(r.stdout.decode().split("\n")))


def main():
    owconv = sys.argv[1].split("|")  # an emulator may come first
    lua = sys.argv[2]
    failures = 0
    for path in sys.argv[3:]:
        try:
            check(owconv, lua, path)
        except (Mismatch, subprocess.SubprocessError) as e:
            failures += 1
            print(f"{path}: {e}")
    print(f"pandoc check: {len(sys.argv) - 3 - failures} documents read back, {failures} not")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
