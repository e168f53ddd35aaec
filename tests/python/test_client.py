"""The Python client: against vantle-sample-app (the C server side), against applications that
misbehave (raw peers in this process, and the hostile-peer program of the C tests), and the
checks it makes before it talks to a socket at all."""

import errno
import os
import select
import shutil
import signal
import socket
import threading
import time

import vantle
from bridge_support import (C_DEADLINE, SHORT_DEADLINE, TESTS_DIR, BridgeTestCase, ended_promptly,
                            field, raw_frame, read_frame, reply_frame, u32, wait_for_close,
                            waited_out, welcome_frame, word)

CLOSE = ("ApplicationMain", "/org.stopwell.bridge/Application", '{"method":"DELETE"}', "null")


class SampleAppTest(BridgeTestCase):
    """vantle-sample-app, built on the C library's server side."""

    deadline = C_DEADLINE

    def test_requests_and_the_close_request(self):
        log = os.path.join(self.runtime, "log")
        app = self.start([self.program("vantle-sample-app"), "--package", self.identifier,
                          "--log", log, "--status", "202", "--reply", '{"ok":"\u00e9t\u00e9"}'])
        with vantle.connect(self.identifier, client_name="py-client") as connection:
            self.assertEqual(connection.request("Target", "/a/path", '{"x":1}', '"\u2603"'),
                             (202, '{"ok":"\u00e9t\u00e9"}'))
            # A second exchange on the same connection carries the next id.
            self.assertEqual(connection.request("Target", "/again"),
                             (202, '{"ok":"\u00e9t\u00e9"}'))
        self.assertEqual(vantle.request(self.identifier, *CLOSE), (202, '{"ok":"\u00e9t\u00e9"}'))
        self.assertEqual(app.wait(timeout=10), 0)
        with open(log, encoding="utf-8") as lines:
            first = lines.readline()
        self.assertIn('"client":"py-client"', first)
        self.assertIn('"target":"Target"', first)
        self.assertIn('"payload":"\\"\u2603\\""', first)

    def test_negative_status_and_large_texts(self):
        self.start([self.program("vantle-sample-app"), "--package", self.identifier,
                    "--status", "-7"])
        params = '"' + "x" * (4 * 1024 * 1024) + '"'
        self.assertEqual(vantle.request(self.identifier, "t", "/p", params), (-7, "{}"))
        # One byte past a frame: refused before anything is sent.
        with vantle.connect(self.identifier) as connection:
            with self.assertRaises(ValueError):
                connection.request("t", "/p", "x" * vantle.MAX_FRAME_BODY)
            with self.assertRaises(ValueError):
                connection.request("t", "/p", "a\0b")
            self.assertEqual(connection.request("t", "/p"), (-7, "{}"))

    def test_application_that_never_answers(self):
        self.start([self.program("vantle-sample-app"), "--package", self.identifier, "--hang"])
        vantle.DEADLINE = SHORT_DEADLINE
        with vantle.connect(self.identifier) as connection:
            start = time.monotonic()
            with self.assertRaises(TimeoutError):
                connection.request("t", "/p")
            self.assertTrue(waited_out(time.monotonic() - start, SHORT_DEADLINE))
            # Given up: out of step with the application, so every later request fails at once.
            with self.assertRaises(OSError) as raised:
                connection.request("t", "/p")
            self.assertEqual(raised.exception.errno, errno.ENOTCONN)


class RawPeer:
    """Listens at the identifier's socket and runs a script on the first connection."""

    def __init__(self, test, script):
        os.makedirs(test.socket_dir, mode=0o700, exist_ok=True)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(test.socket_path)
        self.listener.listen(4)
        self.thread = threading.Thread(target=self._accept_one, args=(script,))
        self.thread.start()
        test.addCleanup(self._end, test.socket_path)

    def _accept_one(self, script):
        self.listener.settimeout(30)
        try:
            sock, _ = self.listener.accept()
        except OSError:
            return
        with sock:
            script(sock)

    def _end(self, path):
        self.thread.join()
        self.listener.close()
        os.unlink(path)


def greet_then(answer, hang_up):
    """A script: welcomes the client, reads its request, sends answer, and hangs up or waits."""
    def script(sock):
        if read_frame(sock) is None:
            return
        sock.sendall(welcome_frame())
        if read_frame(sock) is None:
            return
        sock.sendall(answer)
        if not hang_up:
            wait_for_close(sock, 30)
    return script


