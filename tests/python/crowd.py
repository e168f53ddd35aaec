"""A crowd of clients of the application's own user, run as a process of its own beside the
application under test: `crowd.py BEHAVIOUR SIZE SOCKET_PATH` connects SIZE clients that greet,
prints "ready", and then keeps pressing until it is killed:

    idle       says nothing more after its greeting;
    reconnect  connects and greets again as soon as it is dropped;
    chatty     sends a request as soon as the last one is answered (the first with its greeting).
"""

import resource
import select
import socket
import struct
import sys

from bridge_support import hello_frame, request_frame


class Member:
    def __init__(self, path, chatty):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(30)
        self.sock.connect(path)
        self.sock.sendall(hello_frame(b"crowd") + (request_frame(1) if chatty else b""))
        self.sock.setblocking(False)
        self.input = b""
        self.next_id = 2

    def replies(self, got):
        """How many whole replies the bytes just read complete."""
        self.input += got
        count = 0
        while len(self.input) >= 4:
            size = struct.unpack(">I", self.input[:4])[0]
            if len(self.input) < 4 + size:
                break
            count += self.input[4:5] == b"R"
            self.input = self.input[4 + size:]
        return count


def main(behaviour, size, path):
    # The crowd needs a descriptor per member, whatever limit the application runs under.
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    chatty = behaviour == "chatty"
    members = {}
    poller = select.poll()

    def join():
        member = Member(path, chatty)
        members[member.sock.fileno()] = member
        poller.register(member.sock, select.POLLIN)

    for _ in range(size):
        join()
    print("ready", flush=True)
    while True:
        for fd, _ in poller.poll():
            member = members[fd]
            try:
                got = member.sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                got = b""
            if not got:
                poller.unregister(fd)
                del members[fd]
                member.sock.close()
                if behaviour == "reconnect":
                    join()
                continue
            for _ in range(member.replies(got) if chatty else 0):
                member.sock.sendall(request_frame(member.next_id))
                member.next_id += 1


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3])
