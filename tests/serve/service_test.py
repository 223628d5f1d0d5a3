"""owconv serve as a service: where it listens (--listen's forms, a
socket passed by a service manager), the request id in every answer and
its log line, and the systemd units. Loopback only: the unspecified
addresses are bound inside a network namespace of their own."""
import http.client
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from serve_process import free_port, log_text, stop  # noqa: E402

OWCONV = os.environ["OWCONV_PROGRAM"]
EXAMPLES = os.environ["OWCONV_EXAMPLES"]
UNITS = os.environ.get("OWCONV_UNITS", "")
LETTER = os.path.join(EXAMPLES, "letter.ow")
MADE_ID = re.compile(r"[0-9a-f]{32}")


class UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


def connection(where, timeout=30):
    """An HTTP connection to ("tcp", host, port) or ("unix", path)."""
    if where[0] == "unix":
        return UnixConnection(where[1], timeout)
    return http.client.HTTPConnection(where[1], where[2], timeout=timeout)


def request(where, method, path, body=None, headers=None):
    c = connection(where)
    try:
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        c.close()


class Served:
    """One owconv serve, told where to listen or handed a socket, its log
    kept; started once it says where it listens."""

    def __init__(self, args, pass_fds=(), prefix=(), env=None):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([*prefix, OWCONV, "serve", "--workers", "1", *args],
                                        stderr=self.log, pass_fds=pass_fds, env=env)
        self.listening_line = self.await_line(r"listening on (\S+)")
        if not self.listening_line:
            raise AssertionError("owconv serve did not start: " + self.text())

    def text(self):
        return log_text(self.log)

    def await_line(self, pattern, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = re.search(pattern, self.text())
            if found:
                return found.group(1)
            if self.process.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def stop(self):
        try:
            return stop(self.process)
        finally:
            self.log.close()


def run_serve(*args, pass_fds=(), prefix=()):
    # A name that is not found is asked of DNS: once, briefly, where no
    # server answers.
    return subprocess.run([*prefix, OWCONV, "serve", "--workers", "1", *args],
                          capture_output=True, timeout=60, pass_fds=pass_fds,
                          env=dict(os.environ, RES_OPTIONS="timeout:1 attempts:1"))


def activated(fds, pid="$$"):
    """A command prefix that puts the sockets at 3, 4, ... and says they are
    the service manager's, for the process it then becomes (or `pid`)."""
    moves = " ".join(f"{3 + i}<&{fd} {fd}<&-" for i, fd in enumerate(fds) if fd != 3 + i)
    return ["sh", "-c", f'exec {moves}; LISTEN_PID={pid} LISTEN_FDS={len(fds)} exec "$@"', "sh"]


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def worker_of(server_pid, wait=20):
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        with open(f"/proc/{server_pid}/task/{server_pid}/children") as f:
            children = f.read().split()
        if children:
            return int(children[0])
        time.sleep(0.05)
    raise AssertionError("no worker")


class Listen(unittest.TestCase):
    def test_forms_that_listen(self):
        with tempfile.TemporaryDirectory(prefix="owconv-serve-") as work:
            port = free_port()
            path = os.path.join(work, "serve.sock")
            cases = [
                (f"127.0.0.1:{port}", ("tcp", "127.0.0.1", port), f"http://127.0.0.1:{port}/"),
                # localhost and the names under it are loopback by definition,
                # whether or not /etc/hosts lists them.
                (f"localhost:{port}", ("tcp", "127.0.0.1", port), f"http://127.0.0.1:{port}/"),
                (f"App.LocalHost:{port}", ("tcp", "127.0.0.1", port), f"http://127.0.0.1:{port}/"),
                (path, ("unix", path), "unix:" + path),
            ]
            if ipv6_loopback():
                cases.append((f"[::1]:{port}", ("tcp", "::1", port), f"http://[::1]:{port}/"))
            for value, where, said in cases:
                with self.subTest(listen=value):
                    server = Served(["--listen", value])
                    try:
                        if said:
                            self.assertEqual(server.listening_line, said)
                        status, _, body = request(where, "PUT", "/convert?format=text",
                                                  body=open(LETTER, "rb").read())
                        self.assertEqual(status, 200)
                        self.assertIn(b"Alvarez", body)
                    finally:
                        self.assertEqual(server.stop(), 0)
            # The socket's file goes with the server that made it.
            self.assertFalse(os.path.exists(path))

    def test_refused_forms(self):
        # Wrong usage, said before anything is opened.
        for value, words in [
                ("nowhere", b"it takes HOST:PORT, [IPV6]:PORT or a Unix socket's path"),
                ("9998", b"it takes HOST:PORT"),
                (":9998", b"it takes HOST:PORT"),
                ("::1:9998", b"an IPv6 address goes in brackets"),
                ("[::1]", b"it takes HOST:PORT"),
                ("[::1]9998", b"it takes HOST:PORT"),
                ("[localhost]:9998", b"not an IPv6 address in the brackets"),
                ("local host:9998", b"not a host name or address"),
                ("localhost:0", b"port '0' (1 to 65535)"),
                ("localhost:65536", b"port '65536' (1 to 65535)"),
                ("localhost:+80", b"port '+80'")]:
            with self.subTest(listen=value):
                run = run_serve("--listen", value)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(b"owconv serve: invalid --listen: ", run.stderr)
                self.assertIn(words, run.stderr)
                self.assertIn(b"Try 'owconv serve --help'", run.stderr)

    def test_places_it_cannot_listen_on(self):
        with tempfile.TemporaryDirectory(prefix="owconv-serve-") as work:
            plain = os.path.join(work, "plain")
            with open(plain, "w") as f:
                f.write("kept")
            for value, words in [
                    ("no-such-host.invalid:9998", b"cannot listen on no-such-host.invalid:9998: "),
                    (os.path.join(work, "missing", "s.sock"), b"No such file or directory"),
                    # Something at the path that is not a socket is kept.
                    (plain, b"Address already in use"),
                    ("/" + "x" * 120, b"a Unix socket's path is at most 107 bytes")]:
                with self.subTest(listen=value):
                    run = run_serve("--listen", value)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(b"owconv serve: cannot listen on ", run.stderr)
                    self.assertIn(words, run.stderr)
            with open(plain) as f:
                self.assertEqual(f.read(), "kept")

    def test_a_socket_file_left_behind_is_replaced_one_in_use_is_not(self):
        with tempfile.TemporaryDirectory(prefix="owconv-serve-") as work:
            path = os.path.join(work, "serve.sock")
            # What a server killed outright leaves: a socket nobody accepts on.
            left = socket.socket(socket.AF_UNIX)
            left.bind(path)
            left.close()
            server = Served(["--listen", path])
            try:
                self.assertEqual(request(("unix", path), "GET", "/health")[0], 200)
                second = run_serve("--listen", path)
                self.assertEqual(second.returncode, 1)
                self.assertIn(b"Address already in use", second.stderr)
                # The first still serves, at its own file.
                self.assertEqual(request(("unix", path), "GET", "/health")[0], 200)
            finally:
                self.assertEqual(server.stop(), 0)
            self.assertFalse(os.path.exists(path))

    def test_refused_until_its_workers_have_started(self):
        # Bound at once, listening only once every worker is up: a client
        # that gets in finds them all there.
        port = free_port()
        workers = 32
        log = tempfile.TemporaryFile()
        process = subprocess.Popen([OWCONV, "serve", "--workers", str(workers), "--listen",
                                    f"127.0.0.1:{port}"], stderr=log)
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and process.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=5).close()
                except ConnectionRefusedError:
                    continue
                with open(f"/proc/{process.pid}/task/{process.pid}/children") as f:
                    self.assertEqual(len(f.read().split()), workers)
                break
            else:
                self.fail("owconv serve never listened")
        finally:
            self.assertEqual(stop(process), 0)
            log.close()

    @unittest.skipUnless(shutil.which("unshare"), "needs unshare")
    def test_unspecified_addresses_in_a_network_of_their_own(self):
        # 0.0.0.0 and [::] would be every interface of the machine: they are
        # bound inside a new network namespace, where there is only loopback.
        probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no network namespaces here: " + probe.stderr.decode())
        run = subprocess.run(["unshare", "-rn", sys.executable, __file__, "unspecified"],
                             capture_output=True, timeout=120, env=os.environ)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


