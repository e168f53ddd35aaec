// The server side: one registered application, its clients served by whoever calls
// VtlDispatchService when the service's descriptor is readable; VtlServeApplication is that
// loop made blocking.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "channel.hpp"
#include "client_session.hpp"
#include "frame.hpp"
#include "platform.hpp"
#include "service_clients.hpp"
#include "socket_file.hpp"
#include "socket_path.hpp"
#include "vantle/vantle.h"

namespace {

using vantle::detail::kReadChunk;
using vantle::detail::ServiceClient;
using vantle::detail::ServiceClock;
using vantle::detail::UniqueFd;

// Ready descriptors taken per dispatch; the readiness set hands out the others next time, so
// that every client's turn comes.
constexpr int kReadyBatch = 256;
// When the system has no descriptor left for a new client and no client can make room, the
// listener rests this long before it is tried again.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);

}  // namespace

struct VtlService {
    vantle::detail::SocketFile socket;
    // Set while the listener rests out of the readiness set, after the system had no
    // descriptor for a new client.
    std::optional<ServiceClock::time_point> acceptResumes;
    UniqueFd wake[2];  // written to wake the service's descriptor up
    vantle::detail::ReadinessSet readiness;
    std::atomic<bool> stopRequested{false};
    vantle::detail::ServiceClients clients{vantle::detail::ClientCapacity(0)};
};

struct VtlExchange {
    VtlService* service;
    ServiceClient* client;
    std::uint32_t id;
    bool answered = false;
};

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "VtlStopServing must be async-signal-safe");

// The application accepts clients of its own user and of root.
bool IsTrustedClient(uid_t uid) {
    return uid == geteuid() || uid == 0;
}

bool WatchService(VtlService* service) {
    return vantle::detail::OpenPipe(service->wake) && service->readiness.open() &&
           service->readiness.watch(service->wake[0].get()) &&
           service->readiness.watch(service->socket.listener());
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
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        return;
    }
}

// The share of descriptors that clients may take, from the limit as it stands now (the
// application may raise it at any time).
std::size_t CurrentCapacity() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return vantle::detail::ClientCapacity(1 << 20);
    }
    return vantle::detail::ClientCapacity(static_cast<std::size_t>(limit.rlim_cur));
}

bool IsOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Takes the clients waiting at the listener, the least recently heard making room when the
// service is full. At most an eighth of the capacity per call: the clients just taken are then
// always heard from more recently than the ones that make room, so each newcomer keeps its place
// at least until its first bytes have been read and a turn has come, however many others crowd
// in behind it; the rest wait in the backlog (their own connection deadline applies). When the
// system has no descriptor left, a client makes room for it; with none to make room, the
// listener rests a moment.
void AcceptClients(VtlService& service) {
    auto& clients = service.clients;
    clients.setCapacity(CurrentCapacity());
    const std::size_t batch = std::max<std::size_t>(1, clients.capacity() / 8);
    for (std::size_t taken = 0; taken < batch; ++taken) {
        clients.makeRoom();
        UniqueFd socket = vantle::detail::AcceptStream(service.socket.listener());
        if (socket.get() < 0) {
            if (!IsOutOfDescriptors(errno)) {
                return;
            }
            if (clients.dropLeastRecentlyHeard()) {
                continue;
            }
            service.readiness.forget(service.socket.listener());
            service.acceptResumes = ServiceClock::now() + kAcceptRest;
            return;
        }
        uid_t peer = 0;
        if (!vantle::detail::PeerUid(socket.get(), &peer) || !IsTrustedClient(peer)) {
            continue;
        }
        if (!service.readiness.watch(socket.get())) {
            continue;
        }
        clients.add(std::move(socket), ServiceClock::now());
    }
}

// Reads one chunk of what a client has sent.
void ReadClient(ServiceClient& client) {
    char* room = client.session.reserve(kReadChunk);
    ssize_t got;
    do {
        got = recv(client.socket.get(), room, kReadChunk, 0);
    } while (got < 0 && errno == EINTR);
    client.session.commit(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got > 0) {
        client.heard(ServiceClock::now());
    }
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        client.dead = true;
    }
}

