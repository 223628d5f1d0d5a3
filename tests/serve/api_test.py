"""owconv serve against real clients: curl for every endpoint and error,
raw sockets for broken and slow clients, the faulty fake filters in the
workers, and signals in the middle of a run. Loopback only; every loop is
bounded in count and time."""
import http.client
import io
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from serve_process import free_port, listening, log_text, stop  # noqa: E402

OWCONV = os.environ["OWCONV_PROGRAM"]
EXAMPLES = os.environ["OWCONV_EXAMPLES"]
BIG_DOCUMENT = os.environ["OWCONV_BIG_DOCUMENT"]
CRASH_FILTER = os.environ["OWCONV_CRASH_FILTER"]
HANG_FILTER = os.environ["OWCONV_HANG_FILTER"]
HOG_FILTER = os.environ["OWCONV_HOG_FILTER"]
# The real filter but for a document whose text holds this marker.
CRASH_MARKED_FILTER = os.environ["OWCONV_CRASH_MARKED_FILTER"]
HANG_MARKED_FILTER = os.environ["OWCONV_HANG_MARKED_FILTER"]
MARKER = b"FAULTME"
SANITIZED = os.environ.get("OWCONV_SANITIZED") == "1"
LETTER = os.path.join(EXAMPLES, "letter.ow")
DAMAGED = os.path.join(EXAMPLES, "damaged.ow")
NOT_A_DOCUMENT = os.path.abspath(__file__)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Server:
    """One owconv serve on a free loopback port, its log kept."""

    def __init__(self, *args, filter_path=None, preexec_fn=None):
        self.port = free_port()
        command = [OWCONV, "serve", "--listen", f"127.0.0.1:{self.port}", *args]
        if filter_path:
            command += ["--filter", filter_path]
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stderr=self.log, preexec_fn=preexec_fn)
        if listening(self.process, self.port):
            return
        raise AssertionError("owconv serve did not start: " + self.text_log())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def text_log(self):
        return log_text(self.log)

    def stop(self):
        try:
            return stop(self.process)
        finally:
            self.log.close()

    def request(self, method, path, body=None, headers=None, timeout=30):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()


def curl(*args):
    """Status, headers (lower-cased names) and body of one curl run."""
    with tempfile.NamedTemporaryFile() as head, tempfile.NamedTemporaryFile() as body:
        subprocess.run(["curl", "-sS", "--max-time", "30", "-D", head.name, "-o", body.name,
                        *args], check=True)
        lines = read(head.name).decode().split("\r\n")
        # After 100 Continue comes the real answer.
        start = max(i for i, l in enumerate(lines) if l.startswith("HTTP/"))
        status = int(lines[start].split()[1])
        headers = {}
        for line in lines[start + 1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        return status, headers, read(body.name)


def owconv_output(path, *args):
    """owconv's output for the document read as a stream, as the server
    has it, under the name the server gives every body."""
    with open(path, "rb") as document:
        out = subprocess.run([OWCONV, *args, "-"], stdin=document, capture_output=True,
                             timeout=60).stdout
    return out.replace(b"standard input", b"request body")


def marked(document):
    """The document with a word of its text replaced by the marker that
    makes the marked fake filters fault."""
    data = read(document)
    assert b"Alvarez" in data
    return data.replace(b"Alvarez", MARKER)


def package_members(data):
    """A package's members by name, the name owconv gives a document read
    from standard input as the server names a body."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n).replace(b"standard input", b"request body") for n in z.namelist()}


def owconv_package(path, fmt, *args):
    with tempfile.TemporaryDirectory() as work, open(path, "rb") as document:
        out = os.path.join(work, "out." + fmt)
        # A document that ends early has its package and a status of 1.
        run = subprocess.run([OWCONV, "-f", fmt, *args, "-o", out, "-"], stdin=document,
                             capture_output=True, timeout=60)
        assert run.returncode in (0, 1) and os.path.exists(out), run.stderr
        return read(out)


def worker_pids(server_pid, count, wait=20):
    """The server's `count` workers: its children, from /proc, where a
    process may end between being listed and being read."""
    deadline = time.monotonic() + wait
    while True:
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # The name in parentheses may hold spaces; the parent
                    # is the second field after it.
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if ppid == server_pid:
                found.append(int(entry))
        if len(found) == count or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def await_processes_dead(pids, wait=20):
    """Waits until each of `pids` has ended (a zombie, or gone)."""
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        states = []
        for pid in pids:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            except OSError:
                states.append("gone")
        if all(state in ("Z", "gone") for state in states):
            return True
        time.sleep(0.02)
    return False


PROMETHEUS_SAMPLE = re.compile(
    r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*",?)*)\})? '
    r'(\S+)$')


def parse_prometheus(text):
    """Samples of Prometheus text format 0.0.4, parsed strictly: every line
    a TYPE comment or a sample of a family typed before, values numbers.
    {(name, frozenset of labels): value}"""
    types, samples = {}, {}
    assert text.endswith("\n"), "the last line ends"
    for line in text[:-1].split("\n"):
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ")
            assert kind in ("counter", "gauge", "histogram", "summary", "untyped"), line
            assert name not in types, "typed twice: " + name
            types[name] = kind
            continue
        assert not line.startswith("#") or line.startswith("# HELP "), line
        if line.startswith("#"):
            continue
        m = PROMETHEUS_SAMPLE.match(line)
        assert m, "not a sample: " + line
        name, labels, value = m.groups()
        family = re.sub(r"_(bucket|sum|count)$", "", name)
        assert name in types or types.get(family) == "histogram", "untyped: " + line
        pairs = frozenset(re.findall(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"',
                                     labels or ""))
        assert (name, pairs) not in samples, "twice: " + line
        samples[(name, pairs)] = float(value)
    return samples


def await_restarts(server, count, wait=60):
    """Waits until /metrics counts `count` worker restarts; the count it
    last read. A new worker is counted once its filter has loaded, which
    on a busy machine may be well after the requests around it ended."""
    deadline = time.monotonic() + wait
    while True:
        metrics = parse_prometheus(server.request("GET", "/metrics")[2].decode())
        restarts = metrics[("owconv_worker_restarts_total", frozenset())]
        if restarts >= count or time.monotonic() > deadline:
            return restarts
        time.sleep(0.05)


def raw_exchange(port, data, wait=5):
    """What the server answers to bytes no HTTP library would send."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait) as s:
        s.sendall(data)
        try:
            return s.recv(4096)
        except (socket.timeout, ConnectionResetError):
            return b""


def read_to_end(s):
    """All the server sends on `s` until it closes its side; None for a
    reset or an answer that does not end within the socket's timeout."""
    answer = b""
    try:
        while True:
            data = s.recv(65536)
            if not data:
                return answer
            answer += data
    except (socket.timeout, ConnectionResetError):
        return None


def connect_from(port, address, timeout=10):
    """A connection to the server from another loopback address, as
    another client's would come."""
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((address, 0))
    s.connect(("127.0.0.1", port))
    return s


def server_sockets(port):
    """The client ports of the connections the server on `port` holds a
    socket for: the system lists a connection still in the listening
    queue, or one the server has closed, with no inode."""
    held = set()
    with open("/proc/net/tcp") as table:
        for row in table.readlines()[1:]:
            fields = row.split()
            local, remote, inode = fields[1], fields[2], fields[9]
            if int(local.split(":")[1], 16) == port and inode != "0":
                held.add(int(remote.split(":")[1], 16))
    return held


def await_sockets(port, ours, held=True, wait=60):
    """Waits until the server holds a socket for each connection from the
    client ports `ours` (has accepted them), or with held=False for none
    (has closed them). True when it came to that."""
    deadline = time.monotonic() + wait
    while True:
        now = server_sockets(port) & ours
        if (now == ours) if held else not now:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)


