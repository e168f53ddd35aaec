"""The Python server side: registration, serving from a thread or an event loop, the clients
that misbehave and the crowds (those of the C tests), while honest clients (the Python client
and the C library's, through the send_request example) are served all along."""

import errno
import os
import resource
import select
import signal
import socket
import stat
import subprocess
import sys
import threading
import time

import vantle
from bridge_support import (C_DEADLINE, BridgeTestCase, ended_promptly, hello_frame, read_frame,
                            request_frame, u32, waited_out, wait_for_close)

CROWD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "crowd.py")
CLOSE = ("ApplicationMain", "/org.stopwell.bridge/Application", '{"method":"DELETE"}', "null")


class ServiceThread:
    """A Service served by VtlServeApplication's counterpart on a thread of its own; records
    every request and answers it with the handler given (200 and {} by default)."""

    def __init__(self, test, handler=None):
        self.service = vantle.Service(test.identifier)
        self.requests = []
        self._handler = handler or (lambda request: (200, "{}"))
        self.thread = threading.Thread(target=self.service.serve, args=(self._record,))
        self.thread.start()
        test.addCleanup(self.end)

    def _record(self, request):
        self.requests.append(request)
        return self._handler(request)

    def end(self):
        self.service.stop()
        self.thread.join()
        self.service.close()


class RegistrationTest(BridgeTestCase):

    def test_socket_directory_is_private_and_the_socket_goes_away(self):
        with vantle.Service(self.identifier):
            status = os.lstat(self.socket_dir)
            self.assertEqual(stat.S_IMODE(status.st_mode), 0o700)
            self.assertEqual(status.st_uid, os.geteuid())
            self.assertTrue(stat.S_ISSOCK(os.lstat(self.socket_path).st_mode))
        self.assertFalse(os.path.lexists(self.socket_path))

    def test_wide_socket_directory_is_narrowed(self):
        os.mkdir(self.socket_dir, 0o700)
        os.chmod(self.socket_dir, 0o777)
        with vantle.Service(self.identifier):
            self.assertEqual(stat.S_IMODE(os.lstat(self.socket_dir).st_mode), 0o700)

    def test_refusals(self):
        for identifier in ["", ".", "..", ".hidden", "/", "a/b", "../up", "a b", "x" * 101]:
            with self.subTest(identifier=identifier):
                with self.assertRaises(OSError) as raised:
                    vantle.Service(identifier)
                self.assertEqual(raised.exception.errno, errno.EINVAL)
        # A runtime directory that a client would refuse is refused at registration.
        os.chmod(self.runtime, 0o770)
        with self.assertRaises(PermissionError) as raised:
            vantle.Service(self.identifier)
        self.assertEqual(raised.exception.errno, errno.EPERM)
        os.chmod(self.runtime, 0o700)
        # A socket directory that is a link, or not a directory.
        os.symlink(self.runtime, self.socket_dir)
        with self.assertRaises(PermissionError):
            vantle.Service(self.identifier)
        os.unlink(self.socket_dir)
        open(self.socket_dir, "w").close()
        with self.assertRaises(PermissionError):
            vantle.Service(self.identifier)
        os.unlink(self.socket_dir)
        # Something that is not a socket under the identifier's name.
        os.mkdir(self.socket_dir, 0o700)
        open(self.socket_path, "w").close()
        with self.assertRaises(FileExistsError):
            vantle.Service(self.identifier)
        self.assertTrue(os.path.isfile(self.socket_path))

    def test_live_and_stale_sockets(self):
        # Served by the C library: taken.
        app = self.start([self.program("vantle-sample-app"), "--package", self.identifier])
        with self.assertRaises(OSError) as raised:
            vantle.Service(self.identifier)
        self.assertEqual(raised.exception.errno, errno.EADDRINUSE)
        app.kill()
        app.wait()
        # Left behind by an application that has gone: replaced.
        with vantle.Service(self.identifier) as service:
            with self.assertRaises(OSError) as raised:
                vantle.Service(self.identifier)
            self.assertEqual(raised.exception.errno, errno.EADDRINUSE)
            self.assertIsNotNone(service.fileno())

    def test_closing_leaves_a_replacement_alone(self):
        service = vantle.Service(self.identifier)
        os.unlink(self.socket_path)
        replacement = socket.socket(socket.AF_UNIX)
        self.addCleanup(replacement.close)
        replacement.bind(self.socket_path)
        service.close()
        self.assertTrue(os.path.exists(self.socket_path))

    def test_runtime_directory_reading(self):
        os.environ["XDG_RUNTIME_DIR"] = "relative/run"
        self.assertEqual(vantle.socket_directory(), "/tmp/vantle-%d" % os.geteuid())
        os.environ["XDG_RUNTIME_DIR"] = ""
        self.assertEqual(vantle.socket_directory(), "/tmp/vantle-%d" % os.geteuid())
        # A link to the runtime directory is resolved, the same way by both sides.
        link = self.runtime + "-link"
        os.symlink(self.runtime, link)
        self.addCleanup(os.unlink, link)
        os.environ["XDG_RUNTIME_DIR"] = link
        self.assertEqual(vantle.socket_directory(), self.socket_dir)
        ServiceThread(self)
        self.assertEqual(vantle.request(self.identifier, "t", "/p"), (200, "{}"))


