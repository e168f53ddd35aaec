// The server side: one registered application serving its clients from a
// single-threaded poll() loop.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel.hpp"
#include "frame.hpp"
#include "platform.hpp"
#include "socket_path.hpp"
#include "vantle/vantle.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Connections served at once; further clients wait in the listen backlog.
constexpr std::size_t kMaxClients = 64;
constexpr std::size_t kReadChunk = 64 * 1024;

struct Client {
    vantle::detail::UniqueFd socket;
    bool greeted = false;
    std::string clientName;
    std::string input;  // received bytes not yet decoded: at most one frame and a chunk
    // Set while a greeting or the rest of a frame is due: the client is dropped
    // when it passes.
    std::optional<SteadyClock::time_point> deadline;
    bool dead = false;
};

}  // namespace

struct VtlService {
    vantle::detail::UniqueFd directory;
    std::string identifier;
    // The socket file this service made, so that unregistering never removes
    // a socket that another application has put in its place since.
    dev_t device = 0;
    ino_t inode = 0;
    vantle::detail::UniqueFd listener;
    vantle::detail::UniqueFd wakeRead;
    vantle::detail::UniqueFd wakeWrite;
    std::atomic<bool> stopRequested{false};
    std::vector<std::unique_ptr<Client>> clients;
};

struct VtlExchange {
    Client* client;
    bool answered = false;
};

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "VtlStopServing must be async-signal-safe");

// The application accepts clients of its own user and of root.
bool IsTrustedClient(uid_t uid) {
    return uid == geteuid() || uid == 0;
}

