"""The application bridge from Python: pure Python 3, standard library only.

An application registers a bridge identifier and answers requests; stopwell (or any client)
connects by that identifier and sends requests. The wire format, the socket's place and the
trust rules are those of docs/vantle.md, which this module follows.

Applications:

    import vantle
    vantle.serve("com.example.viewer")            # returns once asked to close; then exit

    def handler(request):                         # request.client/target/path/params/payload
        return 200, "{}"
    vantle.serve("com.example.viewer", handler)

    service = vantle.Service("com.example.viewer")  # for an application's own event loop:
    ...  # watch service.fileno() for reading; when readable, call service.dispatch(handler)
    service.close()

Clients:

    status, reply = vantle.request("com.example.viewer", "ApplicationMain",
                                   "/org.example/Application", '{"method":"DELETE"}', "null")

Every failure is an OSError whose errno says why, the errno the C library gives in the same
case (ENOENT, EACCES, EPROTO, ETIMEDOUT...). Texts are str, sent as UTF-8; bytes that are not
UTF-8 arrive as surrogate escapes and go back out unchanged.
"""

import collections
import ctypes
import errno
import json
import os
import resource
import select
import socket
import stat
import struct
import time

PROTOCOL_VERSION = 1
# The largest body of one frame: neither side reads or allocates more for one frame.
MAX_FRAME_BODY = 16 * 1024 * 1024
# Seconds that connecting (with the greeting) and each exchange may take, and the unit of the
# server's client rules below. The C library's shipped value; tests may lower it.
DEADLINE = 5.0
# The fewest places for clients a service keeps (see client_capacity()).
MIN_CLIENTS = 16
# A client that sends nothing for this many deadlines is disconnected.
IDLE_DEADLINES = 6
MAX_IDENTIFIER_LENGTH = 100
SOCKET_DIRECTORY_NAME = "vantle"