class ServingTest(BridgeTestCase):

    def test_requests_reach_the_handler_and_replies_the_client(self):
        texts = {"target": "T\u00e9", "path": "/a/b", "params": '{"k":[1,2]}',
                 "payload": "\udcff raw"}
        served = ServiceThread(self, lambda request: (-3, request.payload + "!"))
        with vantle.connect(self.identifier, client_name="me") as connection:
            self.assertEqual(connection.request(**texts), (-3, "\udcff raw!"))
        self.assertEqual(served.requests, [vantle.Request("me", *texts.values())])

    def test_c_client_and_its_close_request(self):
        served = ServiceThread(self, lambda request: (201, '{"seen":"%s"}' % request.client))
        result = subprocess.run([self.program("send_request"), self.identifier, *CLOSE],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, '201 {"seen":"send_request"}\n')
        self.assertTrue(vantle.is_close_request(served.requests[0]))

    def test_handler_that_answers_nothing_or_too_much(self):
        answers = iter([None, (200, "x" * vantle.MAX_FRAME_BODY), (200, "a\0b"), (204, None)])
        ServiceThread(self, lambda request: next(answers))
        with vantle.connect(self.identifier) as connection:
            for _ in range(3):
                with self.assertRaises(TimeoutError):
                    connection.request("t", "/p")
                connection = vantle.connect(self.identifier)
            self.assertEqual(connection.request("t", "/p"), (204, ""))
            connection.close()

    def test_stop_from_a_signal_handler(self):
        service = vantle.Service(self.identifier)
        self.addCleanup(service.close)
        previous = signal.signal(signal.SIGALRM, lambda number, frame: service.stop())
        self.addCleanup(signal.signal, signal.SIGALRM, previous)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        start = time.monotonic()
        self.assertTrue(service.serve())
        self.assertLess(time.monotonic() - start, 10)

    def test_event_loop_serving(self):
        service = vantle.Service(self.identifier)
        self.addCleanup(service.close)
        poller = select.poll()
        poller.register(service.fileno(), select.POLLIN)
        self.assertEqual(poller.poll(0), [])  # nothing to do yet
        results = []
        client = threading.Thread(
            target=lambda: results.append(vantle.request(self.identifier, *CLOSE)))
        client.start()
        answered = []
        end = time.monotonic() + 10
        while not answered and time.monotonic() < end:
            if poller.poll(100):
                answered += service.dispatch(lambda request: (200, request.client))
        client.join()
        self.assertEqual(results, [(200, "python")])
        self.assertEqual([status for _, status in answered], [200])
        self.assertTrue(vantle.is_close_request(answered[0][0]))
        # A client that never greets: the descriptor wakes the loop when its deadline passes.
        sock = self.raw_connect()
        sock.setblocking(False)
        start = time.monotonic()
        closed = False
        while not closed and time.monotonic() - start < 10:
            if poller.poll(100):
                service.dispatch()
            try:
                closed = sock.recv(1) == b""
            except BlockingIOError:
                pass
        self.assertTrue(closed)
        self.assertTrue(waited_out(time.monotonic() - start, self.deadline))