def bring_loopback_up():
    """ip link set lo up, by its ioctl, in this network namespace."""
    import fcntl
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        ifreq = struct.pack("16sh14x", b"lo", 0)
        flags = struct.unpack("16sh14x", fcntl.ioctl(s, SIOCGIFFLAGS, ifreq))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh14x", b"lo", flags | IFF_UP))


def unspecified_addresses():
    """Inside the namespace: each unspecified address takes what it should."""
    bring_loopback_up()
    cases = [("0.0.0.0:9998", "http://0.0.0.0:9998/", [("tcp", "127.0.0.1", 9998)])]
    if ipv6_loopback():
        # [::] takes IPv4 as well.
        cases.append(("[::]:9998", "http://[::]:9998/",
                      [("tcp", "::1", 9998), ("tcp", "127.0.0.1", 9998)]))
    for value, said, wheres in cases:
        server = Served(["--listen", value])
        try:
            assert server.listening_line == said, server.listening_line
            for where in wheres:
                status = request(where, "GET", "/health")[0]
                assert status == 200, (value, where, status)
        finally:
            assert server.stop() == 0
    print("unspecified addresses: listened and served")


class Activation(unittest.TestCase):
    def listener(self, family=socket.AF_INET):
        s = socket.socket(family, socket.SOCK_STREAM)
        self.addCleanup(s.close)
        if family == socket.AF_INET:
            s.bind(("127.0.0.1", 0))
        else:
            directory = tempfile.mkdtemp(prefix="owconv-serve-")
            self.addCleanup(shutil.rmtree, directory)
            s.bind(os.path.join(directory, "activated.sock"))
        s.listen(16)
        return s

    def test_serves_on_the_socket_it_is_handed(self):
        for family in [socket.AF_INET, socket.AF_UNIX]:
            with self.subTest(family=family.name):
                s = self.listener(family)
                if family == socket.AF_INET:
                    where = ("tcp", "127.0.0.1", s.getsockname()[1])
                    said = f"http://127.0.0.1:{where[2]}/"
                else:
                    where = ("unix", s.getsockname())
                    said = "unix:" + where[1]
                server = Served([], pass_fds=[s.fileno()], prefix=activated([s.fileno()]))
                try:
                    self.assertEqual(server.listening_line, said)
                    with open(LETTER, "rb") as f:
                        self.assertEqual(request(where, "PUT", "/convert", f.read())[0], 200)
                    # The workers neither hold the socket nor take the
                    # variables for theirs.
                    worker = worker_of(server.process.pid)
                    held = {os.readlink(f"/proc/{worker}/fd/{fd}")
                            for fd in os.listdir(f"/proc/{worker}/fd")}
                    self.assertNotIn(f"socket:[{os.fstat(s.fileno()).st_ino}]", held)
                    with open(f"/proc/{worker}/environ", "rb") as f:
                        self.assertNotIn(b"LISTEN_", f.read())
                finally:
                    self.assertEqual(server.stop(), 0)
                # A socket the service manager made stays its own.
                if family == socket.AF_UNIX:
                    self.assertTrue(os.path.exists(where[1]))

    def test_sockets_it_cannot_take(self):
        s = self.listener()
        other = self.listener()
        unlistening = socket.socket()
        self.addCleanup(unlistening.close)
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        for fds, status, words in [
                ([s.fileno(), other.fileno()], 1, b"the service manager passed 2 sockets"),
                ([unlistening.fileno()], 1, b"is not a listening stream socket"),
                ([read_end], 1, b"is not a listening stream socket")]:
            with self.subTest(words=words):
                run = run_serve(pass_fds=fds, prefix=activated(fds))
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(words, run.stderr)
        run = run_serve("--listen", f"127.0.0.1:{free_port()}", pass_fds=[s.fileno()],
                        prefix=activated([s.fileno()]))
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"--listen with a socket from the service manager", run.stderr)

    def test_variables_for_another_process_are_not_ours(self):
        # LISTEN_PID names the process the sockets are for: a child that
        # inherited the variables listens where it is told.
        s = self.listener()
        port = free_port()
        server = Served(["--listen", f"127.0.0.1:{port}"], pass_fds=[s.fileno()],
                        prefix=activated([s.fileno()], pid=os.getpid()))
        try:
            self.assertEqual(server.listening_line, f"http://127.0.0.1:{port}/")
        finally:
            self.assertEqual(server.stop(), 0)


