// The bridge's frame decoding on arbitrary bytes from a peer, on both sides of a connection.
//
// Input: the first byte sets the size of the pieces in which the server side receives the rest
// (1 to 256 bytes); the rest is the byte stream a peer sends.
//
// - DecodeFrame: a complete frame of this version re-encodes to exactly the bytes it consumed, a
//   greeting of another version carries nothing but its version, and every proper prefix of a
//   frame is incomplete; nothing allocates more than the input holds.
// - Server side: the service's own ClientSession, fed the stream piece by piece as the service
//   receives it, hands its handler the same frames as decoding the stream whole (a hello, then
//   requests), and drops the client exactly where that stops: at a frame that cannot be, or at a
//   hello of another version.
// - A service's clients: the stream read as a script of events (a client connects, a client
//   sends the script's next bytes, time passes, every client takes its turn and those out of
//   time are dropped) run against the service's own ServiceClients with a capacity of four: the
//   service never holds more than its capacity, the client that makes room is the one heard
//   from least recently, a turn hands each client at most one frame and one to every client
//   that has one, no client left has run out of time, and every client is handed exactly the
//   frames that decoding its bytes whole gives, dropped exactly where those end.
// - Client side: the same stream read from a real socket as the client does (ReceiveMessage for
//   the welcome, then ReceiveReply for requests 1, 2, ...) delivers exactly the replies whose id
//   is the one asked for, passes over the others, ends where the pure decoder predicts, never
//   waits on bytes that cannot come, and allocates no more than the input and one read chunk.
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "channel.hpp"
#include "client_session.hpp"
#include "frame.hpp"
#include "service_clients.hpp"
#include "violation.hpp"

