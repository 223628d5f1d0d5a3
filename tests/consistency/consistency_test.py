"""One request, every surface: each case of the table goes through owconv's
command line, the HTTP API (owconv serve on loopback), the C library
(through ctypes, call by call) and the Python package, and each must take
it or refuse it alike, refusing it for the same reason in the same words.
Each surface puts its own name for the field before the reason (owconv
"invalid --font: ", the library "invalid font: "); the reason is the
same. A value a surface cannot carry (a NUL in an argument, a count the
library takes as a number) is left out there, and says so."""

import ctypes
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
from dataclasses import dataclass

import owconv
from owconv import _lib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from serve_process import free_port, listening, stop  # noqa: E402

OWCONV = os.environ["OWCONV_PROGRAM"]
EXAMPLES = os.environ["OWCONV_EXAMPLES"]
SERVE = os.environ.get("OWCONV_SERVE") == "1"
LETTER = os.path.join(EXAMPLES, "letter.ow")

# Every name and alias of the formats a request names (the index is asked
# for in words of each surface's own: --index, /index), by the format.
FORMAT_NAMES = {
    "text": ["text", "plain", "txt"],
    "html": ["html", "htm", "xhtml"],
    "json": ["json"],
    "md": ["md", "markdown", "gfm", "commonmark"],
    "odt": ["odt"],
    "docx": ["docx"],
    "raw": ["raw"],
}
ENCODINGS = ["CP437", "CP850", "CP1252", "LATIN1"]
FORMAT_CHOICES = "text, html, json, md, odt, docx or raw"
ENCODING_CHOICES = "CP437, CP850, CP1252 or LATIN1"


def cases_of_any_case(name):
    return sorted({name, name.upper(), name.lower(), name[:1].upper() + name[1:].lower()})


@dataclass
class Case:
    name: str
    fields: dict  # field: value, as text; the field under test first
    reason: str | None = None  # None: taken
    # For a value taken: the request whose output it must make.
    same_as: dict | None = None
    validator: bool = False  # refused for going with the rest, not for its text

    @property
    def field(self):
        return next(iter(self.fields))


def table(record):
    cases = []
    for canonical, names in FORMAT_NAMES.items():
        for name in names:
            for spelled in cases_of_any_case(name):
                cases.append(Case(f"format {spelled}", {"format": spelled},
                                  same_as={"format": canonical}))  # fmt: skip
    for encoding in ENCODINGS:
        for spelled in cases_of_any_case(encoding):
            cases.append(Case(f"encoding {spelled}", {"encoding": spelled},
                              same_as={"encoding": encoding}))  # fmt: skip
    cases += [
        Case("unknown format", {"format": "pdf"}, f"unknown format 'pdf' ({FORMAT_CHOICES})"),
        Case("format with a NUL", {"format": "text\0odt"},
             f"unknown format 'text\\x00odt' ({FORMAT_CHOICES})"),
        Case("unknown encoding", {"encoding": "EBCDIC"},
             f"unknown encoding 'EBCDIC' ({ENCODING_CHOICES})"),
        Case("an encoding iconv knows but the table does not", {"encoding": "utf-8"},
             f"unknown encoding 'utf-8' ({ENCODING_CHOICES})"),
        Case("layout on text", {"layout": "1"}, same_as={"layout": "1", "format": "text"}),
        Case("layout=2", {"layout": "2"}, "'2' (0 or 1)"),
        Case("layout with html", {"layout": "1", "format": "html"},
             "applies to text only, not to html", validator=True),
        Case("a record", {"from": record}, same_as={"from": record}),
        Case("a short record", {"from": "abc"},
             "'abc' (a record is 40 hex digits, as the index lists them)"),
        Case("a record that is not hex", {"from": "g" * 40},
             f"'{'g' * 40}' (a record is 40 hex digits, as the index lists them)"),
        Case("a font", {"font": "1=Serif", "format": "odt"},
             same_as={"font": "1=Serif", "format": "odt"}),
        Case("a font with a NUL", {"font": "1=Ser\0if", "format": "odt"},
             "'1=Ser\\x00if' (a family name is UTF-8 text without control characters)"),
        Case("a font without its number", {"font": "x=Serif", "format": "odt"},
             "'x=Serif' (N=NAME, N the document's font number)"),
        Case("a font past the last number", {"font": "256=Serif", "format": "odt"},
             "'256=Serif' (font numbers go from 0 to 255)"),
        Case("a paper", {"paper": "A4", "format": "docx"},
             same_as={"paper": "a4", "format": "docx"}),
        Case("an unknown paper", {"paper": "legal", "format": "odt"}, "'legal' (letter or a4)"),
        Case("a count after a space", {"jobs": " 5"}, "' 5' (a whole number from 1 to 256)"),
        Case("a count with a sign", {"jobs": "+5"}, "'+5' (a whole number from 1 to 256)"),
        Case("a count past its range", {"jobs": "300"}, "'300' (1 to 256)"),
    ]  # fmt: skip
    return cases