class Endpoints(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--workers", "2", "--max-bytes", "4M", "--timeout", "3")

    @classmethod
    def tearDownClass(cls):
        rc = cls.server.stop()
        if rc != 0:
            raise AssertionError(f"SIGTERM ended the server with {rc}")

    def put(self, path, document, *extra):
        return curl("-T", document, *extra, self.server.url(path))

    def test_outputs_equal_owconv(self):
        # Every format of our API and the familiar text and HTML, for a whole
        # document and one that ends early; the body is owconv's output.
        cases = [("/convert?format=text", ["-f", "text"]),
                 ("/convert?format=html", ["-f", "html"]),
                 ("/convert?format=json", ["-f", "json"]),
                 ("/convert?format=md", ["-f", "md"]),
                 ("/convert?format=raw", ["-f", "raw"]),
                 ("/convert?format=text&layout=1", ["--layout"]),
                 ("/convert?format=text&encoding=CP1252", ["-e", "CP1252"]),
                 ("/index", ["--index"]),
                 ("/tika", ["-f", "text"]),
                 ("/tika/text", ["-f", "text"]),
                 ("/tika/html", ["-f", "html"]),
                 ("/tika/md", ["-f", "md"])]
        for path, args in cases:
            for document in (LETTER, DAMAGED):
                with self.subTest(path=path, document=document):
                    status, headers, body = self.put(path, document)
                    self.assertEqual(status, 200)
                    self.assertIn("charset=utf-8", headers["content-type"])
                    self.assertEqual(body, owconv_output(document, *args))
                    complete = document == LETTER
                    self.assertEqual(headers["x-owconv-complete"], "true" if complete else "false")
                    self.assertEqual("x-owconv-ends-at" in headers, not complete)

    def test_ends_early_at(self):
        status, headers, _ = self.put("/convert?format=text", DAMAGED)
        self.assertEqual(headers["x-owconv-ends-at"], str(os.path.getsize(DAMAGED)))

    def test_from_a_listed_place(self):
        _, _, index = self.put("/index", LETTER)
        record = index.split()[-1].decode()
        status, _, body = self.put(f"/convert?format=text&from={record}", LETTER)
        self.assertEqual(status, 200)
        self.assertEqual(body, owconv_output(LETTER, "--from", record))

    def test_accept_chooses(self):
        html, md, text = (owconv_output(LETTER, "-f", f) for f in ("html", "md", "text"))
        # The client's weights, not the order or the mere mention of a type.
        for accept, want in [("text/html", html), ("text/markdown", md), ("text/plain", text),
                             ("TEXT/HTML", html), ("*/*", text), ("image/png", text),
                             ("text/html;q=0, text/plain", text),
                             ("text/html;q=0, */*", text),
                             ("text/plain;q=0.2, text/markdown;q=0.9", md),
                             ("text/*;q=0.5, text/html", html),
                             ("text/html;q=0.5, text/*", text),
                             ("text/html;q=2, text/markdown", md)]:
            with self.subTest(accept=accept):
                status, _, body = self.put("/tika", LETTER, "-H", f"Accept: {accept}")
                self.assertEqual((status, body), (200, want))
        status, _, body = self.put("/tika/text", LETTER, "-H", "Accept: application/json")
        self.assertEqual(json.loads(body)["X-TIKA:content"], owconv_output(LETTER).decode())

    def test_rmeta_and_detect(self):
        for document, complete, ends_at in [(LETTER, "true", None),
                                            (DAMAGED, "false", str(os.path.getsize(DAMAGED)))]:
            status, headers, body = self.put("/rmeta/text", document)
            self.assertEqual(status, 200)
            [meta] = json.loads(body)
            self.assertEqual(meta["X-TIKA:content"], owconv_output(document).decode())
            self.assertEqual((meta["owconv:complete"], meta.get("owconv:ends-at")),
                             (complete, ends_at))
        for document, kind in [(LETTER, "application/x-officewriter"),
                               (NOT_A_DOCUMENT, "application/octet-stream")]:
            self.assertEqual(self.put("/detect/stream", document)[::2], (200, kind.encode()))

    def test_errors(self):
        with tempfile.NamedTemporaryFile() as big, tempfile.NamedTemporaryFile() as empty:
            big.truncate(5 << 20)
            cases = [(["-T", NOT_A_DOCUMENT], "/convert", 422),
                     (["-T", LETTER], "/convert?format=pdf", 400),
                     (["-T", LETTER], "/convert?format=html&layout=1", 400),
                     (["-T", LETTER], "/convert?encoding=EBCDIC", 400),
                     (["-T", LETTER], "/convert?from=zz", 400),
                     (["-T", LETTER], "/convert?stream=no", 400),
                     (["-T", LETTER], "/convert?layout=2", 400),
                     (["-T", LETTER], "/convert?format=text%00html", 400),
                     (["-T", LETTER], "/convert?encoding=CP437%00x", 400),
                     (["-T", LETTER], "/convert?stream=1%00", 400),
                     (["-T", empty.name], "/convert", 400),
                     (["-T", big.name], "/convert", 413),
                     # Chunked, so its size is known only as it grows.
                     (["-T", big.name, "-H", "Transfer-Encoding: chunked"], "/convert", 413),
                     (["-T", LETTER], "/elsewhere", 404),
                     ([], "/convert", 404),
                     (["-X", "DELETE"], "/health", 404)]
            for args, path, want in cases:
                with self.subTest(path=path, want=want):
                    status, headers, body = curl(*args, self.server.url(path))
                    self.assertEqual(status, want)
                    self.assertEqual(json.loads(body)["status"], want)

    def test_query_refused_in_owconv_words(self):
        # A value the query refuses is one owconv refuses, for the same
        # reason in the same words; only the field's name differs.
        cases = [("format=pdf", ["-f", "pdf"], "", ""),
                 ("encoding=EBCDIC", ["-e", "EBCDIC"], "", ""),
                 ("format=html&layout=1", ["-f", "html", "--layout"], "layout ", "--layout "),
                 ("from=zz", ["--from", "zz"], "from: ", "invalid --from: "),
                 ("format=odt&font=x=Serif", ["-f", "odt", "--font", "x=Serif"], "font: ",
                  "invalid --font: "),
                 ("font=1=Serif", ["--font", "1=Serif"], "font ", "--font ")]
        for query, args, field, option in cases:
            with self.subTest(query=query):
                status, _, body = curl("-T", LETTER, self.server.url("/convert?" + query))
                error = json.loads(body)["error"]
                self.assertEqual(status, 400)
                self.assertTrue(error.startswith(field), error)
                run = subprocess.run([OWCONV, *args, LETTER], capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stderr.decode().splitlines()[0],
                                 "owconv: " + option + error[len(field):])

    def test_oversized_body_refused_before_it_is_read(self):
        # The answer comes while the client still holds back the body.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
            s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n")
            self.assertTrue(s.recv(4096).startswith(b"HTTP/1.1 413"))

    def test_framing_that_two_readers_could_split_differently_is_refused(self):
        # A proxy and the server must not disagree on where a body ends:
        # what one takes for body the other would take for a next request.
        # Each is refused and its connection closed, so the request after
        # it (/health here) is never answered.
        smuggled = b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
        head = b"PUT /convert HTTP/1.1\r\nHost: x\r\n"
        cases = [(b"Content-Length: 5\r\nContent-Length: 42\r\n\r\nabcde", 400),
                 (b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400),
                 (b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400),
                 (b"Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501),
                 (b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"
                  b"0\r\n\r\n", 501)]
        for rest, want in cases:
            with self.subTest(rest=rest):
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
                    s.sendall(head + rest + smuggled)
                    answer = read_to_end(s)
                self.assertIsNotNone(answer)
                self.assertTrue(answer.startswith(b"HTTP/1.1 %d" % want), answer[:60])
                self.assertEqual(answer.count(b"HTTP/1.1"), 1, answer)
        # A body on a request that takes none is read and left alone.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
            s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close"
                      b"\r\n\r\nabcde")
            answer = read_to_end(s)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer)
        # The same length twice is one length.
        letter = read(LETTER)
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
            s.sendall(head + b"Content-Length: %d\r\nContent-Length: %d\r\nConnection: close\r\n"
                      b"\r\n" % (len(letter), len(letter)) + letter)
            answer = read_to_end(s)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:60])
        self.assertTrue(answer.endswith(owconv_output(LETTER)))

    def test_a_refusal_reaches_a_client_still_sending(self):
        # Answered before the body is read, while the client goes on
        # sending 4 MiB: it finishes sending, reads the whole answer and
        # then the end, never a broken pipe or a reset.
        body = b"x" * (4 << 20)
        cases = [(b"PUT /elsewhere", len(body), 404), (b"PUT /convert?format=pdf", len(body), 400),
                 (b"PUT /convert", 5 << 20, 413)]
        for start, length, want in cases:
            with self.subTest(want=want):
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as s:
                    s.sendall(start + b" HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % length)
                    s.sendall(body + b"y" * (length - len(body)))
                    answer = read_to_end(s)
                self.assertIsNotNone(answer)
                self.assertTrue(answer.startswith(b"HTTP/1.1 %d" % want), answer[:60])
                self.assertEqual(json.loads(answer.split(b"\r\n\r\n", 1)[1])["status"], want)

    def test_a_chunked_body_far_over_the_limit_loses_its_connection(self):
        # Dropping what is over the limit goes on up to as much again, not
        # without end.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as s:
            s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            chunk = b"%x\r\n%s\r\n" % (1 << 16, b"x" * (1 << 16))
            try:
                for _ in range(20 * 16):  # 20 MiB, the limit being 4
                    s.sendall(chunk)
                s.settimeout(5)
                closed = s.recv(1) == b""
            except socket.timeout:
                closed = False  # still reading, or waiting for more
            except OSError:
                closed = True
            self.assertTrue(closed)

    def test_packages_equal_owconv(self):
        types = {"odt": "application/vnd.oasis.opendocument.text",
                 "docx": "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}
        for fmt, kind in types.items():
            for document in (LETTER, DAMAGED):
                with self.subTest(format=fmt, document=os.path.basename(document)):
                    want = package_members(owconv_package(document, fmt))
                    for args, path in [([], f"/convert?format={fmt}"),
                                       (["-H", f"Accept: {kind}"], "/tika")]:
                        status, headers, body = self.put(path, document, *args)
                        self.assertEqual((status, headers["content-type"]), (200, kind))
                        self.assertEqual(int(headers["content-length"]), len(body))
                        self.assertEqual(headers["x-owconv-complete"],
                                         "true" if document == LETTER else "false")
                        self.assertEqual(package_members(body), want)
                    # The families the query names reach the package as
                    # --font's do (letter.ow sets its font 1).
                    fonts = package_members(owconv_package(document, fmt, "--font", "1=Zebra Sans",
                                                           "--font", "0=Other"))
                    self.assertNotEqual(fonts, want)
                    status, _, named = self.put(
                        f"/convert?format={fmt}&font=1=Zebra%20Sans&font=0=Other", document)
                    self.assertEqual((status, package_members(named)), (200, fonts))
                    with tempfile.NamedTemporaryFile(suffix="." + fmt) as f:
                        f.write(body)
                        f.flush()
                        subprocess.run(["unzip", "-tq", f.name], check=True,
                                       stdout=subprocess.DEVNULL)
                        with zipfile.ZipFile(f.name) as z:
                            for name in z.namelist():
                                if name.endswith(".xml"):
                                    subprocess.run(["xmllint", "--noout", "-"],
                                                   input=z.read(name), check=True)

    def test_service_endpoints(self):
        status, _, body = curl(self.server.url("/health"))
        self.assertEqual((status, json.loads(body)["status"]), (200, "ok"))
        status, _, body = curl(self.server.url("/version"))
        self.assertEqual(body, subprocess.run([OWCONV, "--version"], capture_output=True).stdout)
        # The page offers every format of the table asked for by name.
        status, _, body = curl(self.server.url("/"))
        self.assertEqual(re.findall(rb'<option value="([^"]*)"', body),
                         [b"text", b"html", b"json", b"md", b"odt", b"docx", b"raw"])
        self.put("/convert", LETTER)
        status, headers, body = curl(self.server.url("/metrics"))
        self.assertTrue(headers["content-type"].startswith("text/plain; version=0.0.4"))
        text = body.decode()
        for name in ['owconv_requests_total{endpoint="convert",status="200"}',
                     'owconv_conversions_total{outcome="complete"}', "owconv_bytes_in_total",
                     "owconv_worker_restarts_total",
                     'owconv_request_seconds_bucket{endpoint="convert",le="+Inf"}']:
            self.assertIn(name, text)
        samples = parse_prometheus(text)
        # Each endpoint's histogram: buckets that only grow, up to its count.
        histogram = "owconv_request_seconds"
        endpoints = {dict(l)["endpoint"] for n, l in samples if n == histogram + "_count"}
        self.assertTrue({"convert", "health", "version"} <= endpoints, endpoints)
        for endpoint in endpoints:
            buckets = sorted((float(dict(l)["le"]), v) for (n, l), v in samples.items()
                             if n == histogram + "_bucket" and dict(l)["endpoint"] == endpoint)
            counts = [v for _, v in buckets]
            self.assertEqual(counts, sorted(counts))
            self.assertEqual(buckets[-1],
                             (float("inf"),
                              samples[(histogram + "_count", frozenset({("endpoint", endpoint)}))]))

    def test_broken_clients_leave_the_server_serving(self):
        port = self.server.port
        for data in [b"GARBAGE\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n",
                     b"GET /health HTTP/1.1\r\nHost x\r\n\r\n",
                     b"GET /health HTTP/1.1\r\nX: " + b"a" * 100000 + b"\r\n\r\n"]:
            with self.subTest(data=data[:20]):
                answer = raw_exchange(port, data)
                self.assertFalse(answer.startswith(b"HTTP/1.1 2"), answer[:40])
        # Gone during the upload, and during a long answer.
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nabc")
        with tempfile.NamedTemporaryFile() as big:
            subprocess.run([BIG_DOCUMENT, "prose", "2"], stdout=big, check=True)
            with socket.create_connection(("127.0.0.1", port)) as s:
                size = os.path.getsize(big.name)
                s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % size)
                s.sendall(read(big.name))
                s.recv(1000)
        self.assertEqual(self.server.request("GET", "/health")[0], 200)

    def test_long_answers_stream_with_the_outcome_in_trailers(self):
        # A time limit these conversions meet on a loaded machine under
        # AddressSanitizer: the class's server has 3 s, for its stalls.
        server = Server("--workers", "1", "--timeout", "60")
        self.addCleanup(server.stop)

        def put(path, document):
            return curl("-T", document, server.url(path))
        with tempfile.TemporaryDirectory() as work:
            whole = os.path.join(work, "whole.ow")
            cut = os.path.join(work, "cut.ow")
            with open(whole, "wb") as out:
                subprocess.run([BIG_DOCUMENT, "prose", "1"], stdout=out, check=True)
            with open(whole, "rb") as source, open(cut, "wb") as out:
                out.write(source.read(600000))
            for document, ends_at in [(whole, None), (cut, "600000")]:
                for fmt in ["text", "html", "md"]:
                    with self.subTest(document=os.path.basename(document), format=fmt):
                        status, headers, body = put(f"/convert?format={fmt}", document)
                        self.assertEqual((status, headers.get("transfer-encoding")), (200, "chunked"))
                        self.assertEqual(body, owconv_output(document, "-f", fmt))
                        self.assertEqual(headers["x-owconv-complete"], "false" if ends_at else "true")
                        self.assertEqual(headers.get("x-owconv-ends-at"), ends_at)
                        # Held whole, as the page asks, the outcome is in the headers.
                        status, headers, held = put(f"/convert?stream=0&format={fmt}", document)
                        self.assertEqual((status, headers.get("transfer-encoding")), (200, None))
                        self.assertEqual(int(headers["content-length"]), len(body))
                        self.assertEqual(held, body)
                        self.assertEqual(headers["x-owconv-complete"], "false" if ends_at else "true")
                        self.assertEqual(headers.get("x-owconv-ends-at"), ends_at)

    def test_stalled_reader_costs_only_its_worker_for_a_while(self):
        # A client that never reads a long answer holds its worker until
        # --timeout; the other worker serves meanwhile, and the stalled one
        # is replaced.
        with tempfile.NamedTemporaryFile() as big:
            subprocess.run([BIG_DOCUMENT, "prose", "3"], stdout=big, check=True)
            _, _, before = self.server.request("GET", "/metrics")
            with socket.create_connection(("127.0.0.1", self.server.port)) as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                size = os.path.getsize(big.name)
                s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % size)
                s.sendall(read(big.name))
                for _ in range(5):
                    self.assertEqual(self.put("/convert", LETTER)[0], 200)
                deadline = time.monotonic() + 15
                while time.monotonic() < deadline:
                    _, _, health = self.server.request("GET", "/health")
                    if json.loads(health)["idle"] == 2:
                        break
                    time.sleep(0.2)
                self.assertEqual(json.loads(health)["idle"], 2)
            _, _, after = self.server.request("GET", "/metrics")
            restarts = [int(m.decode().split("\nowconv_worker_restarts_total ")[1].split()[0])
                        for m in (before, after)]
            self.assertGreater(restarts[1], restarts[0])

    def test_usage_errors(self):
        for args in [["--workers", "0"], ["--listen", "nowhere"], ["--listen", "localhost:0"],
                     ["--max-bytes", "12Q"], ["--timeout", "0"], ["--header-timeout", "0"],
                     ["--min-rate", "0"], ["--worker-memory", "lots"], ["--max-output", "-1"],
                     ["--max-connections", "0"], ["--max-connections", "+5"],
                     ["--max-connections-per-client", "many"],
                     ["--bogus"], ["--workers"], ["file.ow"]]:
            with self.subTest(args=args):
                run = subprocess.run([OWCONV, "serve", *args], capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertIn(b"owconv serve: ", run.stderr)
        # Said in owconv's words.
        for args, words in [(["--bogus"], b"unknown option '--bogus'"),
                            (["--workers"], b"option '--workers' needs a value")]:
            run = subprocess.run([OWCONV, "serve", *args], capture_output=True, timeout=30)
            self.assertIn(words, run.stderr)

    def test_help(self):
        # Help is asked for, not wrong usage: on standard output, status 0,
        # serve's own options.
        for flag in ["--help", "-h"]:
            with self.subTest(flag=flag):
                run = subprocess.run([OWCONV, "serve", flag], capture_output=True, timeout=30)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertTrue(run.stdout.startswith(b"Usage: owconv serve [OPTION]"), run.stdout)
                for option in [b"--listen", b"--max-output", b"--max-connections-per-client"]:
                    self.assertIn(option, run.stdout)
                self.assertNotIn(b"--jobs", run.stdout)

    def test_trickling_clients_dropped_within_their_deadlines(self):
        # A byte more often than --timeout keeps a connection alive for the
        # library; the head has a deadline of its own and the body a
        # least rate, and the others are served meanwhile.
        server = Server("--workers", "1", "--timeout", "3", "--header-timeout", "2",
                        "--min-rate", "1K")
        try:
            cases = [("head", b"PUT /convert HTTP/1.1\r\nHost: x\r\n", b"X"),
                     ("body", b"PUT /convert HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n"
                              b"\r\n", b"x" * 50)]
            for reason, start, trickle in cases:
                with self.subTest(reason=reason):
                    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
                        began = time.monotonic()
                        s.sendall(start)
                        dropped = None
                        while time.monotonic() - began < 30:
                            try:
                                s.sendall(trickle)
                            except OSError:
                                dropped = time.monotonic() - began
                                break
                            self.assertEqual(server.request("GET", "/health")[0], 200)
                            time.sleep(0.5)
                        # Its deadline, and the watchdog's round and the
                        # write that finds the end on a busy machine.
                        self.assertIsNotNone(dropped)
                        self.assertGreater(dropped, 2)
                        self.assertLess(dropped, 15)
                    metrics = parse_prometheus(server.request("GET", "/metrics")[2].decode())
                    self.assertEqual(metrics[("owconv_dropped_connections_total",
                                              frozenset({("reason", reason)}))], 1)
            self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 200)
            self.assertIn("408", server.text_log())
        finally:
            self.assertEqual(server.stop(), 0)

    def test_slow_client_dropped(self):
        # A client that stops inside its headers is let go after --timeout
        # while the others are served.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=15) as s:
            s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\n")
            self.assertEqual(self.server.request("GET", "/health")[0], 200)
            start = time.monotonic()
            self.assertEqual(s.recv(100), b"")
            self.assertLess(time.monotonic() - start, 10)


