// The server side: one registered application, its clients served by whoever calls
// VtlDispatchService when the service's descriptor is readable; VtlServeApplication is that
// loop made blocking.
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
#include <iterator>  // size
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel.hpp"
#include "client_session.hpp"
#include "frame.hpp"
#include "platform.hpp"
#include "socket_path.hpp"
#include "vantle/vantle.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using vantle::detail::UniqueFd;

// Connections served at once; when all are taken, the longest idle makes room for a new one.
constexpr std::size_t kMaxClients = 64;
// A client that sends nothing for this long is dropped: a place is for exchanges.
constexpr auto kIdleLimit = 6 * vantle::detail::kDeadlineSpan;
// Only a client silent for this long may be made to give its place up, so that a burst of new
// connections cannot push out clients that are just about to speak.
constexpr auto kEvictionGrace = vantle::detail::kDeadlineSpan / 5;
constexpr std::size_t kReadChunk = 64 * 1024;

struct Client {
    UniqueFd socket;
    vantle::detail::ClientSession session;
    SteadyClock::time_point lastHeard;  // when it connected or last sent bytes
    // Set while a greeting or the rest of a frame is due: the client is dropped when it passes.
    std::optional<SteadyClock::time_point> due;
    bool dead = false;

    SteadyClock::time_point expiry() const {
        return due ? std::min(*due, lastHeard + kIdleLimit) : lastHeard + kIdleLimit;
    }
    // Whether it may be made to give its place up at `now`: silent, and not inside a frame.
    bool evictable(SteadyClock::time_point now) const {
        return !session.holdsPartialFrame() && now - lastHeard >= kEvictionGrace;
    }
};

}  // namespace

struct VtlService {
    UniqueFd directory;
    std::string identifier;
    // The socket file this service made, so that unregistering never removes a socket that
    // another application has put in its place since.
    dev_t device = 0;
    ino_t inode = 0;
    UniqueFd listener;
    bool listening = true;  // the listener is in the readiness set: there is or can be room
    UniqueFd wake[2];       // written to wake the service's descriptor up
    vantle::detail::ReadinessSet readiness;
    std::atomic<bool> stopRequested{false};
    std::vector<std::unique_ptr<Client>> clients;
};

struct VtlExchange {
    Client* client;
    std::uint32_t id;
    bool answered = false;
};

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "VtlStopServing must be async-signal-safe");

// The application accepts clients of its own user and of root.
bool IsTrustedClient(uid_t uid) {
    return uid == geteuid() || uid == 0;
}

// Whether the identifier's name is free to take: missing, or a socket that nobody listens on
// any more. Sets errno when it is not.
bool IsNameFree(int directory, const std::string& identifier) {
    const UniqueFd entry = vantle::detail::OpenPath(directory, identifier.c_str());
    if (entry.get() < 0) return errno == ENOENT;
    struct stat status {};
    if (fstat(entry.get(), &status) != 0) return false;
    if (!S_ISSOCK(status.st_mode)) {
        errno = EEXIST;
        return false;
    }
    const UniqueFd probe = vantle::detail::ConnectStream(
        entry.get(), vantle::detail::Deadline(vantle::detail::kDeadlineSpan));
    if (probe.get() >= 0 || errno == ETIMEDOUT) {  // accepted, or a backlog that stayed full
        errno = EADDRINUSE;
        return false;
    }
    return errno == ECONNREFUSED;
}

// Binds and listens under a private name, then renames the socket into place: the rename
// replaces a stale socket atomically, and the bound path stays short whatever the length of
// the directory's path.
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
    service->listener = vantle::detail::NewStreamSocket();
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

bool WatchService(VtlService* service) {
    return vantle::detail::OpenPipe(service->wake) && service->readiness.open() &&
           service->readiness.watch(service->wake[0].get()) &&
           service->readiness.watch(service->listener.get());
}

void Wake(VtlService& service) {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    while (write(service.wake[1].get(), &byte, 1) < 0 && errno == EINTR) {}
}

void DrainWakePipe(VtlService& service) {
    char bytes[64];
    for (;;) {
        const ssize_t got = read(service.wake[0].get(), bytes, sizeof bytes);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        return;
    }
}