class NotCarried(Exception):
    """The surface cannot carry this value at all."""


@dataclass
class Answer:
    taken: bool
    message: str = ""
    output: bytes = b""


# ---- the surfaces ---------------------------------------------------------

def usage_refusal(fields, run):
    """A command's wrong usage: status 2, and "owconv: MESSAGE" (or "owconv
    serve: MESSAGE") first on standard error."""
    assert run.returncode == 2, (fields, run.returncode, run.stderr)
    first = run.stderr.decode(errors="replace").splitlines()[0]
    said = re.fullmatch(r"owconv( serve)?: (.*)", first)
    assert said, first
    return Answer(False, said.group(2))


def owconv_cli(fields):
    args = []
    for name, value in fields.items():
        if "\0" in value:
            raise NotCarried("an argument ends at its NUL")
        if name == "layout":
            if value != "1":
                raise NotCarried("--layout takes no value")
            args.append("--layout")
        else:
            args += [{"format": "-f", "encoding": "-e", "jobs": "-j"}.get(name, "--" + name), value]
    run = subprocess.run([OWCONV, *args, LETTER], capture_output=True, timeout=60)
    if run.returncode == 0:
        return Answer(True, output=run.stdout)
    return usage_refusal(fields, run)


def owconv_cli_said(case, reason):
    if case.validator:
        return f"--{case.field} {reason}"
    if case.field in ("format", "encoding"):
        return reason
    return f"invalid --{case.field}: {reason}"


class Server:
    """owconv serve on a free loopback port."""

    def __init__(self):
        self.port = free_port()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [OWCONV, "serve", "--listen", f"127.0.0.1:{self.port}", "--workers", "2"],
            stderr=self.log)  # fmt: skip
        if listening(self.process, self.port):
            return
        self.log.seek(0)
        raise AssertionError("owconv serve did not start: " + self.log.read().decode())

    def stop(self):
        stop(self.process)
        self.log.close()

    def convert(self, fields):
        with open(LETTER, "rb") as f:
            body = f.read()
        query = urllib.parse.urlencode(fields, quote_via=urllib.parse.quote)
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            c.request("PUT", "/convert?" + query, body=body)
            r = c.getresponse()
            status, data = r.status, r.read()
        finally:
            c.close()
        if status == 200:
            return Answer(True, output=data)
        assert status == 400, (fields, status, data)
        return Answer(False, json.loads(data)["error"])


def http_command_line(fields):
    """The HTTP service's own counts are its command line's."""
    (value,) = fields.values()
    # Refused before it listens; taken, it comes to listen on loopback and is
    # stopped. A port that another test took in between is tried again.
    for _ in range(3):
        port = free_port()
        with tempfile.TemporaryFile() as log:
            process = subprocess.Popen(
                [OWCONV, "serve", "--listen", f"127.0.0.1:{port}", "--workers", value],
                stderr=log)  # fmt: skip
            if listening(process, port, seconds=120):
                stop(process)
                return Answer(True)
            status = stop(process)
            log.seek(0)
            run = subprocess.CompletedProcess(process.args, status, b"", log.read())
        if status != 1 or b"cannot listen" not in run.stderr:
            return usage_refusal(fields, run)
    raise AssertionError(f"owconv serve found no free port: {run.stderr!r}")


def http_said(case, message, reason):
    # The service names its fields in words of its own; what follows them
    # is the reason.
    if case.field == "jobs":
        return message == f"invalid --workers: {reason}"
    prefix = message[: len(message) - len(reason)] if message.endswith(reason) else None
    return prefix is not None and re.fullmatch(
        rf"((invalid )?{case.field}(=\S*)?(: | )?)?", prefix) is not None  # fmt: skip