// Hands the client's socket what it takes of the reply bytes waiting; the rest keeps waiting,
// the client watched for room to write meanwhile.
void Flush(VtlService& service, ServiceClient& client) {
    std::size_t sent = 0;
    if (vantle::detail::SendAvailable(client.socket.get(), client.output, &sent) !=
        vantle::detail::IoStatus::kDone) {
        client.dead = true;
        return;
    }
    const bool waited = !client.output.empty() && client.outputDue.has_value();
    client.output.erase(0, sent);
    if (client.output.empty()) {
        client.outputDue.reset();
        if (waited) {
            service.readiness.watchOutput(client.socket.get(), false);
        }
    } else if (!waited) {
        client.outputDue = ServiceClock::now() + vantle::detail::kDeadlineSpan;
        service.readiness.watchOutput(client.socket.get(), true);
    }
}

// Sends a frame to the client without waiting: what its socket does not take at once waits
// for the client to read, and its next requests wait behind it.
bool SendFrame(VtlService& service, ServiceClient& client, const std::string& frame) {
    if (client.dead) {
        return false;
    }
    client.output += frame;
    Flush(service, client);
    return !client.dead;
}

// Before the blocking loop returns: the replies still waiting are sent, all within one deadline.
void FlushAll(VtlService& service) {
    const vantle::detail::Deadline deadline(vantle::detail::kDeadlineSpan);
    service.clients.forEach([&](ServiceClient& client) {
        if (client.dead || client.output.empty()) {
            return;
        }
        if (vantle::detail::SendAll(client.socket.get(), client.output, deadline) !=
            vantle::detail::IoStatus::kDone) {
            client.dead = true;
        }
        client.output.clear();
        client.outputDue.reset();
    });
}

// Whether a stop request (VtlStopServing) ends the handling of the requests already read: it
// does for the blocking serve loop, which is to return; the event-loop dispatch ignores it.
enum class OnStop { kEndHandling, kGoOn };

// What the service does with one client's frames: welcomes it, and hands its requests to the
// application's handler.
class ServiceFrames : public vantle::detail::FrameHandler {
public:
    ServiceFrames(VtlService& service, ServiceClient& client, VtlRequestHandler handler,
                  void* context, OnStop onStop)
        : service_(service),
          client_(client),
          handler_(handler),
          context_(context),
          onStop_(onStop) {}

    bool onHello(const vantle::detail::Frame& hello) override {
        std::string welcome;
        // A client of another version learns this one's and is let go.
        return vantle::detail::EncodeWelcome(&welcome) && SendFrame(service_, client_, welcome) &&
               hello.version == vantle::detail::kProtocolVersion;
    }

    bool onRequest(const vantle::detail::Frame& frame) override {
        const VtlRequest request{client_.session.clientName().c_str(), frame.texts[0].c_str(),
                                 frame.texts[1].c_str(), frame.texts[2].c_str(),
                                 frame.texts[3].c_str()};
        VtlExchange exchange{&service_, &client_, frame.id};
        handler_(&exchange, &request, context_);
        return !client_.dead;
    }

    bool proceed() override {
        return !client_.dead && !(onStop_ == OnStop::kEndHandling && service_.stopRequested.load());
    }

private:
    VtlService& service_;
    ServiceClient& client_;
    VtlRequestHandler handler_;
    void* context_;
    OnStop onStop_;
};

// One turn of a client: at most one frame handled.
void TakeTurn(VtlService& service, ServiceClient& client, VtlRequestHandler handler, void* context,
              OnStop onStop) {
    ServiceFrames frames(service, client, handler, context, onStop);
    client.takeTurn(frames, ServiceClock::now());
}

// Takes the listener back once the rest it took after running out of descriptors is over.
void ResumeAcceptingAfterRest(VtlService& service, ServiceClock::time_point now) {
    if (service.acceptResumes && *service.acceptResumes <= now) {
        service.acceptResumes.reset();
        service.readiness.watch(service.socket.listener());
    }
}