HELLO, WELCOME, REQUEST, REPLY = b"H", b"W", b"Q", b"R"
# Each kind's fields: how many words, then how many texts.
_LAYOUT = {HELLO: (1, 1), WELCOME: (1, 0), REQUEST: (1, 4), REPLY: (2, 1)}
_U32 = struct.Struct(">I")
_READ_CHUNK = 64 * 1024
_CONNECT_RETRY = 0.01  # seconds between attempts on a listener whose backlog is full
# Seconds the listener rests when the system has no descriptor for a new client and no client
# can make room.
_ACCEPT_REST = 0.1
_OUT_OF_DESCRIPTORS = frozenset((errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM))
_IDENTIFIER_BYTES = frozenset(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")

Request = collections.namedtuple("Request", "client target path params payload")
Request.__doc__ = "One request as the client sent it: all five members are str."


def _error(code, detail=None):
    """An OSError of the errno (Python picks its subclass, e.g. TimeoutError for ETIMEDOUT)."""
    return OSError(code, detail or os.strerror(code))


def is_valid_identifier(identifier):
    """1 to 100 bytes of A-Z a-z 0-9 . _ -, not starting with a dot."""
    return (isinstance(identifier, str) and 0 < len(identifier) <= MAX_IDENTIFIER_LENGTH
            and not identifier.startswith(".") and set(identifier) <= _IDENTIFIER_BYTES)


def is_close_request(request):
    """Whether the request is stopwell's close request: a path ending in /Application and
    the parameters {"method":"DELETE"} (as JSON: spacing does not matter)."""
    if not request.path.endswith("/Application"):
        return False
    try:
        return json.loads(request.params) == {"method": "DELETE"}
    except ValueError:
        return False


# ---------------------------------------------------------------------------------------------
# Frames

def _text(value):
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogateescape")
    value = bytes(value)
    if b"\0" in value:
        raise ValueError("a bridge text cannot hold a NUL byte")
    return value


def _decode_text(raw):
    return raw.decode("utf-8", "surrogateescape")


def encode_frame(kind, words, texts):
    """One frame: size, kind, the words (fields of 4 bytes), then the texts. ValueError when a
    text holds a NUL byte or the frame would be larger than MAX_FRAME_BODY, checked before the
    frame is put together."""
    if any(len(text) > MAX_FRAME_BODY for text in texts):
        raise ValueError("the frame would be larger than %d bytes" % MAX_FRAME_BODY)
    raws = [_text(text) for text in texts]
    size = 1 + 8 * len(words) + sum(4 + len(raw) for raw in raws)
    if size > MAX_FRAME_BODY:
        raise ValueError("the frame would be larger than %d bytes" % MAX_FRAME_BODY)
    parts = [_U32.pack(size), kind]
    for word in words:
        parts += [_U32.pack(4), _U32.pack(word & 0xFFFFFFFF)]
    for raw in raws:
        parts += [_U32.pack(len(raw)), raw]
    return b"".join(parts)


def frame_size(header):
    """The body size that a frame's first 4 bytes announce; None when out of bounds."""
    size = _U32.unpack_from(header)[0]
    return size if 0 < size <= MAX_FRAME_BODY else None


class Frame(collections.namedtuple("Frame", "kind words texts")):
    """A decoded frame: its kind byte, its words (ints) and its texts (bytes). A greeting of
    another version carries its version word only: the rest is that version's affair."""


def decode_body(body):
    """Decodes one frame body; None when it breaks the format."""
    kind = bytes(body[:1])
    layout = _LAYOUT.get(kind)
    if layout is None:
        return None
    offset, fields = 1, []
    for index in range(layout[0] + layout[1]):
        if len(body) - offset < 4:
            return None
        length = _U32.unpack_from(body, offset)[0]
        offset += 4
        if len(body) - offset < length:
            return None
        field = bytes(body[offset:offset + length])
        offset += length
        if index < layout[0]:
            if length != 4:
                return None
            field = _U32.unpack(field)[0]
            if kind in (HELLO, WELCOME) and field != PROTOCOL_VERSION:
                return Frame(kind, [field], [])
        elif b"\0" in field:
            return None
        fields.append(field)
    if offset != len(body):
        return None
    return Frame(kind, fields[:layout[0]], fields[layout[0]:])


# ---------------------------------------------------------------------------------------------
# Where sockets live, and whom to trust

def runtime_directory():
    """$XDG_RUNTIME_DIR resolved through its symbolic links, or None when it is unset, empty
    or relative (the XDG base directory rules require an absolute path)."""
    value = os.environ.get("XDG_RUNTIME_DIR", "")
    if not value.startswith("/"):
        return None
    return os.path.realpath(value)


def socket_directory():
    """The directory of this user's sockets: <runtime directory>/vantle, or /tmp/vantle-<uid>."""
    runtime = runtime_directory()
    if runtime is not None:
        return os.path.join(runtime, SOCKET_DIRECTORY_NAME)
    return "/tmp/%s-%d" % (SOCKET_DIRECTORY_NAME, os.geteuid())


def _open_directory(path, dir_fd=None):
    return os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                   dir_fd=dir_fd)


def _trusted_directory(fd, owner):
    """Checks one directory on the way to a socket: a directory no one but its owner may write
    to, owned by `owner` once that is known, and by this user unless this user is root.
    Returns its owner, or None when it is not to be trusted."""
    status = os.fstat(fd)
    if not stat.S_ISDIR(status.st_mode) or status.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        return None
    if owner is not None and status.st_uid != owner:
        return None
    if os.geteuid() != 0 and status.st_uid != os.geteuid():
        return None
    return status.st_uid


def _socket_locations(user):
    """(runtime directory or None, socket directory, expected owner or None) to look in."""
    if user is None or user == os.geteuid():
        runtime = runtime_directory()
        if runtime is not None:
            return [(runtime, os.path.join(runtime, SOCKET_DIRECTORY_NAME), None)]
        return [(None, socket_directory(), os.geteuid())]
    if os.geteuid() != 0:
        raise _error(errno.EACCES, "only root may reach another user's applications")
    runtime = "/run/user/%d" % user
    return [(runtime, os.path.join(runtime, SOCKET_DIRECTORY_NAME), user),
            (None, "/tmp/%s-%d" % (SOCKET_DIRECTORY_NAME, user), user)]


def _refusal(error):
    """After a failed open: ENOENT when nothing is there, EACCES for anything else found."""
    return _error(errno.ENOENT if error.errno == errno.ENOENT else errno.EACCES)


