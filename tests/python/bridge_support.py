"""What the tests of the Python bridge share: frames built byte by byte (independently of the
module's encoder), private runtime directories, made-up process names, and programs of the
build started and always cleaned up."""

import os
import random
import shutil
import socket
import string
import struct
import subprocess
import tempfile
import time
import unittest

import vantle

BIN_DIR = os.environ.get("STOPWELL_BIN_DIR", "")
TESTS_DIR = os.environ.get("STOPWELL_TESTS_DIR", "")
# The deadline of the C programs of the build (the shipped one), and the Python side's deadline
# in tests that need only Python peers, short so that waiting it out stays cheap.
C_DEADLINE = 5.0
SHORT_DEADLINE = 2.0


def u32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def field(raw):
    return u32(len(raw)) + raw


def word(value):
    return field(u32(value))


def raw_frame(kind, fields):
    return u32(1 + len(fields)) + kind + fields


def hello_frame(name=b"raw", version=1):
    return raw_frame(b"H", word(version) + field(name))


def welcome_frame(version=1):
    return raw_frame(b"W", word(version))


def request_frame(request_id, target=b"t", path=b"/p", params=b"{}", payload=b"null"):
    return raw_frame(b"Q", word(request_id) + field(target) + field(path) + field(params)
                     + field(payload))


def reply_frame(request_id, status, text):
    return raw_frame(b"R", word(request_id) + word(status) + field(text))


def made_up_name(prefix="py-", length=15):
    """A process name new in every run (15 bytes: the kernel keeps whole names that short)."""
    alphabet = string.ascii_lowercase + string.digits
    return prefix + "".join(random.choice(alphabet) for _ in range(length - len(prefix)))


def read_frame(sock, timeout=20.0):
    """One whole frame from a blocking socket: (kind, body after the kind); None at its end."""
    sock.settimeout(timeout)
    try:
        header = _read_exactly(sock, 4)
        if header is None:
            return None
        body = _read_exactly(sock, struct.unpack(">I", header)[0])
        return None if not body else (body[:1], body[1:])
    except OSError:
        return None


def _read_exactly(sock, size):
    data = b""
    while len(data) < size:
        got = sock.recv(size - len(data))
        if not got:
            return None
        data += got
    return data


def wait_for_close(sock, timeout):
    """Whether the peer closes the connection within timeout, whatever it sends first."""
    sock.settimeout(timeout)
    end = time.monotonic() + timeout
    try:
        while time.monotonic() < end:
            sock.settimeout(max(0.01, end - time.monotonic()))
            if not sock.recv(65536):
                return True
    except socket.timeout:
        return False
    except OSError:
        return True
    return False


def ended_promptly(elapsed, deadline):
    return elapsed < deadline * 3 / 4


def waited_out(elapsed, deadline):
    return deadline - 0.05 <= elapsed <= deadline * 2 + 10


class BridgeTestCase(unittest.TestCase):
    """A fresh private XDG_RUNTIME_DIR per test, and the Python side's deadline set per class;
    every process started through start() is killed (by pid) and reaped at the end."""

    deadline = SHORT_DEADLINE

    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="vantle-py-")
        os.chmod(self.runtime, 0o700)
        self.addCleanup(shutil.rmtree, self.runtime, ignore_errors=True)
        self._saved_runtime = os.environ.get("XDG_RUNTIME_DIR")
        os.environ["XDG_RUNTIME_DIR"] = self.runtime
        self.addCleanup(self._restore_environment)
        self._saved_deadline = vantle.DEADLINE
        vantle.DEADLINE = self.deadline
        self.addCleanup(setattr, vantle, "DEADLINE", self._saved_deadline)
        self.identifier = made_up_name("org.stopwell.py.", 32)

    def _restore_environment(self):
        if self._saved_runtime is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = self._saved_runtime

    @property
    def socket_dir(self):
        return os.path.join(self.runtime, "vantle")

    @property
    def socket_path(self):
        return os.path.join(self.socket_dir, self.identifier)

    def program(self, name):
        path = os.path.join(BIN_DIR, name)
        if not os.access(path, os.X_OK):
            self.fail("%s is not built" % path)
        return path

    def start(self, argv, ready=True, **options):
        """Starts argv with the test's environment; with ready, waits for its "ready" line."""
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, **options)
        self.addCleanup(self._end, process)
        if ready:
            line = process.stdout.readline()
            self.assertEqual(line.strip(), "ready", process.stderr.read() if not line else line)
        return process

    @staticmethod
    def _end(process):
        if process.poll() is None:
            process.kill()
        process.communicate()

    def link_under_made_up_name(self, target, prefix="py-"):
        """A symbolic link to target under a made-up name: a process started through it carries
        that name (the kernel names a process after the file it executes)."""
        directory = tempfile.mkdtemp(prefix="vantle-py-bin-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        name = made_up_name(prefix)
        os.symlink(os.path.realpath(target), os.path.join(directory, name))
        return name, os.path.join(directory, name)

    def raw_connect(self, path=None):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(path or self.socket_path)
        self.addCleanup(sock.close)
        return sock