namespace {

// The largest single allocation made while armed.
std::atomic<bool> gArmed{false};
std::atomic<std::size_t> gLargest{0};

void OnMalloc(const volatile void*, std::size_t size) {
    if (!gArmed.load(std::memory_order_relaxed)) {
        return;
    }
    std::size_t largest = gLargest.load(std::memory_order_relaxed);
    while (size > largest && !gLargest.compare_exchange_weak(largest, size)) {}
}

void OnFree(const volatile void*) {}

class LargestAllocation {
public:
    LargestAllocation() {
        gLargest = 0;
        gArmed = true;
    }
    ~LargestAllocation() { gArmed = false; }
    std::size_t bytes() const { return gLargest; }
};

// Room for the decoder's own small objects beside the input's bytes.
constexpr std::size_t kSlack = 256;

bool SameFrame(const vantle::detail::Frame& a, const vantle::detail::Frame& b) {
    return a.kind == b.kind && a.version == b.version && a.id == b.id && a.status == b.status &&
           a.texts == b.texts;
}

bool IsForeignGreeting(const vantle::detail::Frame& frame) {
    return (frame.kind == vantle::detail::FrameKind::kHello ||
            frame.kind == vantle::detail::FrameKind::kWelcome) &&
           frame.version != vantle::detail::kProtocolVersion;
}

std::string Encode(const vantle::detail::Frame& frame) {
    std::string bytes;
    bool encoded = false;
    switch (frame.kind) {
        case vantle::detail::FrameKind::kHello:
            encoded =
                frame.texts.size() == 1 && vantle::detail::EncodeHello(frame.texts[0], &bytes);
            break;
        case vantle::detail::FrameKind::kWelcome:
            encoded = frame.texts.empty() && vantle::detail::EncodeWelcome(&bytes);
            break;
        case vantle::detail::FrameKind::kRequest:
            encoded = frame.texts.size() == 4 &&
                      vantle::detail::EncodeRequest(frame.id, frame.texts[0], frame.texts[1],
                                                    frame.texts[2], frame.texts[3], &bytes);
            break;
        case vantle::detail::FrameKind::kReply:
            encoded = frame.texts.size() == 1 &&
                      vantle::detail::EncodeReply(frame.id, frame.status, frame.texts[0], &bytes);
            break;
    }
    Require(encoded, "a decoded frame cannot be encoded again");
    return bytes;
}

void CheckDecodeFrame(std::string_view bytes) {
    vantle::detail::Frame frame;
    std::size_t consumed = 0;
    vantle::detail::DecodeStatus status;
    {
        const LargestAllocation allocation;
        status = vantle::detail::DecodeFrame(bytes, &frame, &consumed);
        Require(allocation.bytes() <= bytes.size() + kSlack,
                "decoding allocated more than the input holds");
    }
    if (status != vantle::detail::DecodeStatus::kComplete) {
        Require(consumed == 0 && frame.texts.empty(), "a failed decode wrote its results");
        if (status == vantle::detail::DecodeStatus::kIncomplete) {
            Require(bytes.size() < vantle::detail::kFrameHeaderSize + vantle::detail::kMaxFrameBody,
                    "a frame past the bound is incomplete");
        }
        return;
    }
    Require(consumed > vantle::detail::kFrameHeaderSize && consumed <= bytes.size(),
            "a complete frame of impossible length");
    if (IsForeignGreeting(frame)) {
        Require(frame.texts.empty(), "a greeting of another version was read past its version");
    } else {
        Require(Encode(frame) == bytes.substr(0, consumed),
                "a frame does not re-encode to its bytes");
    }
    for (const std::string& text : frame.texts) {
        Require(text.find('\0') == std::string::npos, "a decoded text holds a NUL byte");
    }
    for (std::size_t cut : {std::size_t{0}, vantle::detail::kFrameHeaderSize - 1,
                            vantle::detail::kFrameHeaderSize, consumed / 2, consumed - 1}) {
        vantle::detail::Frame partial;
        std::size_t used = 0;
        Require(vantle::detail::DecodeFrame(bytes.substr(0, std::min(cut, consumed - 1)), &partial,
                                            &used) == vantle::detail::DecodeStatus::kIncomplete,
                "a proper prefix of a frame is not incomplete");
    }
}

// What a peer that may send `first` and then only `then` makes of the stream: its frames in order,
// and how decoding stops (kIncomplete: the stream ends before or inside a frame). A greeting of
// another version ends the conversation (as kInvalid): nothing after it is read.
struct Conversation {
    std::vector<vantle::detail::Frame> frames;
    vantle::detail::DecodeStatus end = vantle::detail::DecodeStatus::kIncomplete;
};

Conversation DecodeWhole(std::string_view stream, vantle::detail::FrameKind first,
                         vantle::detail::FrameKind then) {
    Conversation conversation;
    for (;;) {
        vantle::detail::Frame frame;
        std::size_t consumed = 0;
        const vantle::detail::FrameKind expected = conversation.frames.empty() ? first : then;
        const vantle::detail::DecodeStatus status =
            vantle::detail::DecodeMessage(stream, expected, &frame, &consumed);
        if (status != vantle::detail::DecodeStatus::kComplete) {
            conversation.end = status;
            return conversation;
        }
        Require(frame.kind == expected, "a message of the wrong kind was decoded");
        const bool foreign = IsForeignGreeting(frame);
        conversation.frames.push_back(std::move(frame));
        if (foreign) {
            conversation.end = vantle::detail::DecodeStatus::kInvalid;
            return conversation;
        }
        stream.remove_prefix(consumed);
    }
}

// Records what a ClientSession hands over, as the service's handler would receive it.
class RecordingHandler : public vantle::detail::FrameHandler {
public:
    bool onHello(const vantle::detail::Frame& hello) override {
        frames.push_back(hello);
        return hello.version == vantle::detail::kProtocolVersion;
    }
    bool onRequest(const vantle::detail::Frame& request) override {
        frames.push_back(request);
        return true;
    }
    bool proceed() override { return true; }

    std::vector<vantle::detail::Frame> frames;
};

// The service's way: the stream received piece by piece into the service's own ClientSession.
void CheckServerSide(std::string_view stream, std::size_t piece, const Conversation& whole) {
    vantle::detail::ClientSession session;
    RecordingHandler handler;
    bool dropped = false;
    for (std::size_t at = 0; at < stream.size() && !dropped; at += piece) {
        const std::string_view bytes = stream.substr(at, piece);
        char* room = session.reserve(bytes.size());
        std::copy(bytes.begin(), bytes.end(), room);
        session.commit(bytes.size());
        dropped = !session.handle(handler);
    }
    Require(handler.frames.size() == whole.frames.size(),
            "the session hands over another number of frames than the whole stream holds");
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        Require(SameFrame(handler.frames[i], whole.frames[i]),
                "the session hands over other frames than the whole stream holds");
    }
    Require(dropped == (whole.end == vantle::detail::DecodeStatus::kInvalid),
            "the session drops the client elsewhere than the whole stream ends");
    Require(session.greeted() == (!whole.frames.empty() && !IsForeignGreeting(whole.frames[0])),
            "the session's greeting does not follow the stream");
}

// What one client of the script sent, and what its turns handed over.
struct ScriptedClient {
    std::string sent;
    RecordingHandler handler;
};

