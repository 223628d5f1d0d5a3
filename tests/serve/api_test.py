"""owconv serve against real clients: curl for every endpoint and error,
raw sockets for broken and slow clients, the faulty fake filters in the
workers, and signals in the middle of a run. Loopback only; every loop is
bounded in count and time."""
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

OWCONV = os.environ["OWCONV_PROGRAM"]
EXAMPLES = os.environ["OWCONV_EXAMPLES"]
BIG_DOCUMENT = os.environ["OWCONV_BIG_DOCUMENT"]
CRASH_FILTER = os.environ["OWCONV_CRASH_FILTER"]
HANG_FILTER = os.environ["OWCONV_HANG_FILTER"]
HOG_FILTER = os.environ["OWCONV_HOG_FILTER"]
SANITIZED = os.environ.get("OWCONV_SANITIZED") == "1"
LETTER = os.path.join(EXAMPLES, "letter.ow")
DAMAGED = os.path.join(EXAMPLES, "damaged.ow")
NOT_A_DOCUMENT = os.path.abspath(__file__)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One owconv serve on a free loopback port, its log kept."""

    def __init__(self, *args, filter_path=None):
        self.port = free_port()
        command = [OWCONV, "serve", "--listen", f"127.0.0.1:{self.port}", *args]
        if filter_path:
            command += ["--filter", filter_path]
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stderr=self.log)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
        raise AssertionError("owconv serve did not start: " + self.text_log())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def text_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=60)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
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


def raw_exchange(port, data, wait=5):
    """What the server answers to bytes no HTTP library would send."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait) as s:
        s.sendall(data)
        try:
            return s.recv(4096)
        except (socket.timeout, ConnectionResetError):
            return b""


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
        for accept, want in [("text/html", owconv_output(LETTER, "-f", "html")),
                             ("text/markdown", owconv_output(LETTER, "-f", "md")),
                             ("text/plain", owconv_output(LETTER))]:
            with self.subTest(accept=accept):
                status, _, body = self.put("/tika", LETTER, "-H", f"Accept: {accept}")
                self.assertEqual((status, body), (200, want))
        status, _, body = self.put("/tika", LETTER, "-H", "Accept: application/json")
        self.assertEqual(json.loads(body)["X-TIKA:content"], owconv_output(LETTER).decode())

    def test_rmeta_and_detect(self):
        for document, complete, ends_at in [(LETTER, True, None),
                                            (DAMAGED, False, os.path.getsize(DAMAGED))]:
            status, headers, body = self.put("/rmeta/text", document)
            self.assertEqual(status, 200)
            [meta] = json.loads(body)
            self.assertEqual(meta["X-TIKA:content"], owconv_output(document).decode())
            self.assertEqual((meta["complete"], meta["ends_at"]), (complete, ends_at))
        for document, kind in [(LETTER, "application/x-officewriter"),
                               (NOT_A_DOCUMENT, "application/octet-stream")]:
            self.assertEqual(self.put("/detect/stream", document)[::2], (200, kind.encode()))

    def test_errors(self):
        with tempfile.NamedTemporaryFile() as big, tempfile.NamedTemporaryFile() as empty:
            big.truncate(5 << 20)
            cases = [(["-T", NOT_A_DOCUMENT], "/convert", 422),
                     (["-T", NOT_A_DOCUMENT], "/tika", 422),
                     (["-T", LETTER], "/convert?format=docx", 400),
                     (["-T", LETTER], "/convert?format=html&layout=1", 400),
                     (["-T", LETTER], "/convert?encoding=EBCDIC", 400),
                     (["-T", LETTER], "/convert?from=zz", 400),
                     (["-T", empty.name], "/convert", 400),
                     (["-T", big.name], "/convert", 413),
                     (["-T", LETTER], "/elsewhere", 404),
                     ([], "/convert", 404),
                     (["-X", "DELETE"], "/health", 404)]
            for args, path, want in cases:
                with self.subTest(path=path, want=want):
                    status, headers, body = curl(*args, self.server.url(path))
                    self.assertEqual(status, want)
                    self.assertEqual(json.loads(body)["status"], want)

    def test_oversized_body_refused_before_it_is_read(self):
        # The answer comes while the client still holds back the body.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
            s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n")
            self.assertTrue(s.recv(4096).startswith(b"HTTP/1.1 413"))

    def test_service_endpoints(self):
        status, _, body = curl(self.server.url("/health"))
        self.assertEqual((status, json.loads(body)["status"]), (200, "ok"))
        status, _, body = curl(self.server.url("/version"))
        self.assertEqual(body, subprocess.run([OWCONV, "--version"], capture_output=True).stdout)
        self.put("/convert", LETTER)
        status, headers, body = curl(self.server.url("/metrics"))
        self.assertTrue(headers["content-type"].startswith("text/plain; version=0.0.4"))
        text = body.decode()
        for name in ['owconv_requests_total{endpoint="convert",status="200"}',
                     'owconv_conversions_total{outcome="complete"}', "owconv_bytes_in_total",
                     "owconv_worker_restarts_total", 'owconv_request_seconds_bucket{le="+Inf"}']:
            self.assertIn(name, text)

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
        with tempfile.TemporaryDirectory() as work:
            whole = os.path.join(work, "whole.ow")
            cut = os.path.join(work, "cut.ow")
            with open(whole, "wb") as out:
                subprocess.run([BIG_DOCUMENT, "prose", "2"], stdout=out, check=True)
            with open(whole, "rb") as source, open(cut, "wb") as out:
                out.write(source.read(1500000))
            for document, ends_at in [(whole, None), (cut, "1500000")]:
                for fmt in ["text", "html", "md"]:
                    with self.subTest(document=os.path.basename(document), format=fmt):
                        status, headers, body = self.put(f"/convert?format={fmt}", document)
                        self.assertEqual((status, headers.get("transfer-encoding")), (200, "chunked"))
                        self.assertEqual(body, owconv_output(document, "-f", fmt))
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
        for args in [["--workers", "0"], ["--listen", "nowhere"], ["--listen", "localhost:80"],
                     ["--max-bytes", "12Q"], ["--timeout", "0"], ["--bogus"], ["file.ow"]]:
            with self.subTest(args=args):
                run = subprocess.run([OWCONV, "serve", *args], capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertIn(b"owconv serve: ", run.stderr)

    def test_slow_client_dropped(self):
        # A client that stops inside its headers is let go after --timeout
        # while the others are served.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=15) as s:
            s.sendall(b"PUT /convert HTTP/1.1\r\nHost: x\r\n")
            self.assertEqual(self.server.request("GET", "/health")[0], 200)
            start = time.monotonic()
            self.assertEqual(s.recv(100), b"")
            self.assertLess(time.monotonic() - start, 10)


class Faults(unittest.TestCase):
    def test_crashing_and_hanging_filters(self):
        # Taking a GiB of memory may take a while on a busy machine: its
        # time limit is wide, so that only the memory limit can stop it.
        faults = [(CRASH_FILTER, "2", 500, "failed"), (HANG_FILTER, "2", 503, "time limit")]
        if not SANITIZED:
            faults.append((HOG_FILTER, "30", 500, "failed"))
        for filter_path, timeout, want, message in faults:
            with self.subTest(filter=os.path.basename(filter_path)):
                server = Server("--workers", "2", "--timeout", timeout, filter_path=filter_path)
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

    def test_a_worker_killed_while_idle_costs_no_request(self):
        server = Server("--workers", "2")
        try:
            pid = server.process.pid
            workers = [int(w) for t in os.listdir(f"/proc/{pid}/task")
                       for w in open(f"/proc/{pid}/task/{t}/children").read().split()]
            self.assertEqual(len(workers), 2)
            for worker in workers:
                os.kill(worker, signal.SIGKILL)
            time.sleep(0.2)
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
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline:
                    _, _, metrics = server.request("GET", "/metrics")
                    if f"\nowconv_worker_restarts_total {restarts}\n".encode() in metrics:
                        return
                    time.sleep(0.1)
                self.fail("the workers were not replaced")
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
            time.sleep(0.5)
            status, headers, _ = server.request("PUT", "/convert", read(LETTER))
            self.assertEqual((status, headers.get("Retry-After")), (503, "1"))
            held.join()
        finally:
            server.stop()

    def run_load(self, server, count, during):
        """`count` requests from 8 clients, calling `during` half-way; the
        answers that differ from owconv's."""
        documents = [LETTER, DAMAGED]
        want = {d: owconv_output(d) for d in documents}
        wrong, lock = [], threading.Lock()
        done = [0]

        def client(k):
            for i in range(k, count, 8):
                document = documents[i % 2]
                try:
                    status, _, body = server.request("PUT", "/convert", read(document))
                    ok = status == 200 and body == want[document]
                except OSError as e:
                    ok, status = False, repr(e)
                with lock:
                    done[0] += 1
                    if not ok:
                        wrong.append((i, status))
        threads = [threading.Thread(target=client, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        deadline = time.monotonic() + 60
        while done[0] < count // 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        during()
        for t in threads:
            t.join(timeout=120)
        return wrong

    def test_sighup_replaces_workers_without_losing_a_request(self):
        server = Server("--workers", "4")
        try:
            wrong = self.run_load(server, 800, lambda: server.process.send_signal(signal.SIGHUP))
            self.assertEqual(wrong, [])
            _, _, metrics = server.request("GET", "/metrics")
            self.assertIn(b"owconv_worker_restarts_total 4", metrics)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_sigterm_finishes_what_is_in_flight(self):
        server = Server("--workers", "2", "--timeout", "5", filter_path=None)
        with tempfile.NamedTemporaryFile() as big:
            subprocess.run([BIG_DOCUMENT, "prose", "16"], stdout=big, check=True)
            want = owconv_output(big.name)
            answers = []
            threads = [threading.Thread(target=lambda: answers.append(
                server.request("PUT", "/convert", read(big.name))))
                for _ in range(2)]
            for t in threads:
                t.start()
            time.sleep(0.3)
            server.process.send_signal(signal.SIGTERM)
            for t in threads:
                t.join(timeout=60)
            self.assertEqual(server.stop(), 0)
            self.assertEqual([(s, b == want) for s, _, b in answers], [(200, True)] * 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
