// The client side: a connection to the application registered under an identifier, used
// synchronously. For root it may reach that application under several users at once.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <utility>  // move
#include <vector>

#include "channel.hpp"
#include "frame.hpp"
#include "platform.hpp"
#include "socket_path.hpp"
#include "socket_trust.hpp"
#include "vantle/vantle.h"

namespace {

using vantle::detail::IoStatus;
using vantle::detail::UniqueFd;

// One application at the other end of a connection.
struct Peer {
    UniqueFd socket;  // -1 once the application dropped it or the library gave it up
    std::uint32_t lastId = 0;
};

}  // namespace

struct VtlConnection {
    std::vector<Peer> peers;
    void (*didDisconnect)(void*) = nullptr;
    void* didDisconnectContext = nullptr;
};

namespace {

// The errno that says why a greeting failed.
int GreetingError(IoStatus status) {
    switch (status) {
        case IoStatus::kTimedOut:
            return ETIMEDOUT;
        case IoStatus::kClosed:
        case IoStatus::kInvalid:
            return EPROTO;
        case IoStatus::kDone:
        case IoStatus::kFailed:
            break;
    }
    return errno;
}

// Connects to the socket of identifier in location, if it is trusted, and greets the
// application. Returns the socket, or an empty UniqueFd with errno set.
UniqueFd OpenApplication(const vantle::detail::SocketLocation& location, const char* identifier,
                         const std::string& hello) {
    const vantle::detail::Deadline deadline(vantle::detail::kDeadlineSpan);
    uid_t owner = 0;
    const UniqueFd file = vantle::detail::OpenTrustedSocket(location, identifier, &owner);
    if (file.get() < 0) return {};
    UniqueFd socket = vantle::detail::ConnectStream(file.get(), deadline);
    if (socket.get() < 0) return {};
    // The socket file's owner says who created it; the peer's credentials say who serves it.
    uid_t peer = 0;
    if (!vantle::detail::PeerUid(socket.get(), &peer) || peer != owner) {
        errno = EACCES;
        return {};
    }
    vantle::detail::Frame welcome;
    IoStatus status = vantle::detail::SendAll(socket.get(), hello, deadline);
    if (status == IoStatus::kDone) {
        status = vantle::detail::ReceiveMessage(socket.get(), deadline,
                                                vantle::detail::FrameKind::kWelcome, &welcome);
    }
    if (status != IoStatus::kDone) {
        errno = GreetingError(status);
        return {};
    }
    if (welcome.version != vantle::detail::kProtocolVersion) {
        errno = EPROTONOSUPPORT;
        return {};
    }
    return socket;
}

// The applications registered under identifier that this client reaches: its own, or, for
// root that finds none, those of every user.
std::vector<Peer> OpenApplications(const char* identifier, const std::string& hello) {
    std::vector<Peer> peers;
    UniqueFd own = OpenApplication(vantle::detail::OwnSocketLocation(), identifier, hello);
    if (own.get() >= 0) {
        peers.push_back({std::move(own)});
        return peers;
    }
    if (geteuid() != 0) return peers;
    int error = errno;
    for (const auto& location : vantle::detail::OtherSocketLocations()) {
        UniqueFd socket = OpenApplication(location, identifier, hello);
        if (socket.get() >= 0) {
            peers.push_back({std::move(socket)});
        } else if (errno != ENOENT) {
            error = errno;
        }
    }
    if (peers.empty()) errno = error;
    return peers;
}

// Sends one request (already encoded with id) to one application and reads its answer into
// *reply.
IoStatus Exchange(Peer& peer, const std::string& request, std::uint32_t id,
                  vantle::detail::Frame* reply) {
    const vantle::detail::Deadline deadline(vantle::detail::kDeadlineSpan);
    IoStatus status = vantle::detail::SendAll(peer.socket.get(), request, deadline);
    if (status == IoStatus::kDone)
        status = vantle::detail::ReceiveReply(peer.socket.get(), deadline, id, reply);
    if (status != IoStatus::kDone) {
        // After a timeout or a broken frame the stream is out of step with the application,
        // so it is given up.
        peer.socket.reset();
    }
    return status;
}

}  // namespace

extern "C" {

VtlConnection* VtlConnectApplication(const char* identifier, const char* clientName) {
    if (identifier == nullptr || clientName == nullptr ||
        !vantle::detail::IsValidIdentifier(identifier)) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        std::string hello;
        if (!vantle::detail::EncodeHello(clientName, &hello)) {
            errno = EINVAL;
            return nullptr;
        }
        std::vector<Peer> peers = OpenApplications(identifier, hello);
        if (peers.empty()) return nullptr;
        auto* connection = new VtlConnection;
        connection->peers = std::move(peers);
        return connection;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

void VtlSetApplicationDidDisconnectCallback(VtlConnection* connection, void (*callback)(void*),
                                            void* context) {
    if (connection == nullptr) return;
    connection->didDisconnect = callback;
    connection->didDisconnectContext = context;
}

int VtlBridgeCross(VtlConnection* connection, const char* target, const char* path,
                   const char* params, const char* payload,
                   void (*response)(int status, const char* reply, void* context), void* context) {
    if (connection == nullptr || target == nullptr || path == nullptr || params == nullptr ||
        payload == nullptr) {
        return 0;
    }
    bool answered = false;
    bool dropped = false;
    vantle::detail::Frame answer;
    try {
        for (Peer& peer : connection->peers) {
            if (peer.socket.get() < 0) continue;
            // A request too large for a frame is refused before anything is sent, and the
            // connection stays as it was.
            std::string request;
            if (!vantle::detail::EncodeRequest(peer.lastId + 1, target, path, params, payload,
                                               &request)) {
                return 0;
            }
            vantle::detail::Frame reply;
            const IoStatus status = Exchange(peer, request, ++peer.lastId, &reply);
            if (status == IoStatus::kDone && !answered) {
                answered = true;
                answer = std::move(reply);
            }
            dropped = dropped || status == IoStatus::kClosed;
        }
    } catch (const std::bad_alloc&) {}
    if (answered) {
        if (response != nullptr) response(answer.status, answer.texts[0].c_str(), context);
        return 1;
    }
    bool open = false;
    for (const Peer& peer : connection->peers) open = open || peer.socket.get() >= 0;
    if (dropped && !open && connection->didDisconnect != nullptr) {
        // The last use of the handle: the callback may release it.
        connection->didDisconnect(connection->didDisconnectContext);
    }
    return 0;
}

void VtlDisconnectApplication(VtlConnection* connection) {
    delete connection;
}

}  // extern "C"