class HostileApplicationTest(BridgeTestCase):
    """Applications that answer a request badly: each ends the exchange cleanly, with a reply
    as sent or an error, promptly or at the deadline; never a wrong reply, never a hang."""

    def exchange(self, script, *request):
        RawPeer(self, script)
        connection = vantle.connect(self.identifier)
        self.addCleanup(connection.close)
        start = time.monotonic()
        try:
            return connection.request(*(request or ("t", "/p"))), time.monotonic() - start
        except OSError as error:
            return error, time.monotonic() - start

    def test_answers_to_a_request(self):
        cases = [
            # name, answer, hang up, expected (a reply or an errno), prompt
            ("reply that is not JSON", reply_frame(1, 200, b"<html>not json"), False,
             (200, "<html>not json"), True),
            ("empty reply", reply_frame(1, 201, b""), False, (201, ""), True),
            ("reply, then hang up", reply_frame(1, 202, b"{}"), True, (202, "{}"), True),
            ("bytes that are not UTF-8", reply_frame(1, 200, b"\xff\xfe"), False,
             (200, "\udcff\udcfe"), True),
            ("hang up without a reply", b"", True, errno.ECONNRESET, True),
            ("truncated header, then hang up", b"\0\0", True, errno.ECONNRESET, True),
            ("truncated frame, then hang up", reply_frame(1, 200, b'{"a":1}')[:12], True,
             errno.ECONNRESET, True),
            ("truncated frame, held open", reply_frame(1, 200, b'{"a":1}')[:12], False,
             errno.ETIMEDOUT, False),
            ("nothing, held open", b"", False, errno.ETIMEDOUT, False),
            ("size over 16 MiB", u32(vantle.MAX_FRAME_BODY + 1) + b"R", False, errno.EPROTO, True),
            ("size 2^32 - 1", u32(0xFFFFFFFF), False, errno.EPROTO, True),
            ("size 0", u32(0), False, errno.EPROTO, True),
            ("welcome instead of a reply", welcome_frame(), False, errno.EPROTO, True),
            ("reply without its text", raw_frame(b"R", word(1) + word(200)), False, errno.EPROTO,
             True),
            ("reply with a field too many", raw_frame(b"R", word(1) + word(200) + field(b"{}")
                                                      + field(b"")), False, errno.EPROTO, True),
            ("reply holding a NUL", raw_frame(b"R", word(1) + word(200) + field(b"\0")), False,
             errno.EPROTO, True),
            ("unknown kind", raw_frame(b"X", word(1)), False, errno.EPROTO, True),
            ("reply to another request only", reply_frame(7, 200, b"{}"), False, errno.ETIMEDOUT,
             False),
            ("stale reply, then the answer", reply_frame(0, 500, b'"stale"')
             + reply_frame(1, 200, b'"mine"'), False, (200, '"mine"'), True),
        ]
        for name, answer, hang_up, expected, prompt in cases:
            with self.subTest(name):
                self.identifier = vantle_unique(self.identifier)
                outcome, elapsed = self.exchange(greet_then(answer, hang_up))
                if isinstance(expected, tuple):
                    self.assertEqual(outcome, expected)
                else:
                    self.assertIsInstance(outcome, OSError)
                    self.assertEqual(outcome.errno, expected)
                if prompt:
                    self.assertTrue(ended_promptly(elapsed, self.deadline), elapsed)
                else:
                    self.assertTrue(waited_out(elapsed, self.deadline), elapsed)

    def test_answers_to_a_greeting(self):
        cases = [
            ("hang up at once", b"", True, errno.EPROTO),
            ("reply instead of a welcome", reply_frame(1, 200, b"{}"), False, errno.EPROTO),
            ("size over 16 MiB", u32(0x7FFFFFFF), False, errno.EPROTO),
            ("truncated welcome, then hang up", welcome_frame()[:3], True, errno.EPROTO),
            ("truncated welcome, held open", welcome_frame()[:4], False, errno.ETIMEDOUT),
            ("never greets", b"", False, errno.ETIMEDOUT),
            ("a later version", welcome_frame(2), False, errno.EPROTONOSUPPORT),
            ("version 0", welcome_frame(0), False, errno.EPROTONOSUPPORT),
            ("a later version with fields of its own", raw_frame(b"W", word(2) + b"\x01"), False,
             errno.EPROTONOSUPPORT),
            ("the unversioned welcome of old", raw_frame(b"W", b""), False, errno.EPROTO),
        ]
        for name, answer, hang_up, expected in cases:
            with self.subTest(name):
                self.identifier = vantle_unique(self.identifier)

                def script(sock, answer=answer, hang_up=hang_up):
                    if read_frame(sock) is None:
                        return
                    sock.sendall(answer)
                    if not hang_up:
                        wait_for_close(sock, 30)
                RawPeer(self, script)
                start = time.monotonic()
                with self.assertRaises(OSError) as raised:
                    vantle.connect(self.identifier)
                elapsed = time.monotonic() - start
                self.assertEqual(raised.exception.errno, expected)
                if expected == errno.ETIMEDOUT:
                    self.assertTrue(waited_out(elapsed, self.deadline), elapsed)
                else:
                    self.assertTrue(ended_promptly(elapsed, self.deadline), elapsed)

    def test_trickled_reply_ends_at_the_deadline(self):
        def script(sock):
            if read_frame(sock) is None:
                return
            sock.sendall(welcome_frame())
            if read_frame(sock) is None:
                return
            for byte in reply_frame(1, 200, b'{"trickled":true}'):
                try:
                    sock.send(bytes([byte]))
                except OSError:
                    return
                time.sleep(self.deadline / 4)
        outcome, elapsed = self.exchange(script)
        self.assertEqual(outcome.errno, errno.ETIMEDOUT)
        self.assertTrue(waited_out(elapsed, self.deadline), elapsed)

    def test_application_that_never_reads(self):
        def script(sock):
            read_frame(sock)
            sock.sendall(welcome_frame())
            wait_for_close(sock, 30)  # holds the connection without reading
        # More than the socket buffers hold.
        outcome, elapsed = self.exchange(script, "t", "/p", '"%s"' % ("x" * (1 << 20)))
        self.assertEqual(outcome.errno, errno.ETIMEDOUT)
        self.assertTrue(waited_out(elapsed, self.deadline), elapsed)

    def test_full_backlog(self):
        os.makedirs(self.socket_dir, mode=0o700)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(self.socket_path)
        listener.listen(0)
        for _ in range(8):
            filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(filler.close)
            filler.setblocking(False)
            if filler.connect_ex(self.socket_path) != 0:
                break
        start = time.monotonic()
        with self.assertRaises(TimeoutError):
            vantle.connect(self.identifier)
        self.assertTrue(waited_out(time.monotonic() - start, self.deadline))


