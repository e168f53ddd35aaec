// hostile-peer MODE IDENTIFIER: an application that misbehaves on the bridge,
// for the end-to-end tests of stopwell. It listens at the identifier's socket
// under $XDG_RUNTIME_DIR/vantle, serves its clients one after another, and
// never exits on its own: the test starts it under a made-up name and
// stopwell's force stage ends it.
//
//   silent        accepts and never reads or writes
//   huge-length   greets, then answers the request with a frame length of 4 GiB
//   trickle       greets, then sends the reply one byte a second
//   half-frame    greets, then sends half a reply and closes the connection
//   twice         greets, then answers the request twice
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "channel.hpp"
#include "frame.hpp"
#include "support/bridge/frames.hpp"
#include "support/bridge/sockets.hpp"

namespace {

using namespace std::chrono_literals;

void Send(int fd, const std::string& bytes) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool Receive(int fd, vantle::detail::FrameKind kind) {
    vantle::detail::Frame frame;
    return vantle::detail::ReceiveMessage(fd, vantle::detail::Deadline(30s), kind, &frame) ==
           vantle::detail::IoStatus::kDone;
}

// The answer to a connection's first request.
std::string Reply(const std::string& text) {
    return vantle_test::ReplyFrame(1, 200, text);
}

// Greets the client and reads its request; false when it went away first.
bool TakeRequest(int fd) {
    if (!Receive(fd, vantle::detail::FrameKind::kHello)) {
        return false;
    }
    Send(fd, vantle_test::WelcomeFrame());
    return Receive(fd, vantle::detail::FrameKind::kRequest);
}

// Serves one connection; true to keep it open afterwards.
bool Serve(const std::string& mode, int fd) {
    if (mode == "silent") {
        return true;
    }
    if (!TakeRequest(fd)) {
        return false;
    }
    if (mode == "huge-length") {
        Send(fd, vantle_test::U32(0xffffffffu) + "R");
        return true;
    }
    if (mode == "trickle") {
        for (char byte : Reply("{\"trickled\":true}")) {
            if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
                break;
            }
            std::this_thread::sleep_for(1s);
        }
        return true;
    }
    if (mode == "half-frame") {
        const std::string reply = Reply("{}");
        Send(fd, reply.substr(0, reply.size() / 2));
        return false;
    }
    if (mode == "twice") {
        Send(fd, Reply("{}") + Reply("{\"again\":true}"));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: hostile-peer MODE IDENTIFIER\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) {
        return 2;
    }
    const std::string directory = std::string(runtime) + "/vantle";
    mkdir(directory.c_str(), 0700);
    const std::string path = directory + "/" + argv[2];

    const int listener = vantle_test::ListenAt(path, 16);
    if (listener < 0) {
        std::perror("hostile-peer: listen");
        return 1;
    }
    std::vector<int> held;  // connections kept open, never read
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (Serve(mode, fd)) {
            held.push_back(fd);
        } else {
            close(fd);
        }
    }
}