def _open_trusted_socket(location, identifier):
    """Opens (O_PATH) the identifier's socket when its directories pass the checks. Returns the
    descriptor and the socket's owner."""
    runtime, directory, owner = location
    opened = []
    try:
        try:
            if runtime is not None:
                fd = _open_directory(runtime)
                opened.append(fd)
                owner = _trusted_directory(fd, owner)
                if owner is None:
                    raise _error(errno.EACCES)
                fd = _open_directory(SOCKET_DIRECTORY_NAME, dir_fd=fd)
            else:
                fd = _open_directory(directory)
            opened.append(fd)
        except OSError as error:
            raise _refusal(error) from None
        owner = _trusted_directory(fd, owner)
        if owner is None:
            raise _error(errno.EACCES)
        try:
            entry = os.open(identifier, os.O_PATH | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=fd)
        except OSError as error:
            raise _refusal(error) from None
        status = os.fstat(entry)
        if not stat.S_ISSOCK(status.st_mode) or status.st_uid != owner:
            os.close(entry)
            raise _error(errno.EACCES)
        return entry, owner
    finally:
        for fd in opened:
            os.close(fd)


def _descriptor_address(fd, name=None):
    """A socket address for the file open as fd (or for name inside that directory): a path
    through /proc/self/fd, which names the open file itself, never what its path holds now."""
    return "/proc/self/fd/%d" % fd + ("/" + name if name else "")


def _peer_uid(sock):
    credentials = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", credentials)[1] & 0xFFFFFFFF


# ---------------------------------------------------------------------------------------------
# Deadline-bound I/O on non-blocking sockets

class _Deadline:
    def __init__(self, span=None):
        self._end = time.monotonic() + (DEADLINE if span is None else span)

    def remaining(self):
        return max(0.0, self._end - time.monotonic())


def _wait(sock, events, deadline):
    """Waits until sock is ready; ETIMEDOUT when the deadline passes first."""
    poller = select.poll()
    poller.register(sock, events)
    while True:
        left = deadline.remaining()
        if left <= 0:
            raise _error(errno.ETIMEDOUT)
        if poller.poll(max(1, int(left * 1000 + 0.999))):
            return


def _send_all(sock, data, deadline):
    view = memoryview(data)
    while view:
        try:
            view = view[sock.send(view, socket.MSG_NOSIGNAL):]
        except (BlockingIOError, InterruptedError):
            _wait(sock, select.POLLOUT, deadline)


def _receive_exactly(sock, size, deadline):
    """Reads exactly size bytes, as they arrive (the buffer grows only with what came).
    ECONNRESET when the peer closed its end first."""
    data = bytearray()
    while len(data) < size:
        try:
            got = sock.recv(min(_READ_CHUNK, size - len(data)))
        except (BlockingIOError, InterruptedError):
            _wait(sock, select.POLLIN, deadline)
            continue
        except (ConnectionResetError, BrokenPipeError):
            got = b""
        if not got:
            raise _error(errno.ECONNRESET, "the peer closed the connection")
        data += got
    return data


def _receive_frame(sock, deadline, kind):
    """Reads one whole frame of the kind expected; EPROTO for anything else."""
    size = frame_size(_receive_exactly(sock, 4, deadline))
    if size is None:
        raise _error(errno.EPROTO, "frame size out of bounds")
    frame = decode_body(_receive_exactly(sock, size, deadline))
    if frame is None or frame.kind != kind:
        raise _error(errno.EPROTO, "not a well-formed frame of the expected kind")
    return frame


def _connect(path, deadline):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_NONBLOCK
                         | socket.SOCK_CLOEXEC)
    try:
        while True:
            code = sock.connect_ex(path)
            if code == 0:
                return sock
            if code in (errno.EINPROGRESS, errno.EINTR):
                _wait(sock, select.POLLOUT, deadline)
                code = sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if code:
                    raise _error(code)
                return sock
            if code != errno.EAGAIN:  # EAGAIN: the listener's backlog is full; try again
                raise _error(code)
            left = deadline.remaining()
            if left <= 0:
                raise _error(errno.ETIMEDOUT)
            time.sleep(min(left, _CONNECT_RETRY))
    except BaseException:
        sock.close()
        raise


# ---------------------------------------------------------------------------------------------
# Client side