def vantle_unique(identifier):
    """Another identifier of the same length, for the next case of a table."""
    return identifier[:-6] + os.urandom(3).hex()


class HostilePeerProgramTest(BridgeTestCase):
    """The hostile-peer program of the C tests, with the shipped deadline of the C side."""

    deadline = C_DEADLINE

    def test_modes(self):
        program = os.path.join(TESTS_DIR, "hostile-peer")
        if not os.access(program, os.X_OK):
            self.fail("%s is not built" % program)
        cases = [("huge-length", errno.EPROTO), ("half-frame", errno.ECONNRESET),
                 ("twice", (200, "{}")), ("silent", errno.ETIMEDOUT)]
        for mode, expected in cases:
            with self.subTest(mode):
                self.identifier = vantle_unique(self.identifier)
                self.start([program, mode, self.identifier], ready=False)
                deadline = time.monotonic() + 10
                while not os.path.exists(self.socket_path) and time.monotonic() < deadline:
                    time.sleep(0.02)
                start = time.monotonic()
                try:
                    with vantle.connect(self.identifier) as connection:
                        outcome = connection.request(*CLOSE)
                        if mode == "twice":  # the second answer is never taken for the next
                            with self.assertRaises(TimeoutError):
                                vantle.DEADLINE = 0.5
                                connection.request("t", "/p")
                            vantle.DEADLINE = self.deadline
                except OSError as error:
                    outcome = error.errno
                self.assertEqual(outcome, expected)
                self.assertLess(time.monotonic() - start, self.deadline * 2 + 5)


