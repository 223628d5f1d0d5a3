"""Starting owconv serve for a test: a free loopback port, and a wait for
the server to listen that ends when it does, when it exits, or at a
deadline."""

import os
import signal
import socket
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(process, port, seconds=20):
    """Whether the server `process` came to listen on `port` in time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            if process.poll() is not None:
                return False
            time.sleep(0.05)
    return False


def stop(process, seconds=60):
    """The exit status of the server `process` after SIGTERM; killed if it
    has not ended in time."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=seconds)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def log_text(log):
    """What the server has written so far to `log`, its standard error. The
    server writes through the same open file, so the file's offset is its
    too: read without moving it, or a line written meanwhile would land over
    the start of the log."""
    chunks, offset = [], 0
    while chunk := os.pread(log.fileno(), 1 << 16, offset):
        chunks.append(chunk)
        offset += len(chunk)
    return b"".join(chunks).decode(errors="replace")