class Connection:
    """An open connection to one application; a context manager that closes it.

    connect() opens it; request() sends one request and returns the reply. After the
    application dropped the connection, or the exchange ran out of time or received something
    that is not a reply, the connection is closed and every later request fails at once with
    ENOTCONN."""

    def __init__(self, identifier, client_name="python", user=None):
        locations = _socket_locations(user)
        if not is_valid_identifier(identifier):
            raise _error(errno.EINVAL, "not a valid bridge identifier: %r" % (identifier,))
        try:
            hello = encode_frame(HELLO, [PROTOCOL_VERSION], [client_name])
        except ValueError as error:
            raise _error(errno.EINVAL, str(error)) from None
        self._sock = None
        self._last_id = 0
        # ENOENT when no location has a socket of that name, otherwise why the last one
        # found failed.
        failure = None
        for location in locations:
            try:
                self._sock = self._open(location, identifier, hello)
                return
            except OSError as error:
                if failure is None or error.errno != errno.ENOENT:
                    failure = error
        raise failure

    @staticmethod
    def _open(location, identifier, hello):
        deadline = _Deadline()
        entry, owner = _open_trusted_socket(location, identifier)
        try:
            sock = _connect(_descriptor_address(entry), deadline)
        finally:
            os.close(entry)
        try:
            # The socket file's owner says who made it; the peer's credentials say who serves it.
            if _peer_uid(sock) != owner:
                raise _error(errno.EACCES, "the socket is served by another user")
            try:
                _send_all(sock, hello, deadline)
                welcome = _receive_frame(sock, deadline, WELCOME)
            except OSError as error:
                if error.errno in (errno.ECONNRESET, errno.EPIPE):
                    raise _error(errno.EPROTO, "the application closed the connection") from None
                raise
            if welcome.words[0] != PROTOCOL_VERSION:
                raise _error(errno.EPROTONOSUPPORT,
                             "the application speaks version %d" % welcome.words[0])
            return sock
        except BaseException:
            sock.close()
            raise

    def request(self, target, path, params="{}", payload="null"):
        """Sends one request and waits for its reply: returns (status, reply text).

        ValueError, before anything is sent, when a text holds a NUL byte or the request is
        larger than a frame; ENOTCONN when the connection is closed; ECONNRESET when the
        application dropped it; ETIMEDOUT when no whole reply came within the deadline;
        EPROTO when it sent something that is not a reply. A reply that carries another
        request's id (a late or second answer) is passed over."""
        if self._sock is None:
            raise _error(errno.ENOTCONN)
        frame = encode_frame(REQUEST, [self._last_id + 1], [target, path, params, payload])
        self._last_id += 1
        deadline = _Deadline()
        try:
            _send_all(self._sock, frame, deadline)
            while True:
                reply = _receive_frame(self._sock, deadline, REPLY)
                if reply.words[0] == self._last_id:
                    break
        except OSError as error:
            # Out of step with the application, or dropped by it: either way it is over.
            self.close()
            if error.errno == errno.EPIPE:
                raise _error(errno.ECONNRESET, "the application closed the connection") from None
            raise
        status = reply.words[1] - (1 << 32) if reply.words[1] & 0x80000000 else reply.words[1]
        return status, _decode_text(reply.texts[0])

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def connect(identifier, client_name="python", user=None):
    """Connects to the application registered under identifier, announcing client_name.

    Looks in this user's socket directory; root may name another user's uid to look in that
    user's directories (/run/user/<uid>/vantle, then /tmp/vantle-<uid>). Errors as the C
    library's VtlConnectApplication: EINVAL, ENOENT, EACCES, ECONNREFUSED, EPROTONOSUPPORT,
    EPROTO, ETIMEDOUT."""
    return Connection(identifier, client_name, user)


def request(identifier, target, path, params="{}", payload="null", client_name="python",
            user=None):
    """Connects, sends one request, closes: returns (status, reply text)."""
    with connect(identifier, client_name, user) as connection:
        return connection.request(target, path, params, payload)


# ---------------------------------------------------------------------------------------------
# Server side