// Every client that has a turn takes it; checks that each is handed one frame or dropped, and
// no one else anything.
void TakeTurns(vantle::detail::ServiceClients& clients, std::map<int, ScriptedClient>& scripted,
               vantle::detail::ServiceClock::time_point now) {
    std::map<int, std::size_t> before;
    std::map<int, bool> hadTurn;
    clients.forEach([&](vantle::detail::ServiceClient& client) {
        before[client.socket.get()] = scripted[client.socket.get()].handler.frames.size();
        hadTurn[client.socket.get()] = client.hasTurn();
    });
    clients.takeTurns([&](vantle::detail::ServiceClient& client) {
        Require(hadTurn[client.socket.get()], "a client without a turn was given one");
        client.takeTurn(scripted[client.socket.get()].handler, now);
    });
    clients.forEach([&](vantle::detail::ServiceClient& client) {
        const std::size_t handed =
            scripted[client.socket.get()].handler.frames.size() - before[client.socket.get()];
        Require(handed <= 1, "a turn handed a client more than one frame");
        Require(!hadTurn[client.socket.get()] || handed == 1 || client.dead,
                "a client with a turn was handed nothing");
    });
}

// The service's clients driven by the stream as a script. Each byte is one event: its low two
// bits say which, the rest a client (by place, oldest first) or an amount.
void CheckServiceClients(std::string_view script) {
    using vantle::detail::ServiceClient;
    using vantle::detail::ServiceClock;
    constexpr std::size_t kCapacity = 4;
    vantle::detail::ServiceClients clients(kCapacity);
    std::map<int, ScriptedClient> scripted;  // by descriptor: each client holds a real one
    ServiceClock::time_point now{};
    const auto drop = [&](int fd) {
        ScriptedClient& client = scripted[fd];
        const Conversation whole = DecodeWhole(client.sent, vantle::detail::FrameKind::kHello,
                                               vantle::detail::FrameKind::kRequest);
        Require(client.handler.frames.size() <= whole.frames.size(),
                "a client was handed frames it did not send");
        for (std::size_t i = 0; i < client.handler.frames.size(); ++i) {
            Require(SameFrame(client.handler.frames[i], whole.frames[i]),
                    "a client was handed other frames than it sent");
        }
        scripted.erase(fd);
    };
    const auto present = [&] {
        std::map<int, ServiceClock::time_point> heard;
        clients.forEach(
            [&](ServiceClient& client) { heard[client.socket.get()] = client.lastHeard; });
        return heard;
    };
    while (!script.empty()) {
        const unsigned char event = static_cast<unsigned char>(script.front());
        script.remove_prefix(1);
        const unsigned argument = event >> 2;
        switch (event & 3) {
            case 0: {  // a client connects, room made for it
                const auto heard = present();
                clients.makeRoom();
                const auto left = present();
                Require(clients.size() < kCapacity, "no room was made for a new client");
                for (const auto& [fd, when] : heard) {
                    if (left.count(fd) != 0) {
                        continue;
                    }
                    for (const auto& [other, otherWhen] : left) {
                        Require(when <= otherWhen,
                                "a client made room while one heard from less recently stayed");
                    }
                    drop(fd);
                }
                const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
                Require(fd >= 0, "no descriptor for a client");
                clients.add(vantle::detail::UniqueFd(fd), now);
                scripted[fd];
                break;
            }
            case 1: {  // a client sends the script's next bytes
                if (clients.size() == 0) {
                    break;
                }
                std::size_t place = argument % clients.size();
                ServiceClient* target = nullptr;
                clients.forEach([&](ServiceClient& client) {
                    if (place-- == 0) {
                        target = &client;
                    }
                });
                const std::size_t count = std::min<std::size_t>(script.size(), argument % 16 + 1);
                if (!target->wantsInput()) {
                    break;
                }
                const std::string_view bytes = script.substr(0, count);
                script.remove_prefix(count);
                char* room = target->session.reserve(bytes.size());
                std::copy(bytes.begin(), bytes.end(), room);
                target->session.commit(bytes.size());
                scripted[target->socket.get()].sent.append(bytes);
                target->heard(now);
                target->settleDue(now);
                break;
            }
            case 2:  // time passes
                now += vantle::detail::kDeadlineSpan * (argument + 1) / 8;
                break;
            case 3: {  // every client takes its turn; those out of time are dropped
                TakeTurns(clients, scripted, now);
                const auto heard = present();
                const auto next = clients.prune(now);
                const auto left = present();
                for (const auto& [fd, when] : heard) {
                    if (left.count(fd) == 0) {
                        drop(fd);
                    }
                }
                std::optional<ServiceClock::time_point> soonest;
                clients.forEach([&](ServiceClient& client) {
                    Require(!client.dead && client.expiry() > now, "a client out of time stayed");
                    if (!soonest || client.expiry() < *soonest) {
                        soonest = client.expiry();
                    }
                });
                Require(next == soonest, "the next expiry is not the soonest client's");
                break;
            }
        }
    }
    // The clients left take turns until none has one: each has then been handed every frame of
    // what it sent, and is dropped exactly when those end in bytes that cannot be a frame.
    for (;;) {
        bool turnsLeft = false;
        clients.forEach([&](ServiceClient& client) { turnsLeft = turnsLeft || client.hasTurn(); });
        if (!turnsLeft) {
            break;
        }
        TakeTurns(clients, scripted, now);
    }
    clients.forEach([&](ServiceClient& client) {
        ScriptedClient& mine = scripted[client.socket.get()];
        const Conversation whole = DecodeWhole(mine.sent, vantle::detail::FrameKind::kHello,
                                               vantle::detail::FrameKind::kRequest);
        Require(mine.handler.frames.size() == whole.frames.size(),
                "a client's turns handed over another number of frames than it sent");
        Require(client.dead == (whole.end == vantle::detail::DecodeStatus::kInvalid),
                "a client was dropped elsewhere than its bytes end");
    });
    clients.forEach([&](ServiceClient& client) { drop(client.socket.get()); });
}