// Makes room for one more client: of those that may give their place up, the one that has been
// silent longest goes. False when none may.
bool DropLongestIdle(VtlService& service) {
    auto& clients = service.clients;
    const auto now = SteadyClock::now();
    auto idlest = clients.end();
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (!(*it)->evictable(now)) continue;
        if (idlest == clients.end() || (*it)->lastHeard < (*idlest)->lastHeard) idlest = it;
    }
    if (idlest == clients.end()) return false;
    clients.erase(idlest);
    return true;
}

// Takes the clients waiting in the backlog while there is or can be made room; at most a full
// house per call, so that a flood of connections cannot keep the service in here. The others
// wait in the backlog (their own connection deadline applies).
void AcceptClients(VtlService& service) {
    for (std::size_t taken = 0; taken < kMaxClients; ++taken) {
        if (service.clients.size() >= kMaxClients && !DropLongestIdle(service)) return;
        UniqueFd socket = vantle::detail::AcceptStream(service.listener.get());
        if (socket.get() < 0) return;
        uid_t peer = 0;
        if (!vantle::detail::PeerUid(socket.get(), &peer) || !IsTrustedClient(peer)) continue;
        if (!service.readiness.watch(socket.get())) continue;
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        client->lastHeard = SteadyClock::now();
        client->due = client->lastHeard + vantle::detail::kDeadlineSpan;
        service.clients.push_back(std::move(client));
    }
}

// Reads one chunk of what a client has sent.
void ReadClient(Client& client) {
    char* room = client.session.reserve(kReadChunk);
    ssize_t got;
    do {
        got = recv(client.socket.get(), room, kReadChunk, 0);
    } while (got < 0 && errno == EINTR);
    client.session.commit(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got > 0) client.lastHeard = SteadyClock::now();
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) client.dead = true;
}

bool SendFrame(Client& client, const std::string& frame) {
    if (vantle::detail::SendAll(client.socket.get(), frame,
                                vantle::detail::Deadline(vantle::detail::kDeadlineSpan)) ==
        vantle::detail::IoStatus::kDone) {
        return true;
    }
    client.dead = true;
    return false;
}

// What the service does with one client's frames: welcomes it, and hands its requests to the
// application's handler.
class ServiceFrames : public vantle::detail::FrameHandler {
public:
    ServiceFrames(VtlService& service, Client& client, VtlRequestHandler handler, void* context,
                  bool heedStop)
        : service_(service),
          client_(client),
          handler_(handler),
          context_(context),
          heedStop_(heedStop) {}

    bool onHello(const vantle::detail::Frame& hello) override {
        std::string welcome;
        // A client of another version learns this one's and is let go.
        return vantle::detail::EncodeWelcome(&welcome) && SendFrame(client_, welcome) &&
               hello.version == vantle::detail::kProtocolVersion;
    }

    bool onRequest(const vantle::detail::Frame& frame) override {
        const VtlRequest request{client_.session.clientName().c_str(), frame.texts[0].c_str(),
                                 frame.texts[1].c_str(), frame.texts[2].c_str(),
                                 frame.texts[3].c_str()};
        VtlExchange exchange{&client_, frame.id};
        handler_(&exchange, &request, context_);
        return !client_.dead;
    }

    bool proceed() override {
        return !client_.dead && !(heedStop_ && service_.stopRequested.load());
    }

private:
    VtlService& service_;
    Client& client_;
    VtlRequestHandler handler_;
    void* context_;
    bool heedStop_;
};

void HandleClient(VtlService& service, Client& client, VtlRequestHandler handler, void* context,
                  bool heedStop) {
    ServiceFrames frames(service, client, handler, context, heedStop);
    if (!client.session.handle(frames)) {
        client.dead = true;
        return;
    }
    if (!client.session.greeted() || client.session.holdsPartialFrame()) {
        if (!client.due) client.due = SteadyClock::now() + vantle::detail::kDeadlineSpan;
    } else {
        client.due.reset();
    }
}

Client* FindClient(VtlService& service, int fd) {
    for (const auto& client : service.clients) {
        if (client->socket.get() == fd) return client.get();
    }
    return nullptr;
}

