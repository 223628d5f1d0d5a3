"""The familiar API as its clients speak it: the exact requests of the
requests-based Python client (client-only mode) and of the httpx-based
client, read back the way each reads them; the documented server's own
curl examples as a table; and, for every example, generated document and
a non-document, each endpoint's text the same as owconv's. Loopback only."""
import csv
import gzip
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from api_test import EXAMPLES, LETTER, DAMAGED, Server, curl, read  # noqa: E402

try:
    import httpx
    import requests
except ImportError:  # tests/run.sh installs both
    print("python3-requests or python3-httpx is missing", file=sys.stderr)
    sys.exit(77)

OWCONV = os.environ["OWCONV_PROGRAM"]
MAKE_DOCUMENTS = os.environ["OWCONV_MAKE_DOCUMENTS"]
NOT_A_DOCUMENT = os.path.abspath(__file__)
DOCUMENT_TYPE = "application/x-officewriter"


def owconv_text(path):
    """owconv -f text of the file, empty where it is no document."""
    return subprocess.run([OWCONV, "-f", "text", path], capture_output=True,
                          timeout=60).stdout.decode()


def well_formed(xml):
    """Whether xmllint reads the bytes as well-formed XML."""
    return subprocess.run(["xmllint", "--noout", "-"], input=xml,
                          capture_output=True).returncode == 0


def disposition(path):
    """The Content-Disposition both clients send with a file."""
    return f"attachment; filename={os.path.basename(path)}"


def assert_metadata(test, meta, name=None):
    """The fields a client reads, with the types the API gives them."""
    test.assertIsInstance(meta["Content-Type"], str)
    test.assertIsInstance(meta["X-TIKA:Parsed-By"], list)
    test.assertTrue(all(isinstance(p, str) for p in meta["X-TIKA:Parsed-By"]))
    test.assertTrue(meta["X-TIKA:parse_time_millis"].isdigit())
    test.assertTrue(meta["Content-Length"].isdigit())
    if name:
        test.assertEqual(meta["resourceName"], name)