// Whether the identifier's name is free to take: missing, or a socket that
// nobody listens on any more. Sets errno when it is not.
bool IsNameFree(int directory, const std::string& identifier) {
    const vantle::detail::UniqueFd entry(
        openat(directory, identifier.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0) return errno == ENOENT;
    struct stat status {};
    if (fstat(entry.get(), &status) != 0) return false;
    if (!S_ISSOCK(status.st_mode)) {
        errno = EEXIST;
        return false;
    }
    const vantle::detail::UniqueFd probe = vantle::detail::ConnectStream(
        entry.get(), vantle::detail::Deadline(vantle::detail::kDeadlineSpan));
    if (probe.get() >= 0 || errno == ETIMEDOUT) {  // accepted, or a backlog that stayed full
        errno = EADDRINUSE;
        return false;
    }
    return errno == ECONNREFUSED;
}

// Binds and listens under a private name, then renames the socket into place:
// the rename replaces a stale socket atomically, and the bound path stays short
// whatever the length of the directory's path.
bool Listen(VtlService* service) {
    const int directory = service->directory.get();
    const std::string temporary = ".bind-" + std::to_string(getpid()) + "-" +
                                  std::to_string(reinterpret_cast<std::uintptr_t>(service));
    unlinkat(directory, temporary.c_str(), 0);
    sockaddr_un address{};
    socklen_t length = 0;
    if (!vantle::detail::DescriptorAddress(directory, temporary, &address, &length)) {
        errno = ENAMETOOLONG;
        return false;
    }
    service->listener =
        vantle::detail::UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (service->listener.get() < 0) return false;
    if (bind(service->listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return false;
    }
    struct stat status {};
    if (listen(service->listener.get(), SOMAXCONN) != 0 ||
        fstatat(directory, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        renameat(directory, temporary.c_str(), directory, service->identifier.c_str()) != 0) {
        const int error = errno;
        unlinkat(directory, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    service->device = status.st_dev;
    service->inode = status.st_ino;
    return true;
}

bool OpenWakePipe(VtlService* service) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    service->wakeRead = vantle::detail::UniqueFd(ends[0]);
    service->wakeWrite = vantle::detail::UniqueFd(ends[1]);
    return true;
}

void DrainWakePipe(VtlService& service) {
    char bytes[64];
    for (;;) {
        const ssize_t got = read(service.wakeRead.get(), bytes, sizeof bytes);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        return;
    }
}

// Consumes a stop request, if there is one.
bool TakeStopRequest(VtlService& service) {
    if (!service.stopRequested.exchange(false)) return false;
    DrainWakePipe(service);
    return true;
}

// Takes waiting clients while there is room; the others stay in the listen
// backlog, to be taken as connections close, within their own deadline.
void AcceptClients(VtlService& service) {
    while (service.clients.size() < kMaxClients) {
        vantle::detail::UniqueFd socket(
            accept4(service.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        uid_t peer = 0;
        if (!vantle::detail::PeerUid(socket.get(), &peer) || !IsTrustedClient(peer)) continue;
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        client->deadline = SteadyClock::now() + vantle::detail::kDeadlineSpan;
        service.clients.push_back(std::move(client));
    }
}

// Reads what one client has sent, one chunk at a time so that a fast client
// cannot make its buffer grow past one frame and a chunk.
void ReadClient(Client& client) {
    const std::size_t have = client.input.size();
    client.input.resize(have + kReadChunk);
    ssize_t got;
    do {
        got = recv(client.socket.get(), client.input.data() + have, kReadChunk, 0);
    } while (got < 0 && errno == EINTR);
    client.input.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) client.dead = true;
}

void Greet(Client& client, vantle::detail::Frame& hello) {
    std::string welcome;
    client.greeted = true;
    client.clientName = std::move(hello.texts[0]);
    if (!vantle::detail::EncodeWelcome(&welcome) ||
        vantle::detail::SendAll(client.socket.get(), welcome,
                                vantle::detail::Deadline(vantle::detail::kDeadlineSpan)) !=
            vantle::detail::IoStatus::kDone) {
        client.dead = true;
    }
}

// Handles the whole frames a client has sent: its greeting, then its requests.
void Dispatch(VtlService& service, Client& client, VtlRequestHandler handler, void* context) {
    while (!client.dead && !service.stopRequested.load()) {
        vantle::detail::Frame frame;
        std::size_t consumed = 0;
        const vantle::detail::FrameKind expected = client.greeted
                                                       ? vantle::detail::FrameKind::kRequest
                                                       : vantle::detail::FrameKind::kHello;
        const vantle::detail::DecodeStatus decoded =
            vantle::detail::DecodeMessage(client.input, expected, &frame, &consumed);
        if (decoded == vantle::detail::DecodeStatus::kIncomplete) break;
        if (decoded == vantle::detail::DecodeStatus::kInvalid) {
            client.dead = true;
            break;
        }
        client.input.erase(0, consumed);
        client.deadline.reset();
        if (!client.greeted) {
            Greet(client, frame);
            continue;
        }
        const VtlRequest request{client.clientName.c_str(), frame.texts[0].c_str(),
                                 frame.texts[1].c_str(), frame.texts[2].c_str(),
                                 frame.texts[3].c_str()};
        VtlExchange exchange{&client};
        handler(&exchange, &request, context);
    }
    if (!client.dead && (!client.greeted || !client.input.empty()) && !client.deadline) {
        client.deadline = SteadyClock::now() + vantle::detail::kDeadlineSpan;
    }
}

void DropGoneClients(VtlService& service) {
    const auto now = SteadyClock::now();
    auto& clients = service.clients;
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [now](const std::unique_ptr<Client>& client) {
                                     return client->dead ||
                                            (client->deadline && *client->deadline <= now);
                                 }),
                  clients.end());
}

// The poll() timeout: until the nearest client deadline, or none.
int NextTimeoutMs(const VtlService& service) {
    std::optional<SteadyClock::time_point> nearest;
    for (const auto& client : service.clients) {
        if (client->deadline && (!nearest || *client->deadline < *nearest))
            nearest = client->deadline;
    }
    if (!nearest) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - SteadyClock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

int Serve(VtlService& service, VtlRequestHandler handler, void* context) {
    std::vector<pollfd> polled;
    for (;;) {
        if (TakeStopRequest(service)) return 1;
        for (std::size_t i = 0; i < service.clients.size() && !service.stopRequested.load(); ++i) {
            Dispatch(service, *service.clients[i], handler, context);
        }
        if (service.stopRequested.load()) continue;
        DropGoneClients(service);

        polled.clear();
        polled.push_back({service.wakeRead.get(), POLLIN, 0});
        // While every place is taken the listener is left alone: waiting clients
        // are not refused, they wait for a place.
        const short listenerEvents = service.clients.size() < kMaxClients ? POLLIN : 0;
        polled.push_back({service.listener.get(), listenerEvents, 0});
        for (const auto& client : service.clients)
            polled.push_back({client->socket.get(), POLLIN, 0});
        if (poll(polled.data(), polled.size(), NextTimeoutMs(service)) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (polled[0].revents != 0) DrainWakePipe(service);
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (polled[i].revents != 0) ReadClient(*service.clients[i - 2]);
        }
        if (polled[1].revents != 0) AcceptClients(service);
    }
}

}  // namespace

extern "C" {

VtlService* VtlRegisterApplication(const char* identifier) {
    if (identifier == nullptr || !vantle::detail::IsValidIdentifier(identifier)) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        auto service = std::make_unique<VtlService>();
        service->identifier = identifier;
        service->directory = vantle::detail::UniqueFd(
            vantle::detail::OpenSocketDirectory(vantle::detail::SocketDirectory()));
        if (service->directory.get() < 0 ||
            !IsNameFree(service->directory.get(), service->identifier) ||
            !OpenWakePipe(service.get()) || !Listen(service.get())) {
            const int error = errno;
            service.reset();
            errno = error;
            return nullptr;
        }
        return service.release();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

int VtlServeApplication(VtlService* service, VtlRequestHandler handler, void* context) {
    if (service == nullptr || handler == nullptr) {
        errno = EINVAL;
        return 0;
    }
    try {
        return Serve(*service, handler, context);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return 0;
    }
}

int VtlRespond(VtlExchange* exchange, int status, const char* reply) {
    if (exchange == nullptr || exchange->answered) return 0;
    exchange->answered = true;
    Client& client = *exchange->client;
    if (client.dead) return 0;
    try {
        std::string frame;
        if (!vantle::detail::EncodeReply(status, reply != nullptr ? reply : "", &frame)) return 0;
        if (vantle::detail::SendAll(client.socket.get(), frame,
                                    vantle::detail::Deadline(vantle::detail::kDeadlineSpan)) !=
            vantle::detail::IoStatus::kDone) {
            client.dead = true;
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void VtlStopServing(VtlService* service) {
    if (service == nullptr) return;
    const int savedErrno = errno;  // a signal handler must leave errno as it found it
    service->stopRequested.store(true);
    const char wake = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    while (write(service->wakeWrite.get(), &wake, 1) < 0 && errno == EINTR) {}
    errno = savedErrno;
}

void VtlUnregisterApplication(VtlService* service) {
    if (service == nullptr) return;
    struct stat status {};
    if (fstatat(service->directory.get(), service->identifier.c_str(), &status,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == service->device && status.st_ino == service->inode) {
        unlinkat(service->directory.get(), service->identifier.c_str(), 0);
    }
    delete service;
}

}  // extern "C"
