"""owconv serve under load: 20,000 requests from 64 kept connections, mixed
documents and formats, every answer equal to owconv's output for that
document, and the server's memory and descriptors the same from the first
thousand to the last. Loopback only, bounded in count and time."""
import http.client
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from api_test import SANITIZED, Server, owconv_output, parse_prometheus, read  # noqa: E402

MAKE_BATCH = os.environ["OWCONV_MAKE_BATCH"]
REQUESTS = 20000
CONNECTIONS = 64
DOCUMENTS = 16
FORMATS = ["text", "html", "json", "md"]
# Bounds on what the server may gain between the first thousand requests
# and the end: a leak of a descriptor or a buffer per request would
# show as thousands of them.
MOST_RSS_GROWTH_KIB = 8 << 10
MOST_FD_GROWTH = 8
DEADLINE_SECONDS = 240


# Round trips to /metrics, at most, for the server to settle at a sample.
MOST_SETTLING_ROUNDS = 200


def usage(pid):
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return rss, len(os.listdir(f"/proc/{pid}/fd"))


def settled_usage(server):
    """The server's usage once it holds no request: every client waits, every
    worker is idle, and its descriptors read the same on both sides of a
    round trip through it (a request's answer reaches its client a moment
    before the server lets go of what the request held)."""
    last = None
    for _ in range(MOST_SETTLING_ROUNDS):
        metrics = parse_prometheus(server.request("GET", "/metrics")[2].decode())
        idle = metrics[("owconv_workers_idle", frozenset())] == metrics[("owconv_workers", frozenset())]
        now = usage(server.process.pid)
        if idle and last is not None and now[1] == last[1]:
            return now
        last = now
    return last


def main():
    with tempfile.TemporaryDirectory() as work:
        batch = os.path.join(work, "docs")
        subprocess.run([MAKE_BATCH, batch, str(DOCUMENTS)], check=True)
        paths = sorted(os.path.join(batch, n) for n in os.listdir(batch))
        bodies = [read(p) for p in paths]
        want = {(i, f): owconv_output(p, "-f", f) for i, p in enumerate(paths) for f in FORMATS}
        server = Server("--workers", str(min(os.cpu_count() or 4, 8)), "--queue", "256")
        counted = [0]
        wrong = []
        samples = {}
        lock = threading.Lock()
        deadline = time.monotonic() + DEADLINE_SECONDS
        # The samples are taken with every client waiting between two
        # requests, its connection kept: after the first thousand or so
        # and after the last, so that both see the same 64 idle connections
        # and nothing in flight.
        first_rounds = 1000 // CONNECTIONS + 1
        pause = threading.Barrier(CONNECTIONS + 1)

        def sample(name):
            try:
                pause.wait(timeout=DEADLINE_SECONDS)
                samples[name] = settled_usage(server)
                pause.wait(timeout=DEADLINE_SECONDS)
            except threading.BrokenBarrierError:
                pass  # a client ran out of time, and says so

        def hold():  # while the samples are taken; False when they never will be
            try:
                pause.wait(timeout=DEADLINE_SECONDS)
                pause.wait(timeout=DEADLINE_SECONDS)
                return True
            except threading.BrokenBarrierError:
                return False

        def client(k):
            c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            for n in range(k, REQUESTS, CONNECTIONS):
                if n == k + first_rounds * CONNECTIONS and not hold():
                    return
                if time.monotonic() > deadline:
                    with lock:
                        wrong.append((n, "out of time"))
                    pause.abort()
                    return
                d, f = n % DOCUMENTS, FORMATS[(n // DOCUMENTS) % len(FORMATS)]
                try:
                    c.request("PUT", f"/convert?format={f}", body=bodies[d])
                    r = c.getresponse()
                    body = r.read()
                    ok = r.status == 200 and body == want[(d, f)]
                    status = r.status
                except (OSError, http.client.HTTPException) as e:
                    ok, status = False, repr(e)
                    c.close()
                    c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
                with lock:
                    counted[0] += 1
                    if not ok:
                        wrong.append((n, status))
            hold()
            c.close()

        start = time.monotonic()
        threads = [threading.Thread(target=client, args=(k,)) for k in range(CONNECTIONS)]
        for t in threads:
            t.start()
        sample("first")
        sample("last")
        for t in threads:
            t.join()
        seconds = time.monotonic() - start
        rc = server.stop()
        if len(samples) < 2:
            print("load_test: the samples were never taken:", wrong[:5], file=sys.stderr)
            return 1
        (rss0, fd0), (rss1, fd1) = samples["first"], samples["last"]
        print(f"{counted[0]} requests in {seconds:.1f} s ({counted[0] / seconds:.0f}/s); "
              f"server RSS {rss0} -> {rss1} KiB, descriptors {fd0} -> {fd1}; wrong: {len(wrong)}")
        failures = []
        if wrong:
            failures.append(f"wrong answers, the first: {wrong[:5]}")
        if (rss1 - rss0 > MOST_RSS_GROWTH_KIB and not SANITIZED) or fd1 - fd0 > MOST_FD_GROWTH:
            failures.append("the server grew under a steady load")
        if rc != 0:
            failures.append(f"SIGTERM ended the server with {rc}")
        for f in failures:
            print("load_test:", f, file=sys.stderr)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