class Library:
    """libvwhost called as a C program calls it."""

    def __init__(self):
        self.lib = _lib.library()
        self.filter = self.lib.vwhost_filter_open(None, None)
        assert self.filter

    def close(self):
        self.lib.vwhost_filter_close(self.filter)

    def set(self, options, name, value, result):
        lib = self.lib
        data = value.encode()
        if name == "jobs":
            raise NotCarried("the library takes its counts as numbers")
        if "\0" not in value and name in ("format", "encoding", "from"):
            setter = getattr(lib, f"vwhost_options_set_{name}")
            return setter(options, data, result)
        if name == "layout" and value not in ("0", "1"):
            # The call that takes a number refuses it too, with no words.
            assert lib.vwhost_options_set_layout(options, int(value)) == _lib.BAD_ARGUMENT
        return lib.vwhost_options_set_text(options, name.encode(), data, len(data), result)

    def convert(self, fields):
        lib = self.lib
        options = lib.vwhost_options_new()
        result = _lib.Result()
        try:
            for name, value in fields.items():
                status = self.set(options, name, value, result)
                if status != _lib.OK:
                    assert status == _lib.BAD_ARGUMENT, (fields, status)
                    return Answer(False, result.message.decode(errors="replace"))
            out = bytearray()

            def write(_opaque, data, size):
                out.extend(ctypes.string_at(data, size))
                return 0

            callback = _lib.WRITE_FN(write)
            lib.vwhost_convert_path.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p,
                                                _lib.WRITE_FN, ctypes.c_void_p,
                                                ctypes.POINTER(_lib.Result)]  # fmt: skip
            lib.vwhost_convert_path.restype = ctypes.c_int
            status = lib.vwhost_convert_path(self.filter, LETTER.encode(), options, callback, None,
                                             result)  # fmt: skip
            if status == _lib.BAD_ARGUMENT:
                return Answer(False, result.message.decode(errors="replace"))
            assert status == _lib.OK, (fields, status, result.message)
            return Answer(True, output=bytes(out))
        finally:
            lib.vwhost_options_free(options)


def library_said(case, reason):
    if case.validator:
        return f"{case.field} {reason}"
    if case.field in ("format", "encoding"):
        return reason
    return f"invalid {case.field}: {reason}"


def python_package(fields):
    keywords = {}
    for name, value in fields.items():
        if name == "jobs":
            raise NotCarried("the package takes its counts as numbers")
        if name == "layout":
            keywords["layout"] = int(value)
        elif name == "from":
            keywords["from_record"] = value
        elif name == "font":
            number, _, family = value.partition("=")
            if not number.isdigit():
                raise NotCarried("fonts map numbers to families")
            keywords["fonts"] = {int(number): family}
        else:
            keywords[name] = value
    try:
        made = owconv.convert(LETTER, **keywords)
    except owconv.InvalidArgumentError as e:
        return Answer(False, e.message)
    return Answer(True, output=made if isinstance(made, bytes) else made.encode())


# ---- the test --------------------------------------------------------------

def first_record():
    run = subprocess.run([OWCONV, "--index", LETTER], capture_output=True, check=True, timeout=60)
    return run.stdout.split()[2].decode()


class Consistency(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = Library()
        cls.server = Server() if SERVE else None

    @classmethod
    def tearDownClass(cls):
        cls.library.close()
        if cls.server:
            cls.server.stop()

    def surfaces(self):
        yield "owconv", owconv_cli, owconv_cli_said
        if self.server:
            def http(fields):
                if "jobs" in fields:
                    return http_command_line(fields)
                return self.server.convert(fields)

            yield "HTTP", http, None
        yield "C library", self.library.convert, library_said
        yield "Python", python_package, library_said

    def test_the_table_knows_every_format(self):
        # A format or alias the library gained is a case the table lacks.
        named = {f.name: sorted([f.name, *f.aliases]) for f in owconv.formats() if f.name != "index"}
        self.assertEqual(named, {k: sorted(v) for k, v in FORMAT_NAMES.items()})
        self.assertEqual(list(owconv.encodings()), ENCODINGS)

    def test_every_surface_takes_or_refuses_alike(self):
        failures = []
        skipped = []
        for case in table(first_record()):
            for surface, send, said in self.surfaces():
                try:
                    answer = send(case.fields)
                except NotCarried as why:
                    skipped.append(f"{case.name} on {surface}: {why}")
                    continue
                if case.reason is None:
                    if not answer.taken:
                        failures.append(f"{surface} refuses {case.name}: {answer.message}")
                    elif send(case.same_as).output != answer.output:
                        failures.append(f"{surface} makes another output for {case.name}")
                elif answer.taken:
                    failures.append(f"{surface} takes {case.name}")
                else:
                    good = (http_said(case, answer.message, case.reason) if said is None
                            else answer.message == said(case, case.reason))  # fmt: skip
                    if not good:
                        failures.append(f"{surface} refuses {case.name} with {answer.message!r}, "
                                        f"not for {case.reason!r}")  # fmt: skip
        for line in skipped:
            print("not carried:", line, file=sys.stderr)
        self.assertEqual(failures, [], "\n" + "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