def _timerfd():
    """A CLOCK_MONOTONIC timer descriptor and a function that arms it in `seconds` (None
    disarms it), through the C library where os has no timerfd calls (before Python 3.13)."""
    if hasattr(os, "timerfd_create"):
        fd = os.timerfd_create(time.CLOCK_MONOTONIC, flags=os.TFD_NONBLOCK | os.TFD_CLOEXEC)
        return fd, lambda seconds: os.timerfd_settime(
            fd, initial=0 if seconds is None else max(seconds, 1e-9))
    libc = ctypes.CDLL(None, use_errno=True)

    class Timespec(ctypes.Structure):
        _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]

    class Itimerspec(ctypes.Structure):
        _fields_ = [("it_interval", Timespec), ("it_value", Timespec)]

    fd = libc.timerfd_create(time.CLOCK_MONOTONIC, os.O_NONBLOCK | os.O_CLOEXEC)
    if fd < 0:
        raise _error(ctypes.get_errno())

    def arm(seconds):
        setting = Itimerspec()
        if seconds is not None:
            nanoseconds = max(1, int(seconds * 1e9))  # zero would disarm it
            setting.it_value = Timespec(nanoseconds // 10**9, nanoseconds % 10**9)
        libc.timerfd_settime(fd, 0, ctypes.byref(setting), None)

    return fd, arm


def _open_socket_directory():
    """Opens (making it when missing) this user's socket directory, under the checks a client
    applies: a runtime directory or socket directory that a client would refuse fails here,
    with EPERM, rather than leaving a socket that no client trusts."""
    runtime = runtime_directory()
    parent = None
    try:
        if runtime is not None:
            parent = _open_directory(runtime)
            status = os.fstat(parent)
            if status.st_uid != os.geteuid() or status.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
                raise _error(errno.EPERM, "the runtime directory %s is not private to this user"
                             % runtime)
            name = SOCKET_DIRECTORY_NAME
        else:
            name = socket_directory()
        try:
            os.mkdir(name, 0o700, dir_fd=parent)
        except FileExistsError:
            pass
        try:
            fd = _open_directory(name, dir_fd=parent)
        except OSError as error:
            if error.errno in (errno.ELOOP, errno.ENOTDIR):
                raise _error(errno.EPERM, "the socket directory is not a directory") from None
            raise
    finally:
        if parent is not None:
            os.close(parent)
    status = os.fstat(fd)
    if status.st_uid != os.geteuid():
        os.close(fd)
        raise _error(errno.EPERM, "the socket directory belongs to another user")
    if status.st_mode & 0o077:
        os.fchmod(fd, 0o700)
    return fd


def client_capacity():
    """How many clients a service keeps at once: half the soft descriptor limit as it stands
    now (the application may raise it at any time), the other half left to the application;
    at least MIN_CLIENTS."""
    soft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
    if soft == resource.RLIM_INFINITY:
        soft = 1 << 20
    return max(MIN_CLIENTS, soft // 2)


class _Client:
    def __init__(self, sock, now):
        self.sock = sock
        self.input = bytearray()
        self.output = bytearray()  # reply bytes the client has not taken yet
        self.output_due = None  # set while it is given time to take them
        self.name = None  # the announced client name, once greeted
        self.last_heard = now
        self.due = now + DEADLINE  # set while a greeting or the rest of a frame is owed
        self.dead = False

    def ready_to_handle(self):
        """A whole frame is buffered, or a size word that can never become one."""
        if len(self.input) < 4:
            return False
        size = frame_size(self.input)
        return size is None or len(self.input) - 4 >= size

    def has_turn(self):
        """Its turn has something to do: a whole frame waits, and no reply waits for it."""
        return not self.dead and not self.output and self.ready_to_handle()

    def wants_input(self):
        """It is to be read: nothing waits for a turn or for the client."""
        return not self.dead and not self.output and not self.ready_to_handle()

    def holds_partial_frame(self):
        return bool(self.input) and not self.ready_to_handle()

    def settle_due(self, now):
        """A greeting or the rest of a frame is due from now on, or nothing is."""
        if self.name is None or self.holds_partial_frame():
            if self.due is None:
                self.due = now + DEADLINE
        else:
            self.due = None

    def expiry(self):
        times = [self.last_heard + IDLE_DEADLINES * DEADLINE, self.due, self.output_due]
        return min(time_ for time_ in times if time_ is not None)

    def close(self):
        self.dead = True
        self.sock.close()


class Service:
    """One registered application: its listening socket and its clients.

    Service(identifier) registers (errors as the C library's VtlRegisterApplication: EINVAL,
    EPERM, EADDRINUSE, EEXIST); clients can connect as soon as it returns. Serve it with
    serve(handler), which blocks until stop(), or from an event loop: watch fileno() for
    reading and call dispatch(handler) when it is readable. close() unregisters; the service
    is also a context manager that does.

    The clients share it as the C library's do (docs/vantle.md, "What clients may do"): every
    client waiting is let in, up to client_capacity() at once, the least recently heard making
    room; each turn handles at most one request of every client; a reply the client does not
    take at once waits for it, never blocking the service.

    handler(request) gets a Request and returns (status, reply text), or None to leave that
    request unanswered. While it runs, no other client is served: keep it short."""

    def __init__(self, identifier):
        if not is_valid_identifier(identifier):
            raise _error(errno.EINVAL, "not a valid bridge identifier: %r" % (identifier,))
        self.identifier = identifier
        self._clients = []  # in the order they came
        self._by_fd = {}
        # A plain flag, not a lock-taking object: stop() may run in a signal handler that
        # interrupted this very thread.
        self._stop_requested = False
        self._directory = self._listener = self._epoll = None
        self._wake = self._timer = ()
        self._inode = None
        # Set while the listener rests out of the watched set, after the system had no
        # descriptor for a new client.
        self._accept_resumes = None
        try:
            self._directory = _open_socket_directory()
            self._claim_name()
            self._listen()
            self._watch()
        except BaseException:
            self.close()
            raise

    # -- registration

    def _claim_name(self):
        """Checks that the identifier's name is free: missing, or a socket nobody listens on."""
        try:
            entry = os.open(self.identifier, os.O_PATH | os.O_NOFOLLOW | os.O_CLOEXEC,
                            dir_fd=self._directory)
        except FileNotFoundError:
            return
        try:
            if not stat.S_ISSOCK(os.fstat(entry).st_mode):
                raise _error(errno.EEXIST, "something that is not a socket has the name")
            try:
                _connect(_descriptor_address(entry), _Deadline()).close()
            except OSError as error:
                if error.errno == errno.ECONNREFUSED:
                    return  # left behind by an application that has gone
                if error.errno != errno.ETIMEDOUT:
                    raise
            raise _error(errno.EADDRINUSE, "an application serves %s already" % self.identifier)
        finally:
            os.close(entry)

    def _listen(self):
        """Binds and listens under a private name, then renames the socket into place: the
        rename replaces a stale socket atomically, and the bound path stays short."""
        temporary = ".bind-%d-%d" % (os.getpid(), id(self))
        try:
            os.unlink(temporary, dir_fd=self._directory)
        except FileNotFoundError:
            pass
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_NONBLOCK
                                       | socket.SOCK_CLOEXEC)
        self._listener.bind(_descriptor_address(self._directory, temporary))
        try:
            self._listener.listen(socket.SOMAXCONN)
            self._inode = os.stat(temporary, dir_fd=self._directory, follow_symlinks=False)
            os.rename(temporary, self.identifier, src_dir_fd=self._directory,
                      dst_dir_fd=self._directory)
        except BaseException:
            self._inode = None
            os.unlink(temporary, dir_fd=self._directory)
            raise

    def _watch(self):
        self._wake = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
        self._timer = _timerfd()
        self._epoll = select.epoll()
        for fd in (self._wake[0], self._timer[0], self._listener.fileno()):
            self._epoll.register(fd, select.EPOLLIN)

    # -- the event loop's side

    def fileno(self):
        """The descriptor to watch for reading: readable when there is work for dispatch()
        (a client to accept, bytes from one, a deadline that passed, a wake-up from stop())."""
        return self._epoll.fileno()

    def dispatch(self, handler=None):
        """Does the ready work without blocking, calling handler for each whole request.
        Returns the requests answered in this call as (request, status) pairs."""
        return self._dispatch(handler or _answer_everything, heed_stop=False)

    def serve(self, handler=None):
        """Serves until stop(); returns True then, once the replies still waiting for their
        clients have been sent (within one deadline). Clients stay connected for the next
        call."""
        poller = select.poll()
        poller.register(self.fileno(), select.POLLIN)
        while True:
            if self._stop_requested:
                self._stop_requested = False
                self._flush_all()
                self._prune()
                return True
            poller.poll()
            self._dispatch(handler or _answer_everything, heed_stop=True)

    def stop(self):
        """Makes serve() return; any thread, and a signal handler, may call it."""
        self._stop_requested = True
        self._wake_up()

    def close(self):
        """Unregisters: closes every connection and removes the socket (never one that
        another application has put in its place since)."""
        for client in self._clients:
            client.close()
        self._clients = []
        self._by_fd = {}
        if self._directory is not None and self._inode is not None:
            try:
                now = os.stat(self.identifier, dir_fd=self._directory, follow_symlinks=False)
                if (now.st_dev, now.st_ino) == (self._inode.st_dev, self._inode.st_ino):
                    os.unlink(self.identifier, dir_fd=self._directory)
            except FileNotFoundError:
                pass
        for fd in (self._directory, *self._wake, *self._timer[:1]):
            if fd is not None:
                os.close(fd)
        for closable in (self._listener, self._epoll):
            if closable is not None:
                closable.close()
        self._directory = self._listener = self._epoll = self._inode = None
        self._wake = self._timer = ()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the work

    def _dispatch(self, handler, heed_stop):
        """Reads from the clients that sent something, sends what waits for those that read,
        and gives every client with a whole frame one turn; clients with more frames waiting
        keep the descriptor readable for the next turns."""
        answered = []
        accept = False
        for fd, _ in self._epoll.poll(0):
            if fd in (self._wake[0], self._timer[0]):
                self._drain(fd)
            elif fd == self._listener.fileno():
                accept = True
            else:
                client = self._by_fd.get(fd)
                if client is None or client.dead:
                    continue
                if client.output:
                    self._flush(client)
                elif client.wants_input():
                    self._read(client)
                    client.settle_due(time.monotonic())
        left_over = False
        for client in list(self._clients):
            if heed_stop and self._stop_requested:
                break
            if client.has_turn():
                self._take_turn(client, handler, answered)
                left_over = left_over or client.has_turn()
        if left_over:
            self._wake_up()
        # Accepted after the turns, so that a client dropped to make room was served what it
        # had sent; pruned last, so that the timer covers the new clients' greetings too.
        if accept:
            self._accept()
        self._prune()
        return answered

    def _wake_up(self):
        """Makes the descriptor readable: for stop(), or for work left buffered."""
        try:
            os.write(self._wake[1], b"\1")
        except OSError:
            pass  # a full pipe holds a wake-up already

    @staticmethod
    def _drain(fd):
        try:
            while os.read(fd, 64):
                pass
        except (BlockingIOError, InterruptedError):
            pass

    def _drop_least_recently_heard(self):
        if not self._clients:
            return False
        quietest = min(self._clients, key=lambda client: client.last_heard)
        del self._by_fd[quietest.sock.fileno()]
        quietest.close()  # closing also takes it out of the watched set
        self._clients.remove(quietest)
        return True

    def _accept(self):
        """Takes the clients waiting at the listener, the least recently heard making room when
        the service is full. At most an eighth of the places per call: the clients just taken
        are then heard from more recently than the ones that make room, so each keeps its
        place until its first bytes have been read and a turn has come; the rest wait in the
        backlog. When the system has no descriptor left, a client makes room for the newcomer;
        with none to make room, the listener rests a moment."""
        capacity = client_capacity()
        for _ in range(max(1, capacity // 8)):
            while len(self._clients) >= capacity and self._drop_least_recently_heard():
                pass
            try:
                sock, _ = self._listener.accept()
            except (BlockingIOError, InterruptedError, ConnectionAbortedError):
                return
            except OSError as error:
                if error.errno not in _OUT_OF_DESCRIPTORS:
                    return
                if self._drop_least_recently_heard():
                    continue
                self._epoll.unregister(self._listener.fileno())
                self._accept_resumes = time.monotonic() + _ACCEPT_REST
                return
            sock.setblocking(False)
            try:
                uid = _peer_uid(sock)
            except OSError:
                sock.close()
                continue
            if uid not in (os.geteuid(), 0):  # only this user and root
                sock.close()
                continue
            self._epoll.register(sock.fileno(), select.EPOLLIN)
            client = _Client(sock, time.monotonic())
            self._clients.append(client)
            self._by_fd[sock.fileno()] = client

    def _read(self, client):
        try:
            got = client.sock.recv(_READ_CHUNK)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            got = b""
        if got:
            client.input += got
            client.last_heard = time.monotonic()
        else:
            client.dead = True

    def _flush(self, client):
        """Hands the client's socket what it takes of the reply bytes waiting; the rest keeps
        waiting, the client watched for room to write (and not read) meanwhile."""
        sent = 0
        try:
            while sent < len(client.output):
                sent += client.sock.send(memoryview(client.output)[sent:], socket.MSG_NOSIGNAL)
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            client.dead = True
            return
        waited = client.output_due is not None
        del client.output[:sent]
        if not client.output:
            client.output_due = None
            if waited:
                self._epoll.modify(client.sock.fileno(), select.EPOLLIN)
        elif not waited:
            client.output_due = time.monotonic() + DEADLINE
            self._epoll.modify(client.sock.fileno(), select.EPOLLOUT)

    def _send(self, client, frame):
        """Sends a frame without waiting: what the socket does not take at once waits for the
        client to read it, and the client's next requests wait behind it."""
        if client.dead:
            return False
        client.output += frame
        self._flush(client)
        return not client.dead

    def _flush_all(self):
        """Before serving stops: the replies still waiting are sent, all within one deadline."""
        deadline = _Deadline()
        for client in self._clients:
            if client.dead or not client.output:
                continue
            try:
                _send_all(client.sock, client.output, deadline)
            except OSError:
                client.dead = True
            client.output.clear()
            client.output_due = None

    def _take_turn(self, client, handler, answered):
        """One turn of a client: its next frame, a greeting or a request, handled."""
        size = frame_size(client.input)
        frame = decode_body(client.input[4:4 + size]) if size else None
        expected = REQUEST if client.name is not None else HELLO
        if frame is None or frame.kind != expected:
            client.dead = True
            return
        del client.input[:4 + size]
        if client.name is None:
            # A client of another version learns this one's and is let go.
            if (not self._send(client, encode_frame(WELCOME, [PROTOCOL_VERSION], []))
                    or frame.words[0] != PROTOCOL_VERSION):
                client.dead = True
                return
            client.name = _decode_text(frame.texts[0])
        else:
            self._answer(client, frame, handler, answered)
        client.settle_due(time.monotonic())

    def _answer(self, client, frame, handler, answered):
        request = Request(client.name, *map(_decode_text, frame.texts))
        answer = handler(request)
        if answer is None:
            return
        status, reply = answer
        try:
            reply_frame = encode_frame(REPLY, [frame.words[0], int(status)],
                                       ["" if reply is None else reply])
        except ValueError:
            return  # too large for a frame, or holding a NUL: left unanswered
        if self._send(client, reply_frame):
            answered.append((request, int(status)))

    def _prune(self):
        """Drops the clients gone or out of time, takes the listener back once its rest is
        over, and sets the timer for the next client to run out or the rest to end."""
        now = time.monotonic()
        if self._accept_resumes is not None and self._accept_resumes <= now:
            self._accept_resumes = None
            self._epoll.register(self._listener.fileno(), select.EPOLLIN)
        for client in self._clients:
            if client.dead or client.expiry() <= now:
                client.close()
        self._clients = [client for client in self._clients if not client.dead]
        self._by_fd = {client.sock.fileno(): client for client in self._clients}
        times = [client.expiry() for client in self._clients]
        if self._accept_resumes is not None:
            times.append(self._accept_resumes)
        self._timer[1](max(0.0, min(times) - now) if times else None)


def _answer_everything(request):
    return 200, "{}"


def serve(identifier, handler=None):
    """Registers identifier and serves until the close request has been answered with a
    status from 200 to 299, then unregisters and returns that request: the application then
    saves what it must and exits. Without a handler every request is answered (200, "{}").
    A handler that answers the close request otherwise (say 409, with unsaved work) keeps the
    application serving. An exception from the handler unregisters and propagates."""
    handler = handler or _answer_everything
    with Service(identifier) as service:
        poller = select.poll()
        poller.register(service.fileno(), select.POLLIN)
        while True:
            poller.poll()
            for request, status in service.dispatch(handler):
                if is_close_request(request) and 200 <= status <= 299:
                    service._flush_all()  # the reply reaches its client before the socket goes
                    return request