class Clients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--workers", "2")
        cls.work = tempfile.TemporaryDirectory(prefix="familiar-")
        subprocess.run([MAKE_DOCUMENTS, cls.work.name], check=True)
        generated = sorted(os.path.join(cls.work.name, n) for n in os.listdir(cls.work.name))
        examples = sorted(os.path.join(EXAMPLES, n) for n in os.listdir(EXAMPLES)
                          if n.endswith(".ow"))
        cls.documents = examples + generated + [NOT_A_DOCUMENT]

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()
        if cls.server.stop() != 0:
            raise AssertionError("SIGTERM did not end the server cleanly")

    def url(self, path):
        return self.server.url(path)

    def test_requests_client(self):
        # Each call as the client sends it: method, path, headers, body.
        text = owconv_text(LETTER)
        headers = {"Content-Disposition": disposition(LETTER)}
        with requests.Session() as s, open(LETTER, "rb") as f:
            body = f.read()

            # parser.from_file: the whole /rmeta/text array, its content
            # joined, the rest its metadata.
            r = s.put(self.url("/rmeta/text"), body, headers={"Accept": "application/json",
                                                               **headers})
            [meta] = r.json()
            self.assertEqual(meta.pop("X-TIKA:content"), text)
            assert_metadata(self, meta, "letter.ow")
            self.assertEqual(meta["Content-Type"], DOCUMENT_TYPE)
            self.assertEqual(meta["meta:paragraph-count"], str(text.count("\n")))

            # xmlContent=True: the same as XHTML.
            r = s.put(self.url("/rmeta/xml"), body, headers={"Accept": "application/json"})
            [meta] = r.json()
            self.assertEqual(meta["X-TIKA:content_handler"], "ToXMLContentHandler")
            self.assertTrue(well_formed(meta["X-TIKA:content"].encode()))

            # service='meta' and service='text'.
            r = s.put(self.url("/meta"), body, headers={"Accept": "application/json", **headers})
            self.assertEqual((r.status_code, r.json()["Content-Type"]), (200, DOCUMENT_TYPE))
            self.assertNotIn("X-TIKA:content", r.json())
            r = s.put(self.url("/tika"), body, headers={"Accept": "text/plain"})
            self.assertEqual(r.text, text)

            # detector.from_file: the file name is a hint the content outweighs.
            for document, kind in [(LETTER, DOCUMENT_TYPE),
                                   (NOT_A_DOCUMENT, "application/octet-stream")]:
                r = s.put(self.url("/detect/stream"), read(document),
                          headers={"Accept": "text/plain",
                                   "Content-Disposition": "attachment; filename=x.ow"})
                self.assertEqual(r.text, kind)

            # unpack.from_file: a tar of __METADATA__ (CSV) and __TEXT__.
            r = s.put(self.url("/unpack/all"), body, headers={"Accept": "application/x-tar"})
            with tarfile.open(fileobj=io.BytesIO(r.content)) as tar:
                self.assertEqual(tar.extractfile("__TEXT__").read().decode(), text)
                lines = tar.extractfile("__METADATA__").read().decode()
            fields = {row[0]: row[1:] for row in csv.reader(io.StringIO(lines))}
            self.assertEqual(fields["Content-Type"], [DOCUMENT_TYPE])

            # config.getParsers, getMimeTypes, getDetectors.
            for path, key in [("/parsers", "name"), ("/detectors", "name"),
                              ("/mime-types", DOCUMENT_TYPE)]:
                r = s.get(self.url(path), headers={"Accept": "application/json"})
                self.assertEqual(r.status_code, 200)
                self.assertIn(key, r.json())

            # A mixed feed: a non-document is a type without a parser, 200
            # and no content, so the client's loop goes on.
            r = s.put(self.url("/rmeta/text"), read(NOT_A_DOCUMENT),
                      headers={"Accept": "application/json"})
            [meta] = r.json()
            self.assertEqual((r.status_code, meta["Content-Type"], meta["X-TIKA:content"]),
                             (200, "application/octet-stream", ""))
            self.assertEqual(len(meta["X-TIKA:Parsed-By"]), 1)

    def test_httpx_client(self):
        text = owconv_text(LETTER)
        body = read(LETTER)
        with httpx.Client(timeout=30) as client:
            # from_buffer: PUT with Accept: application/json, the object read.
            for path, handler in [("/tika/text", "ToTextContentHandler"),
                                  ("/tika", "ToXMLContentHandler")]:
                r = client.put(self.url(path), content=body,
                               headers={"Accept": "application/json"})
                meta = r.json()
                assert_metadata(self, meta)
                self.assertEqual(meta["X-TIKA:content_handler"], handler)
                if handler == "ToTextContentHandler":
                    self.assertEqual(meta["X-TIKA:content"], text)
                else:
                    self.assertTrue(well_formed(meta["X-TIKA:content"].encode()))
            # compress=True: the body gzipped.
            r = client.put(self.url("/tika/text"), content=gzip.compress(body),
                           headers={"Accept": "application/json", "Content-Encoding": "gzip"})
            self.assertEqual(r.json()["X-TIKA:content"], text)
            # from_file: a multipart upload to each form route.
            for path, want in [("/tika/form/text", text), ("/tika/form", None),
                               ("/meta/form", None), ("/rmeta/form/text", text),
                               ("/rmeta/form/html", None)]:
                with self.subTest(path=path):
                    r = client.post(self.url(path), files={"upload": ("letter.ow", body)},
                                    headers={"Accept": "application/json"})
                    self.assertEqual(r.status_code, 200)
                    meta = r.json()
                    meta = meta[0] if isinstance(meta, list) else meta
                    assert_metadata(self, meta, "letter.ow")
                    if want is not None:
                        self.assertEqual(meta["X-TIKA:content"], want)

    def test_documented_examples(self):
        # The server's own curl examples, our document in place of theirs:
        # arguments, path, status, the answer's type and a check of its body.
        text = owconv_text(LETTER).encode()
        csv_type, json_type = "text/csv", "application/json"

        def members(zipped):
            return zipfile.ZipFile(io.BytesIO(zipped)).namelist()
        cases = [
            ([], "/tika", "GET", 200, "text/plain", lambda b: b"PUT" in b),
            (["-H", "Accept: text/plain"], "/tika", "PUT", 200, "text/plain", text.__eq__),
            (["-H", "Accept: text/html"], "/tika", "PUT", 200, "text/html", well_formed),
            (["-H", "Accept: application/xhtml+xml"], "/tika", "PUT", 200,
             "application/xhtml+xml", well_formed),
            ([], "/tika/text", "PUT", 200, "text/plain", text.__eq__),
            ([], "/tika/xml", "PUT", 200, "application/xhtml+xml", well_formed),
            ([], "/meta", "PUT", 200, csv_type, lambda b: b'"Content-Type"' in b),
            (["-H", "Accept: application/json"], "/meta", "PUT", 200, json_type,
             lambda b: json.loads(b)["Content-Type"] == DOCUMENT_TYPE),
            (["-H", "Accept: application/json"], "/meta/Content-Type", "PUT", 200, json_type,
             lambda b: json.loads(b) == {"Content-Type": DOCUMENT_TYPE}),
            (["-H", "Accept: text/plain"], "/meta/X-TIKA:Parsed-By", "PUT", 200, "text/plain",
             lambda b: b.count(b"\n") == 1),
            ([], "/meta/no-such-field", "PUT", 404, "text/plain", bool),
            ([], "/rmeta", "PUT", 200, json_type,
             lambda b: json.loads(b)[0]["X-TIKA:content_handler"] == "ToHTMLContentHandler"),
            ([], "/rmeta/ignore", "PUT", 200, json_type,
             lambda b: "X-TIKA:content" not in json.loads(b)[0]),
            ([], "/unpack", "PUT", 204, None, lambda b: b == b""),
            (["-H", "Accept: application/zip"], "/unpack/all", "PUT", 200, "application/zip",
             lambda b: sorted(members(b)) == ["__METADATA__", "__TEXT__"]),
            (["-H", "Content-Disposition: attachment; filename=foo.csv"], "/detect/stream",
             "PUT", 200, "text/plain", DOCUMENT_TYPE.encode().__eq__),
            ([], "/parsers", "GET", 200, "text/plain", lambda b: b.endswith(b"Parser\n")),
            ([], "/parsers/details", "GET", 200, "text/plain", lambda b: DOCUMENT_TYPE.encode() in b),
            (["-H", "Accept: text/html"], "/detectors", "GET", 200, "text/html", well_formed),
            (["-H", "Accept: application/json"], "/mime-types", "GET", 200, json_type,
             lambda b: DOCUMENT_TYPE in json.loads(b)),
        ]
        for args, path, method, want, kind, check in cases:
            with self.subTest(path=path, args=args):
                upload = ["-T", LETTER] if method == "PUT" else []
                status, headers, body = curl(*upload, *args, self.url(path))
                self.assertEqual(status, want)
                if kind:
                    self.assertTrue(headers["content-type"].startswith(kind),
                                    headers["content-type"])
                self.assertTrue(check(body), body[:200])

    def test_every_document_text_equals_owconv(self):
        # Each text view of every document, and of a non-document (none).
        with requests.Session() as s:
            for document in self.documents:
                with self.subTest(document=os.path.basename(document)):
                    want = owconv_text(document)
                    body = read(document)
                    r = s.put(self.url("/tika/text"), body)
                    self.assertEqual((r.status_code, r.text), (200, want))
                    r = s.put(self.url("/rmeta/text"), body)
                    self.assertEqual(r.json()[0]["X-TIKA:content"], want)
                    r = s.post(self.url("/tika/form/text"),
                               files={"file": (os.path.basename(document), body)})
                    self.assertEqual((r.status_code, r.text), (200, want))
                    r = s.put(self.url("/unpack/all"), body)
                    with tarfile.open(fileobj=io.BytesIO(r.content)) as tar:
                        self.assertEqual(tar.extractfile("__TEXT__").read().decode(), want)
                    for path in ("/tika/html", "/tika/xml"):
                        r = s.put(self.url(path), body)
                        self.assertEqual(r.status_code, 200)
                        self.assertTrue(not want or well_formed(r.content), path)

    def test_ends_early_and_errors(self):
        # A document that ends early: its content, the exception recorded.
        size = str(os.path.getsize(DAMAGED))
        status, _, body = curl("-T", DAMAGED, self.url("/rmeta/text"))
        [meta] = json.loads(body)
        self.assertEqual(meta["X-TIKA:content"], owconv_text(DAMAGED))
        self.assertEqual((meta["owconv:complete"], meta["owconv:ends-at"]), ("false", size))
        self.assertIn(size, meta["X-TIKA:EXCEPTION:runtime"])
        # Errors as each client reads them: text on /tika, JSON on /rmeta.
        for path, kind in [("/tika/text", "text/plain"), ("/rmeta/text", "application/json")]:
            with tempfile.NamedTemporaryFile() as empty:
                status, headers, body = curl("-T", empty.name, self.url(path))
            self.assertEqual(status, 400)
            self.assertTrue(headers["content-type"].startswith(kind))
            if kind == "application/json":
                json.loads(body)

    def test_file_name_is_data(self):
        # The client's name reaches resourceName and the page's title,
        # escaped; a body without one keeps the name every body has.
        for name, title in [("a<b>&c.ow", b"<title>a&lt;b&gt;&amp;c.ow</title>"),
                            (None, b"<title>request body</title>")]:
            headers = ["-H", f"Content-Disposition: attachment; filename=\"{name}\""] if name else []
            _, _, page = curl("-T", LETTER, *headers, self.url("/convert?format=html"))
            self.assertIn(title, page)
            status, _, body = curl("-T", LETTER, *headers, self.url("/meta/resourceName"))
            if name:
                self.assertEqual(next(csv.reader(io.StringIO(body.decode()))), ["resourceName", name])
            else:
                self.assertEqual(status, 404)
        # __METADATA__'s CSV keeps a name with a quote, a comma and more
        # than ASCII whole.
        header = "Content-Disposition: attachment; filename*=UTF-8''%22a%22%2C%C3%A9.ow"
        _, _, body = curl("-T", LETTER, "-H", header, self.url("/meta/resourceName"))
        self.assertEqual(next(csv.reader(io.StringIO(body.decode()))),
                         ["resourceName", '"a",\u00e9.ow'])


if __name__ == "__main__":
    unittest.main()