// Drops the clients that are gone or out of time, watches the listener only while there is or
// can be made room (a full house leaves new clients in the backlog instead of waking the service
// for nothing), and sets the timer for the next client to run out or to become evictable.
void Prune(VtlService& service) {
    const auto now = SteadyClock::now();
    auto& clients = service.clients;
    // Closing a socket also takes it out of the readiness set.
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [now](const std::unique_ptr<Client>& client) {
                                     return client->dead || client->expiry() <= now;
                                 }),
                  clients.end());
    const bool room = clients.size() < kMaxClients ||
                      std::any_of(clients.begin(), clients.end(),
                                  [now](const auto& client) { return client->evictable(now); });
    if (room != service.listening) {
        if (room) {
            service.readiness.watch(service.listener.get());
        } else {
            service.readiness.forget(service.listener.get());
        }
        service.listening = room;
    }
    std::optional<SteadyClock::time_point> next;
    const auto sooner = [&next](SteadyClock::time_point when) {
        if (!next || when < *next) next = when;
    };
    for (const auto& client : clients) {
        sooner(client->expiry());
        if (!room && !client->session.holdsPartialFrame()) {
            sooner(client->lastHeard + kEvictionGrace);
        }
    }
    service.readiness.setTimer(next);
}

// Does the work that is ready, without waiting. With heedStop, a stop request ends the
// handling of requests; frames left buffered keep the service's descriptor readable.
int DispatchReady(VtlService& service, VtlRequestHandler handler, void* context, bool heedStop) {
    int ready[kMaxClients + 2];
    const int count = service.readiness.takeReady(ready, static_cast<int>(std::size(ready)));
    if (count < 0) return 0;
    bool accept = false;
    for (int i = 0; i < count; ++i) {
        if (ready[i] == service.wake[0].get()) {
            DrainWakePipe(service);
        } else if (ready[i] == service.listener.get()) {
            accept = true;
        } else if (Client* client = FindClient(service, ready[i])) {
            if (!client->session.readyToHandle()) ReadClient(*client);
        }
    }
    bool leftOver = false;
    for (const auto& client : service.clients) {
        if (client->dead || !client->session.readyToHandle()) continue;
        HandleClient(service, *client, handler, context, heedStop);
        leftOver = leftOver || (!client->dead && client->session.readyToHandle());
    }
    if (leftOver) Wake(service);
    // Accepted after the handling, so that a client dropped to make room was served what it
    // had sent; pruned last, so that the timer covers the new clients' greetings too.
    if (accept) AcceptClients(service);
    Prune(service);
    return 1;
}

int Serve(VtlService& service, VtlRequestHandler handler, void* context) {
    for (;;) {
        if (service.stopRequested.exchange(false)) return 1;
        pollfd entry{service.readiness.fd(), POLLIN, 0};
        if (poll(&entry, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (DispatchReady(service, handler, context, true) == 0) return 0;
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
        service->directory =
            UniqueFd(vantle::detail::OpenSocketDirectory(vantle::detail::SocketDirectory()));
        if (service->directory.get() < 0 ||
            !IsNameFree(service->directory.get(), service->identifier) || !Listen(service.get()) ||
            !WatchService(service.get())) {
            const int error = errno;
            VtlUnregisterApplication(service.release());
            errno = error;
            return nullptr;
        }
        return service.release();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

int VtlGetServiceFd(VtlService* service) {
    if (service == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return service->readiness.fd();
}

int VtlDispatchService(VtlService* service, VtlRequestHandler handler, void* context) {
    if (service == nullptr || handler == nullptr) {
        errno = EINVAL;
        return 0;
    }
    try {
        return DispatchReady(*service, handler, context, false);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return 0;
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
        if (!vantle::detail::EncodeReply(exchange->id, status, reply != nullptr ? reply : "",
                                         &frame)) {
            return 0;
        }
        return SendFrame(client, frame) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void VtlStopServing(VtlService* service) {
    if (service == nullptr) return;
    const int savedErrno = errno;  // a signal handler must leave errno as it found it
    service->stopRequested.store(true);
    Wake(*service);
    errno = savedErrno;
}

void VtlUnregisterApplication(VtlService* service) {
    if (service == nullptr) return;
    struct stat status {};
    if (service->directory.get() >= 0 && service->inode != 0 &&
        fstatat(service->directory.get(), service->identifier.c_str(), &status,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == service->device && status.st_ino == service->inode) {
        unlinkat(service->directory.get(), service->identifier.c_str(), 0);
    }
    delete service;
}

}  // extern "C"