// Drops the clients that are gone or out of time, and sets the timer for the next moment that
// needs the service: a client running out of time, or the listener's rest ending.
void DropExpiredClients(VtlService& service, ServiceClock::time_point now) {
    std::optional<ServiceClock::time_point> next = service.clients.prune(now);
    if (service.acceptResumes && (!next || *service.acceptResumes < *next)) {
        next = service.acceptResumes;
    }
    service.readiness.setTimer(next);
}

// What the service does after each round of work: both of the above, as of now.
void KeepTime(VtlService& service) {
    const auto now = ServiceClock::now();
    ResumeAcceptingAfterRest(service, now);
    DropExpiredClients(service, now);
}

// Does the work that is ready, without waiting: reads from the clients that sent something,
// sends what waits for those that read, and gives every client with a whole frame one turn.
// Clients with more frames waiting keep the service's descriptor readable for the next turns.
int DispatchReady(VtlService& service, VtlRequestHandler handler, void* context, OnStop onStop) {
    int ready[kReadyBatch];
    const int count = service.readiness.takeReady(ready, kReadyBatch);
    if (count < 0) {
        return 0;
    }
    bool accept = false;
    for (int i = 0; i < count; ++i) {
        if (ready[i] == service.wake[0].get()) {
            DrainWakePipe(service);
        } else if (ready[i] == service.socket.listener()) {
            accept = true;
        } else if (ServiceClient* client = service.clients.find(ready[i])) {
            if (!client->output.empty()) {
                Flush(service, *client);
            } else if (client->wantsInput()) {
                ReadClient(*client);
                client->settleDue(ServiceClock::now());
            }
        }
    }
    const bool left = service.clients.takeTurns(
        [&](ServiceClient& client) { TakeTurn(service, client, handler, context, onStop); });
    if (left) {
        Wake(service);
    }
    // Accepted after the turns, so that a client dropped to make room was served what it had
    // sent; pruned last, so that the timer covers the new clients' greetings too.
    if (accept) {
        AcceptClients(service);
    }
    KeepTime(service);
    return 1;
}

int Serve(VtlService& service, VtlRequestHandler handler, void* context) {
    for (;;) {
        if (service.stopRequested.exchange(false)) {
            FlushAll(service);
            KeepTime(service);
            return 1;
        }
        pollfd entry{service.readiness.fd(), POLLIN, 0};
        if (poll(&entry, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        if (DispatchReady(service, handler, context, OnStop::kEndHandling) == 0) {
            return 0;
        }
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
        if (!service->socket.open(identifier) || !WatchService(service.get())) {
            const int error = errno;
            VtlUnregisterApplication(service.release());
            errno = error;
            return nullptr;
        }
        return service.release();
    } catch (...) {  // the standard library throws only when memory runs out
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
        return DispatchReady(*service, handler, context, OnStop::kGoOn);
    } catch (...) {  // the standard library throws only when memory runs out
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
    } catch (...) {  // the standard library throws only when memory runs out
        errno = ENOMEM;
        return 0;
    }
}

int VtlRespond(VtlExchange* exchange, int status, const char* reply) {
    if (exchange == nullptr || exchange->answered) {
        return 0;
    }
    exchange->answered = true;
    ServiceClient& client = *exchange->client;
    if (client.dead) {
        return 0;
    }
    try {
        std::string frame;
        if (!vantle::detail::EncodeReply(exchange->id, status, reply != nullptr ? reply : "",
                                         &frame)) {
            return 0;
        }
        return SendFrame(*exchange->service, client, frame) ? 1 : 0;
    } catch (...) {  // the standard library throws only when memory runs out
        errno = ENOMEM;
        return 0;
    }
}

void VtlStopServing(VtlService* service) {
    if (service == nullptr) {
        return;
    }
    const int savedErrno = errno;  // a signal handler must leave errno as it found it
    service->stopRequested.store(true);
    Wake(*service);
    errno = savedErrno;
}

void VtlUnregisterApplication(VtlService* service) {
    if (service == nullptr) {
        return;
    }
    service->socket.remove();
    delete service;
}

}  // extern "C"