// The client's way: a real socket that holds the stream and then its end.
void CheckClientSide(std::string_view stream) {
    int ends[2];
    Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "no socket pair");
    const ssize_t sent = send(ends[1], stream.data(), stream.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    stream = stream.substr(0, sent > 0 ? static_cast<std::size_t>(sent) : 0);
    close(ends[1]);

    const Conversation whole =
        DecodeWhole(stream, vantle::detail::FrameKind::kWelcome, vantle::detail::FrameKind::kReply);
    // The replies the client takes, in order: for request k, the first reply with id k that
    // comes after the one taken for request k - 1.
    std::vector<const vantle::detail::Frame*> answers;
    std::uint32_t asked = 1;
    for (std::size_t i = 1; i < whole.frames.size(); ++i) {
        if (whole.frames[i].id == asked) {
            answers.push_back(&whole.frames[i]);
            ++asked;
        }
    }
    // With every byte already there, no read ever waits; a deadline reached means a wait on
    // bytes that cannot come.
    const vantle::detail::Deadline deadline(std::chrono::seconds(20));
    std::size_t received = 0;
    vantle::detail::IoStatus status;
    {
        const LargestAllocation allocation;
        vantle::detail::Frame welcome;
        status = vantle::detail::ReceiveMessage(ends[0], deadline,
                                                vantle::detail::FrameKind::kWelcome, &welcome);
        if (status == vantle::detail::IoStatus::kDone) {
            Require(!whole.frames.empty() && SameFrame(welcome, whole.frames[0]),
                    "the socket gives another welcome than the decoder");
        }
        while (status == vantle::detail::IoStatus::kDone && !IsForeignGreeting(welcome)) {
            vantle::detail::Frame reply;
            const auto id = static_cast<std::uint32_t>(received + 1);
            status = vantle::detail::ReceiveReply(ends[0], deadline, id, &reply);
            if (status != vantle::detail::IoStatus::kDone) {
                break;
            }
            Require(reply.id == id, "a reply to another request was taken");
            Require(received < answers.size() && SameFrame(reply, *answers[received]),
                    "the socket gives other answers than the decoder");
            ++received;
        }
        Require(allocation.bytes() <= 2 * (stream.size() + vantle::detail::kReadChunk) + kSlack,
                "reading a frame allocated more than has arrived and one chunk");
    }
    close(ends[0]);
    if (!whole.frames.empty() && IsForeignGreeting(whole.frames[0])) {
        return;
    }
    Require(received == answers.size(), "the socket gives fewer answers than the decoder");
    const vantle::detail::IoStatus expected = whole.end == vantle::detail::DecodeStatus::kInvalid
                                                  ? vantle::detail::IoStatus::kInvalid
                                                  : vantle::detail::IoStatus::kClosed;
    Require(status == expected, "the socket ends otherwise than the decoder predicts");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = std::size_t{data[0]} + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    CheckDecodeFrame(stream);
    CheckServerSide(stream, piece,
                    DecodeWhole(stream, vantle::detail::FrameKind::kHello,
                                vantle::detail::FrameKind::kRequest));
    CheckServiceClients(stream);
    CheckClientSide(stream);
    return 0;
}