class Connections(unittest.TestCase):
    def test_idle_connections_make_room_for_a_new_client(self):
        # Full of idle connections, the server drops the one idle longest
        # for a new client; one address holds no more than its share.
        server = Server("--workers", "1", "--max-connections", "8",
                        "--max-connections-per-client", "4")
        idle = []
        try:
            for address in ["127.0.0.2"] * 4 + ["127.0.0.3"] * 4:
                idle.append(connect_from(server.port, address))
                # In the order they came, the first idle longest.
                self.assertTrue(await_sockets(server.port, {idle[-1].getsockname()[1]}))
            # Its fifth connection is closed at once.
            with connect_from(server.port, "127.0.0.2") as fifth:
                self.assertIn(read_to_end(fifth), (b"", None))
            self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 200)
            self.assertEqual(read_to_end(idle[0]), b"")
            for s in idle[1:]:
                s.setblocking(False)
                with self.assertRaises(BlockingIOError):
                    s.recv(1)
            # Room for the request that reads the count: a connection
            # counts until the server has closed it.
            ports = {s.getsockname()[1] for s in idle}
            for s in idle:
                s.close()
            self.assertTrue(await_sockets(server.port, ports, held=False))
            metrics = parse_prometheus(server.request("GET", "/metrics")[2].decode())
            self.assertEqual(metrics[("owconv_dropped_connections_total",
                                      frozenset({("reason", "evicted")}))], 1)
        finally:
            for s in idle:
                s.close()
            self.assertEqual(server.stop(), 0)

    def test_more_idle_connections_than_a_soft_descriptor_limit(self):
        # The tester's case: 1,100 idle connections from a few addresses,
        # with the server started under a soft limit of 1,024 descriptors
        # (a common default); a new client is served all the same.
        import resource
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 16384:
            self.skipTest(f"a hard descriptor limit of {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        idle = []
        try:
            with_soft_limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
            server = Server("--workers", "1", preexec_fn=with_soft_limit)
            try:
                for k in range(1100):
                    idle.append(connect_from(server.port, f"127.0.0.{2 + k % 5}"))
                self.assertTrue(await_sockets(server.port, {s.getsockname()[1] for s in idle}))
                self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 200)
            finally:
                for s in idle:
                    s.close()
                self.assertEqual(server.stop(), 0)
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        # More than the hard limit allows is refused at the start, said.
        run = subprocess.run([OWCONV, "serve", "--listen", f"127.0.0.1:{free_port()}",
                              "--max-connections", "5000"], capture_output=True, timeout=60,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE,
                                                                   (1024, 1024)))
        self.assertEqual(run.returncode, 1)
        self.assertIn(b"owconv serve: --max-connections 5000 needs", run.stderr)