class MisbehavingClientTest(BridgeTestCase):
    """The clients of the C tests that break the rules are disconnected, promptly or at the
    deadline, while an honest client is served all along."""

    def test_misbehaving_clients_are_disconnected(self):
        served = ServiceThread(self)
        hello, request = hello_frame(b"raw"), request_frame(1)
        cases = [
            ("oversized frame", b"\x01\x00\x00\x01", True),
            ("size 0", u32(0), True),
            ("request before the greeting", request, True),
            ("a second greeting", hello + hello, True),
            ("a greeting of another version", hello_frame(b"raw", 2), True),
            ("unknown frame kind", b"\0\0\0\x01X", True),
            ("a greeting with a field too many", hello[:3] + bytes([hello[3] + 4]) + hello[4:]
             + u32(0), True),
            ("a request holding a NUL", hello + request_frame(1, params=b"a\0"), True),
            ("no greeting at all", b"", False),
            ("half a greeting", hello[:6], False),
            ("half a request", hello + request[:-1], False),
        ]
        honest = vantle.connect(self.identifier, client_name="honest")
        self.addCleanup(honest.close)
        for name, data, promptly in cases:
            with self.subTest(name):
                sock = self.raw_connect()
                sock.sendall(data)
                start = time.monotonic()
                self.assertEqual(honest.request("t", "/p"), (200, "{}"))
                self.assertTrue(wait_for_close(sock, 15))
                elapsed = time.monotonic() - start
                if promptly:
                    self.assertTrue(ended_promptly(elapsed, self.deadline), elapsed)
                else:
                    self.assertTrue(waited_out(elapsed, self.deadline), elapsed)
        self.assertEqual({request.client for request in served.requests}, {"honest"})

    def test_another_version_learns_this_one(self):
        ServiceThread(self)
        sock = self.raw_connect()
        sock.sendall(hello_frame(b"future", 2) + b"anything after")
        self.assertEqual(read_frame(sock), (b"W", u32(4) + u32(1)))
        self.assertTrue(wait_for_close(sock, 5))

    def test_half_a_request_sent_late_is_dropped_at_the_deadline(self):
        ServiceThread(self)
        sock = self.raw_connect()
        sock.sendall(hello_frame())
        self.assertEqual(read_frame(sock)[0], b"W")
        time.sleep(self.deadline / 2)
        sock.sendall(request_frame(1)[:-1])
        start = time.monotonic()
        self.assertTrue(wait_for_close(sock, 15))
        self.assertTrue(waited_out(time.monotonic() - start, self.deadline))

    def test_client_that_never_reads_its_replies(self):
        reply = "x" * (1 << 20)  # more than socket buffers hold
        ServiceThread(self, lambda request: (200, reply))
        sock = self.raw_connect()
        sock.sendall(hello_frame() + request_frame(1) + request_frame(2))
        self.assertEqual(read_frame(sock)[0], b"W")
        sock.recv(1, socket.MSG_PEEK)  # the reply has begun, and waits for the client
        # The reply waits without blocking the service: others are served meanwhile.
        start = time.monotonic()
        self.assertEqual(vantle.request(self.identifier, *CLOSE), (200, reply))
        self.assertTrue(ended_promptly(time.monotonic() - start, self.deadline))
        # Not taken within the deadline: the client is dropped, its second request unanswered.
        time.sleep(self.deadline * 1.5)
        received = 0
        sock.settimeout(10)
        while True:
            got = sock.recv(1 << 16)
            if not got:
                break
            received += len(got)
        self.assertLess(received, len(reply))

    def test_silent_clients_are_dropped_after_six_deadlines(self):
        ServiceThread(self)
        silent = [self.raw_connect() for _ in range(8)]
        for sock in silent:
            sock.sendall(hello_frame(b"silent"))
            self.assertEqual(read_frame(sock)[0], b"W")
        start = time.monotonic()
        self.assertTrue(all(wait_for_close(sock, vantle.IDLE_DEADLINES * self.deadline + 10)
                            for sock in silent))
        self.assertGreater(time.monotonic() - start, (vantle.IDLE_DEADLINES - 1) * self.deadline)


    def test_clients_of_another_user_are_refused(self):
        if os.geteuid() != 0:
            self.skipTest("connecting as another user needs root")
        ServiceThread(self)
        # Open enough for any user to reach the socket: the server must refuse by credentials.
        os.chmod(self.runtime, 0o711)
        os.chmod(self.socket_dir, 0o711)
        os.chmod(self.socket_path, 0o777)
        self.addCleanup(os.chmod, self.runtime, 0o700)
        child = os.fork()
        if child == 0:  # a made-up uid: no user of the machine
            status = 1
            try:
                uid = 2000000000 + os.getpid() % 1000
                os.setresgid(uid, uid, uid)
                os.setresuid(uid, uid, uid)
                sock = socket.socket(socket.AF_UNIX)
                sock.connect(self.socket_path)
                try:
                    sock.sendall(hello_frame(b"stranger"))
                except (BrokenPipeError, ConnectionResetError):
                    os._exit(0)  # refused before it could greet
                status = 0 if read_frame(sock, 10) is None else 3
            finally:
                os._exit(status)
        _, status = os.waitpid(child, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)



class CrowdTest(BridgeTestCase):
    """Crowds of clients of the application's own user (crowd.py, a process of its own) press
    the service, which runs under the descriptor limit a login session gives (1024, so 512
    places): the close request is still answered well within its deadline."""

    deadline = C_DEADLINE
    bound = 3.0  # seconds; the C library answers within tens of milliseconds

    def setUp(self):
        super().setUp()
        saved = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, saved[1]), saved[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, saved)
        self.assertEqual(vantle.client_capacity(), 512)

    def close_among(self, behaviour, size):
        ServiceThread(self)
        crowd = self.start([sys.executable, CROWD, behaviour, str(size), self.socket_path])
        time.sleep(0.5)  # the crowd pressing on before the close request comes
        for _ in range(3):
            start = time.monotonic()
            self.assertEqual(vantle.request(self.identifier, *CLOSE), (200, "{}"))
            elapsed = time.monotonic() - start
            self.assertLess(elapsed, self.bound, "%s %d" % (behaviour, size))
        self.assertIsNone(crowd.poll(), crowd.stderr.read() if crowd.poll() else "")

    def test_1000_idle_clients(self):
        self.close_among("idle", 1000)

    def test_600_clients_that_reconnect_past_the_places(self):
        self.close_among("reconnect", 600)

    def test_64_clients_that_send_without_pause(self):
        self.close_among("chatty", 64)


if __name__ == "__main__":
    import unittest
    unittest.main()