class TrustTest(BridgeTestCase):
    """The client talks only to sockets in private directories, served by their owner."""

    def test_directories_it_refuses(self):
        app = self.start([self.program("vantle-sample-app"), "--package", self.identifier])
        for mode_of, mode, expected in [(self.runtime, 0o770, errno.EACCES),
                                        (self.socket_dir, 0o720, errno.EACCES),
                                        (self.runtime, 0o702, errno.EACCES)]:
            with self.subTest(path=mode_of, mode=oct(mode)):
                os.chmod(mode_of, mode)
                try:
                    with self.assertRaises(OSError) as raised:
                        vantle.request(self.identifier, "t", "/p")
                    self.assertEqual(raised.exception.errno, expected)
                finally:
                    os.chmod(mode_of, 0o700)
        self.assertEqual(vantle.request(self.identifier, *CLOSE), (200, "{}"))
        self.assertEqual(app.wait(timeout=10), 0)

    def test_socket_directory_that_is_a_link(self):
        elsewhere = os.path.join(self.runtime, "elsewhere")
        os.mkdir(elsewhere, 0o700)
        os.symlink(elsewhere, self.socket_dir)
        RawPeer(self, lambda sock: None)  # listens through the link
        with self.assertRaises(OSError) as raised:
            vantle.connect(self.identifier)
        self.assertEqual(raised.exception.errno, errno.EACCES)
        self.raw_connect()  # lets the peer's thread end

    def test_socket_of_another_user(self):
        if os.geteuid() != 0:
            self.skipTest("handing the socket to another user needs root")
        RawPeer(self, lambda sock: None)
        os.chown(self.socket_path, 2000000000 + os.getpid() % 1000, -1)  # a made-up uid
        with self.assertRaises(OSError) as raised:
            vantle.connect(self.identifier)
        self.assertEqual(raised.exception.errno, errno.EACCES)
        self.raw_connect()

    def test_nothing_there_and_invalid_identifiers(self):
        with self.assertRaises(FileNotFoundError):
            vantle.request(self.identifier, "t", "/p")
        invalid = ["", ".", "..", ".hidden", "/", "a/b", "../up", "a b", "x" * 101, "\u00e9"]
        for identifier in invalid:
            with self.subTest(identifier=identifier):
                with self.assertRaises(OSError) as raised:
                    vantle.connect(identifier)
                self.assertEqual(raised.exception.errno, errno.EINVAL)

    def test_root_reaches_a_user_it_names(self):
        if os.geteuid() != 0:
            self.skipTest("serving as another user needs root")
        uid = 2000000000 + os.getpid() % 100000  # a made-up uid: no user of the machine
        directory = "/tmp/vantle-%d" % uid
        if os.path.lexists(directory):
            self.skipTest("%s exists already" % directory)
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        ready_read, ready_write = os.pipe()
        child = os.fork()
        if child == 0:  # the user's application, registered without XDG_RUNTIME_DIR
            status = 1
            try:
                os.close(ready_read)
                os.environ.pop("XDG_RUNTIME_DIR")
                os.setresgid(uid, uid, uid)
                os.setresuid(uid, uid, uid)
                with vantle.Service(self.identifier) as service:
                    os.write(ready_write, b"1")
                    while not any(vantle.is_close_request(request)
                                  for request, _ in service.dispatch()):
                        select.select([service], [], [], 30)
                status = 0
            finally:
                os._exit(status)
        self.addCleanup(self._reap, child)
        os.close(ready_write)
        self.assertEqual(os.read(ready_read, 1), b"1")
        os.close(ready_read)
        # Root's own directory holds nothing under the identifier: found only when named.
        with self.assertRaises(FileNotFoundError):
            vantle.connect(self.identifier)
        self.assertEqual(vantle.request(self.identifier, *CLOSE, user=uid), (200, "{}"))
        _, status = os.waitpid(child, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    @staticmethod
    def _reap(child):
        try:
            os.kill(child, signal.SIGKILL)
            os.waitpid(child, 0)
        except (ProcessLookupError, ChildProcessError):
            pass

    def test_stale_socket(self):
        os.makedirs(self.socket_dir, mode=0o700)
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(self.socket_path)
        stale.close()
        with self.assertRaises(ConnectionRefusedError):
            vantle.connect(self.identifier)


if __name__ == "__main__":
    import unittest
    unittest.main()