class Faults(unittest.TestCase):
    def test_crashing_and_hanging_filters(self):
        # Taking its memory may take a while on a busy machine: its time
        # limit is wide, so that only the memory limit can stop it.
        faults = [(CRASH_FILTER, [], "30", 500, "failed"),
                  (HANG_FILTER, [], "2", 503, "time limit")]
        if not SANITIZED:
            faults.append((HOG_FILTER, ["--worker-memory", "256M"], "30", 500, "failed"))
        for filter_path, limits, timeout, want, message in faults:
            with self.subTest(filter=os.path.basename(filter_path)):
                server = Server("--workers", "2", "--timeout", timeout, *limits,
                                filter_path=filter_path)
                try:
                    for _ in range(3):
                        status, headers, body = server.request("PUT", "/convert",
                                                               read(LETTER))
                        self.assertEqual(status, want)
                        self.assertIn(message, json.loads(body)["error"])
                    # A worker is back for each one lost.
                    _, _, health = server.request("GET", "/health")
                    self.assertEqual(json.loads(health)["idle"], 2)
                    _, _, metrics = server.request("GET", "/metrics")
                    self.assertIn(b"owconv_worker_restarts_total 3", metrics)
                finally:
                    self.assertEqual(server.stop(), 0)

    def test_a_faulty_document_among_good_ones_fails_alone(self):
        # Many good documents at once with a few that make the filter crash
        # or hang: those alone fail, the rest are owconv's output, and the
        # workers lost are replaced.
        want = {LETTER: owconv_output(LETTER), DAMAGED: owconv_output(DAMAGED)}
        bad = marked(LETTER)
        # A hanging one holds its worker for --timeout: enough workers that
        # the good requests never wait that long for one.
        cases = [(CRASH_MARKED_FILTER, "5", 200, 20, 500, "failed"),
                 (HANG_MARKED_FILTER, "3", 100, 4, 503, "time limit")]
        for filter_path, timeout, count, faulty, status, message in cases:
            with self.subTest(filter=os.path.basename(filter_path)):
                server = Server("--workers", "6", "--timeout", timeout, filter_path=filter_path)
                every = count // faulty
                results, lock = {}, threading.Lock()

                def client(k):
                    for i in range(k, count, 16):
                        document = [LETTER, DAMAGED][i % 2]
                        body = bad if i % every == 0 else read(document)
                        try:
                            answer = server.request("PUT", "/convert", body)
                        except OSError as e:
                            answer = (repr(e), {}, b"")
                        with lock:
                            results[i] = (document, answer)
                try:
                    threads = [threading.Thread(target=client, args=(k,)) for k in range(16)]
                    for t in threads:
                        t.start()
                    for t in threads:
                        t.join(timeout=120)
                    self.assertEqual(len(results), count)
                    for i, (document, (got, _, body)) in sorted(results.items()):
                        if i % every == 0:
                            self.assertEqual(got, status, i)
                            self.assertIn(message, json.loads(body)["error"])
                        else:
                            self.assertEqual((got, body == want[document]), (200, True), i)
                    metrics = parse_prometheus(server.request("GET", "/metrics")[2].decode())
                    self.assertEqual(metrics[("owconv_worker_restarts_total", frozenset())],
                                     faulty)
                    _, _, health = server.request("GET", "/health")
                    self.assertEqual(json.loads(health)["workers"], 6)
                finally:
                    self.assertEqual(server.stop(), 0)

    def test_limits_of_a_worker(self):
        # A package over --max-output is refused (507) while the streamed
        # formats, which no file holds, are not bounded by it.
        server = Server("--workers", "1", "--max-output", "1K")
        try:
            status, _, body = server.request("PUT", "/convert?format=odt", read(LETTER))
            self.assertEqual((status, json.loads(body)["status"]), (507, 507))
            self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 200)
        finally:
            self.assertEqual(server.stop(), 0)
        if SANITIZED:
            return
        # Address space too small to load the filter: no worker starts.
        run = subprocess.run([OWCONV, "serve", "--listen", f"127.0.0.1:{free_port()}",
                              "--workers", "1", "--worker-memory", "4M"],
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertIn(b"owconv serve: ", run.stderr)

    def test_a_worker_killed_while_idle_costs_no_request(self):
        server = Server("--workers", "2")
        try:
            workers = worker_pids(server.process.pid, 2)
            self.assertEqual(len(workers), 2)
            for worker in workers:
                os.kill(worker, signal.SIGKILL)
            # Dead, not yet reaped: the server finds out when it leases them.
            self.assertTrue(await_processes_dead(workers))
            for _ in range(4):
                self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 200)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_sighup_picks_up_a_new_filter_build(self):
        # The filter's directory, with the services it links, as installed.
        built = os.path.join(os.path.dirname(OWCONV), "..", "lib", "vudir")
        with tempfile.TemporaryDirectory() as work:
            shutil.copytree(built, os.path.join(work, "vudir"))
            installed = os.path.join(work, "vudir", "vudir_ev.so")
            server = Server("--workers", "2", "--timeout", "2", filter_path=installed)

            def reload(restarts):
                server.process.send_signal(signal.SIGHUP)
                self.assertEqual(await_restarts(server, restarts), restarts,
                                 "the workers were not replaced")
            try:
                self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 200)
                shutil.copy(CRASH_FILTER, installed + ".new")
                os.rename(installed + ".new", installed)
                reload(2)
                self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 500)
                os.remove(installed)
                reload(5)
                self.assertEqual(server.request("GET", "/health")[0], 503)
                self.assertEqual(server.request("PUT", "/convert", read(LETTER))[0], 503)
            finally:
                self.assertEqual(server.stop(), 0)

    def test_full_queue(self):
        server = Server("--workers", "1", "--queue", "0", "--timeout", "3",
                        filter_path=HANG_FILTER)
        try:
            held = threading.Thread(target=server.request,
                                    args=("PUT", "/convert", read(LETTER)))
            held.start()
            # The one worker is held before the second request comes.
            deadline = time.monotonic() + 60
            while (json.loads(server.request("GET", "/health")[2])["idle"] > 0
                   and time.monotonic() < deadline):
                time.sleep(0.02)
            status, headers, body = server.request("PUT", "/convert", read(LETTER))
            self.assertEqual((status, headers.get("Retry-After")), (503, "1"))
            self.assertIn("queue is full", json.loads(body)["error"])
            held.join()
        finally:
            server.stop()

    def run_load(self, server, count, during, clients=16):
        """`count` requests from `clients` clients at once, calling `during`
        half-way; the answers that differ from owconv's, and how many
        connections were refused (after which a client stops), each only
        after `during` was called."""
        documents = [LETTER, DAMAGED]
        want = {d: owconv_output(d) for d in documents}
        wrong, lock = [], threading.Lock()
        done, refused, called = [0], [0], threading.Event()

        def client(k):
            for i in range(k, count, clients):
                document = documents[i % 2]
                try:
                    try:
                        status, _, body = server.request("PUT", "/convert", read(document))
                    except (ConnectionResetError, http.client.RemoteDisconnected):
                        # As HTTP clients do for a request that may be
                        # repeated: a connection closed before any answer
                        # (one the server never took, at its stop) is
                        # tried once more.
                        if not called.is_set():
                            raise
                        status, _, body = server.request("PUT", "/convert", read(document))
                    ok = status == 200 and body == want[document]
                except ConnectionRefusedError as e:
                    with lock:
                        refused[0] += 1
                        if not called.is_set():
                            wrong.append((i, repr(e)))
                    return
                except OSError as e:
                    ok, status = False, repr(e)
                with lock:
                    done[0] += 1
                    if not ok:
                        wrong.append((i, status))
        threads = [threading.Thread(target=client, args=(k,)) for k in range(clients)]
        for t in threads:
            t.start()
        deadline = time.monotonic() + 60
        while done[0] < count // 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        called.set()
        during()
        for t in threads:
            t.join(timeout=120)
        return wrong, refused[0]

    def test_sighup_replaces_workers_without_losing_a_request(self):
        server = Server("--workers", "4")
        try:
            wrong = self.run_load(server, 800, lambda: server.process.send_signal(signal.SIGHUP))
            self.assertEqual(wrong, ([], 0))
            # The last idle worker may still be loading its filter.
            self.assertEqual(await_restarts(server, 4), 4)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_sigterm_in_the_middle_of_a_load(self):
        # Every request whose connection was taken is answered in full;
        # after the signal new connections are refused, and the server
        # exits 0 well within its deadline.
        server = Server("--workers", "4", "--timeout", "5")
        wrong, refused = self.run_load(server, 4000,
                                       lambda: server.process.send_signal(signal.SIGTERM))
        try:
            self.assertEqual(server.process.wait(timeout=30), 0)
        finally:
            server.stop()
        self.assertEqual(wrong, [])
        self.assertGreater(refused, 0)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", server.port), timeout=5).close()

    def test_sigterm_finishes_what_is_in_flight(self):
        # A time limit that a conversion of this size meets even under
        # AddressSanitizer on two loaded cores (some 6 s there).
        server = Server("--workers", "2", "--timeout", "60")
        with tempfile.NamedTemporaryFile() as big:
            subprocess.run([BIG_DOCUMENT, "prose", "8"], stdout=big, check=True)
            want = owconv_output(big.name)
            answers = []
            threads = [threading.Thread(target=lambda: answers.append(
                server.request("PUT", "/convert", read(big.name))))
                for _ in range(2)]
            for t in threads:
                t.start()
            # Both are converting when the signal comes.
            deadline = time.monotonic() + 60
            while (json.loads(server.request("GET", "/health")[2])["idle"] > 0
                   and time.monotonic() < deadline):
                time.sleep(0.02)
            server.process.send_signal(signal.SIGTERM)
            for t in threads:
                t.join(timeout=60)
            self.assertEqual(server.stop(), 0)
            self.assertEqual([(s, b == want) for s, _, b in answers], [(200, True)] * 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
