"""How owconv serve takes a request's body as the document, on every route
that takes one: as it is, inflated from gzip or deflate, or out of a
multipart/form-data form as curl -F, the requests-based client and the
httpx-based client frame it; and the bodies it refuses, a gzip bomb among
them, in bounded work. Loopback only; every loop is bounded."""
import gzip
import http.client
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

import httpx
import requests

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from serve_process import free_port, listening, stop  # noqa: E402

OWCONV = os.environ["OWCONV_PROGRAM"]
LETTER = os.path.join(os.environ["OWCONV_EXAMPLES"], "letter.ow")
SANITIZED = os.environ.get("OWCONV_SANITIZED") == "1"
MAX_BYTES = 1 << 20
# The routes that take a body, ours and the familiar API's. JSON shows
# what text cannot: the framing taken for the document moves its tab stops.
BODY_ROUTES = ["/convert?format=json", "/tika/text"]
# The name every body here gives its document, in its form part or in the
# request's head, so that answers that carry the name are alike.
NAMED = {"Content-Disposition": "attachment; filename=letter.ow"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def form(parts, boundary=b"b0undary"):
    """A multipart/form-data body of (head lines, content) parts and its
    Content-Type."""
    body = b""
    for head, content in parts:
        body += b"--" + boundary + b"\r\n" + head + b"\r\n\r\n" + content + b"\r\n"
    body += b"--" + boundary + b"--\r\n"
    return body, {"Content-Type": "multipart/form-data; boundary=" + boundary.decode()}


def file_part(content, name=b"file", filename=b"letter.ow"):
    return (b'Content-Disposition: form-data; name="' + name + b'"; filename="' + filename +
            b'"\r\nContent-Type: application/octet-stream', content)


def raw_deflate(data):
    packer = zlib.compressobj(wbits=-15)
    return packer.compress(data) + packer.flush()


def cpu_seconds(pid):
    """The user and system time a process has taken."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))


class BodiesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.log = tempfile.TemporaryFile()
        cls.process = subprocess.Popen(
            [OWCONV, "serve", "--listen", f"127.0.0.1:{cls.port}", "--workers", "2",
             "--max-bytes", str(MAX_BYTES)], stderr=cls.log)
        if not listening(cls.process, cls.port):
            cls.process.kill()
            cls.process.wait()
            raise AssertionError("owconv serve did not start")
        cls.letter = read(LETTER)
        cls.answers = {path: cls.send(path, cls.letter, NAMED)[1] for path in BODY_ROUTES}

    @classmethod
    def tearDownClass(cls):
        stop(cls.process, cls.log)

    @classmethod
    def url(cls, path):
        return f"http://127.0.0.1:{cls.port}{path}"

    @classmethod
    def send(cls, path, body, headers=None, method="PUT"):
        c = http.client.HTTPConnection("127.0.0.1", cls.port, timeout=60)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def test_every_framing_gives_the_document_itself(self):
        # Whatever wraps the document, the route converts the document alone:
        # a form's framing or a compressed body taken as the document would
        # give other text, or none.
        letter = self.letter
        gzipped_form = form([file_part(letter)])
        cases = {
            "as it is": (letter, {}),
            "gzip": (gzip.compress(letter), {"Content-Encoding": "gzip"}),
            "gzip in two members": (gzip.compress(letter[:100]) + gzip.compress(letter[100:]),
                                    {"Content-Encoding": "gzip"}),
            "deflate": (zlib.compress(letter), {"Content-Encoding": "deflate"}),
            "deflate without its wrapper": (raw_deflate(letter), {"Content-Encoding": "Deflate"}),
            "identity": (letter, {"Content-Encoding": "identity"}),
            "a form": form([file_part(letter)]),
            "a form, a field before the file": form(
                [(b'Content-Disposition: form-data; name="note"', b"x" * 5000),
                 file_part(letter), (b'Content-Disposition: form-data; name="after"', b"y")]),
            "a form, gzipped": (gzip.compress(gzipped_form[0]),
                                {**gzipped_form[1], "Content-Encoding": "gzip"}),
        }
        for path in BODY_ROUTES:
            for name, (body, headers) in cases.items():
                with self.subTest(path=path, body=name):
                    self.assertEqual(self.send(path, body, {**NAMED, **headers}),
                                     (200, self.answers[path]))

    def test_the_clients_forms_give_the_document_itself(self):
        # Each client's own framing: its boundary, its part heads, its
        # Content-Length or chunks.
        url = self.url("/convert?format=json")
        with open(LETTER, "rb") as handle:
            sent = {
                "curl -F": subprocess.run(["curl", "-sS", "--max-time", "30", "-F",
                                           f"file=@{LETTER}", url],
                                          capture_output=True, check=True).stdout,
                "requests": requests.post(url, files={"file": handle}, timeout=30).content,
            }
            handle.seek(0)
            # As the httpx-based client uploads a file, with the file name in
            # the request's Content-Disposition as well.
            sent["httpx"] = httpx.post(url, files={"upload-file": ("letter.ow", handle)},
                                       headers=NAMED, timeout=30).content
        for client, answer in sent.items():
            with self.subTest(client=client):
                self.assertEqual(answer, self.answers["/convert?format=json"])

    def test_bodies_that_are_refused(self):
        letter = self.letter
        half_form = form([file_part(letter)])[0][:-20]
        cases = {
            "two file parts": (form([file_part(letter), file_part(letter, b"other", b"b.ow")]),
                               400, "more than one file part"),
            "no file part": (form([(b'Content-Disposition: form-data; name="file"', letter)]),
                             400, "no file part"),
            "a file name climbing out": (form([file_part(letter, filename=b"../letter.ow")]),
                                         400, ".."),
            "a file name climbing out with backslashes": (
                form([file_part(letter, filename=b"..\\..\\letter.ow")]), 400, ".."),
            "a part name climbing out": (form([file_part(letter, name=b"../file")]), 400, ".."),
            "a NUL in a part name": (form([file_part(letter, name=b"fi\0le")]), 400, "NUL"),
            "a NUL in a file name": (form([file_part(letter, filename=b"a\0.ow")]), 400, "NUL"),
            # A part a NUL cuts short is refused wherever it stands, never
            # passed over for the file part beside it.
            "a NUL in the part after the document": (
                form([file_part(letter), file_part(b"x", name=b"note\0")]), 400, "NUL"),
            "a NUL in the part before the document": (
                form([(b'Content-Disposition: form-data; name="a\0b"', b"x"), file_part(letter)]),
                400, "NUL"),
            "a form that never closes": ((half_form, form([])[1]), 400, "closing boundary"),
            "a form without a boundary": ((letter, {"Content-Type": "multipart/form-data"}), 400,
                                          "boundary"),
            "a boundary named in capitals, which the post processor cannot read": (
                (form([file_part(letter)])[0],
                 {"Content-Type": "multipart/form-data; BOUNDARY=b0undary"}), 400, "lower case"),
            "an encoded part": (form([(file_part(letter)[0] +
                                       b"\r\nContent-Transfer-Encoding: base64", letter)]),
                                415, "Content-Transfer-Encoding"),
            "an empty file part": (form([file_part(b"")]), 400, "empty"),
            "multipart other than a form": (
                (letter, {"Content-Type": "multipart/mixed; boundary=x"}), 415, "multipart/mixed"),
            "a coding not served": ((letter, {"Content-Encoding": "br"}), 415, "br"),
            "a chain of codings": ((gzip.compress(gzip.compress(letter)),
                                    {"Content-Encoding": "gzip, gzip"}), 415, "more than one"),
            "gzip that ends early": ((gzip.compress(letter)[:-30], {"Content-Encoding": "gzip"}),
                                     400, "ends before"),
            "gzip that is not": ((letter, {"Content-Encoding": "gzip"}), 400, "damaged"),
            "deflate with more after it": ((zlib.compress(letter) + b"more",
                                            {"Content-Encoding": "deflate"}), 400, "past the end"),
            "a header's file name climbing out": (
                (letter, {"Content-Disposition": "attachment; filename=\"../../letter.ow\""}),
                400, ".."),
            "a header's file name with a NUL": (
                (letter, {"Content-Disposition": "attachment; filename*=UTF-8''a%00.ow"}), 400,
                "NUL"),
        }
        for path in BODY_ROUTES:
            for name, ((body, headers), status, words) in cases.items():
                with self.subTest(path=path, body=name):
                    got, answer = self.send(path, body, headers, method="POST")
                    self.assertEqual(got, status, answer)
                    self.assertIn(words, answer.decode())

    def test_the_limit_holds_for_the_body_as_sent_and_as_decoded(self):
        over = b"\0" * (MAX_BYTES + 1)
        just = self.letter + b"\0" * (MAX_BYTES - len(self.letter))
        # A body given as an iterable goes in chunks, its size known only as
        # it grows.
        cases = {
            "a form over it": (form([file_part(over)]), 413),
            "a form over it, in chunks": ((iter([form([file_part(over)])[0]]), form([])[1]),
                                          413),
            "gzip that inflates past it": ((gzip.compress(over), {"Content-Encoding": "gzip"}),
                                           413),
            "deflate that inflates past it, in chunks": (
                (iter([zlib.compress(over)]), {"Content-Encoding": "deflate"}), 413),
            "gzip that inflates to it exactly": ((gzip.compress(just),
                                                  {"Content-Encoding": "gzip"}), 200),
        }
        for name, ((body, headers), status) in cases.items():
            with self.subTest(body=name):
                self.assertEqual(self.send("/convert?format=text", body, headers)[0], status)

    def test_a_gzip_bomb_costs_the_limit_not_what_it_inflates_to(self):
        # 256 MiB of zeros in 16 gzip members of 16 MiB each, under the
        # limit as sent.
        member = gzip.compress(b"\0" * (16 << 20), compresslevel=9)
        bomb = member * 16
        self.assertLess(len(bomb), MAX_BYTES)
        # What inflating it all takes here, as the yardstick (zlib's pace
        # differs between builds and machines; under load it slows both).
        start = os.times()
        unpacker, left = zlib.decompressobj(wbits=31), bomb
        while left:
            unpacker.decompress(left, 1 << 20)
            left = unpacker.unconsumed_tail
            if unpacker.eof:
                unpacker, left = zlib.decompressobj(wbits=31), unpacker.unused_data
        whole = os.times().user - start.user
        cpu, peak = cpu_seconds(self.process.pid), peak_rss_kib(self.process.pid)
        status, answer = self.send("/convert?format=text", bomb, {"Content-Encoding": "gzip"})
        self.assertEqual(status, 413, answer)
        self.assertLess(cpu_seconds(self.process.pid) - cpu, whole / 4)
        if not SANITIZED:
            self.assertLess(peak_rss_kib(self.process.pid) - peak, 16 << 10)


if __name__ == "__main__":
    unittest.main()