class RequestId(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Served(["--listen", f"127.0.0.1:{cls.port}"])
        cls.where = ("tcp", "127.0.0.1", cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def logged(self, request_id):
        return self.server.await_line(r"\n(owconv serve: \S+ \S+ \d+ .*id=" + re.escape(request_id)
                                      + r")\n")

    def test_a_plain_id_is_kept_any_other_is_replaced(self):
        for given, kept in [("3f2b9c1e-7a4d-4e8b-9f00-1c2d3e4f5a6b", True),
                            ("Root=1-67891233-abcdef012345678912345678;Parent=53995c3f", False),
                            ("req:42/a+b=@_.", True),
                            ("x" * 128, True),
                            ("x" * 129, False),
                            ("two words", False),
                            ('a"quote', False),
                            ("", False)]:
            with self.subTest(given=given):
                status, headers, _ = request(self.where, "GET", "/health",
                                             headers={"X-Request-Id": given})
                self.assertEqual(status, 200)
                answered = headers["x-request-id"]
                if kept:
                    self.assertEqual(answered, given)
                else:
                    self.assertRegex(answered, MADE_ID)
                self.assertIsNotNone(self.logged(answered), self.server.text())

    def test_every_answer_carries_one_and_made_ones_differ(self):
        body = open(LETTER, "rb").read()
        ids = set()
        for method, path, payload, status in [
                ("GET", "/health", None, 200),
                ("GET", "/", None, 200),
                ("GET", "/nowhere", None, 404),
                ("PUT", "/convert?format=text", body, 200),
                ("PUT", "/convert?format=bogus", body, 400),
                ("PUT", "/convert?format=odt", body, 200),
                ("PUT", "/convert", b"", 400)]:
            with self.subTest(path=path):
                got, headers, _ = request(self.where, method, path, body=payload)
                self.assertEqual(got, status)
                self.assertRegex(headers.get("x-request-id", ""), MADE_ID)
                self.assertIsNotNone(self.logged(headers["x-request-id"]))
                ids.add(headers["x-request-id"])
        self.assertEqual(len(ids), 7)


@unittest.skipUnless(shutil.which("systemd-analyze") and UNITS, "needs systemd-analyze")
class Units(unittest.TestCase):
    def setUp(self):
        work = tempfile.mkdtemp(prefix="owconv-units-")
        self.addCleanup(shutil.rmtree, work)
        # The unit names the program as installed, which verify looks for:
        # here, the build's.
        with open(os.path.join(UNITS, "owconv-serve.service")) as f:
            service = f.read()
        self.assertIn("\nExecStart=owconv serve\n", service)
        service = service.replace("\nExecStart=owconv ", f"\nExecStart={OWCONV} ")
        self.service = os.path.join(work, "owconv-serve.service")
        with open(self.service, "w") as f:
            f.write(service)
        self.socket = os.path.join(work, "owconv-serve.socket")
        shutil.copy(os.path.join(UNITS, "owconv-serve.socket"), self.socket)

    def test_units_verify_clean(self):
        run = subprocess.run(["systemd-analyze", "verify", "--man=no", self.socket, self.service],
                             capture_output=True, timeout=60)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))

    def test_service_is_hardened(self):
        # Exposure in tenths, 0 to 100: the unit scores 0.5, "SAFE"; taking
        # away any one of the settings named below takes it past 1.
        run = subprocess.run(["systemd-analyze", "security", "--offline=yes", "--threshold=10",
                              "--no-pager", self.service], capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout.decode())
        for directive in ["DynamicUser=", "ProtectSystem=", "PrivateTmp=", "NoNewPrivileges=",
                          "PrivateNetwork="]:
            self.assertRegex(run.stdout.decode(), r"✓ \S*" + re.escape(directive))
        with open(self.service) as f:
            self.assertRegex(f.read(), r"(?m)^MemoryMax=\d+[KMG]$")


if __name__ == "__main__":
    if sys.argv[1:] == ["unspecified"]:
        unspecified_addresses()
        sys.exit(0)
    unittest.main()
