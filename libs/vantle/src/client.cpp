// The client side: a connection to the application registered under an identifier, in the
// caller's own socket directory or in those of a given user, used synchronously.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

}  // namespace

struct VtlConnection {
    UniqueFd socket;  // -1 once the application dropped it or the library gave it up
    std::uint32_t lastId = 0;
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
    if (file.get() < 0) {
        return {};
    }
    UniqueFd socket = vantle::detail::ConnectStream(file.get(), deadline);
    if (socket.get() < 0) {
        return {};
    }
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

// The application registered under identifier in the first of `locations` that has one.
// Returns the socket, or an empty UniqueFd with errno set: ENOENT when no location has a socket
// of that name, otherwise why the last one found failed.
UniqueFd OpenFirstApplication(const std::vector<vantle::detail::SocketLocation>& locations,
                              const char* identifier, const std::string& hello) {
    int error = ENOENT;
    for (const auto& location : locations) {
        UniqueFd socket = OpenApplication(location, identifier, hello);
        if (socket.get() >= 0) {
            return socket;
        }
        if (errno != ENOENT) {
            error = errno;
        }
    }
    errno = error;
    return {};
}

// Sends one request (already encoded with id) and reads its answer into *reply.
IoStatus Exchange(VtlConnection& connection, const std::string& request, std::uint32_t id,
                  vantle::detail::Frame* reply) {
    const vantle::detail::Deadline deadline(vantle::detail::kDeadlineSpan);
    IoStatus status = vantle::detail::SendAll(connection.socket.get(), request, deadline);
    if (status == IoStatus::kDone) {
        status = vantle::detail::ReceiveReply(connection.socket.get(), deadline, id, reply);
    }
    if (status != IoStatus::kDone) {
        // After a timeout or a broken frame the stream is out of step with the application,
        // so it is given up.
        connection.socket.reset();
    }
    return status;
}

VtlConnection* Connect(const std::vector<vantle::detail::SocketLocation>& locations,
                       const char* identifier, const char* clientName) {
    if (identifier == nullptr || clientName == nullptr ||
        !vantle::detail::IsValidIdentifier(identifier)) {
        errno = EINVAL;
        return nullptr;
    }
    std::string hello;
    if (!vantle::detail::EncodeHello(clientName, &hello)) {
        errno = EINVAL;
        return nullptr;
    }
    UniqueFd socket = OpenFirstApplication(locations, identifier, hello);
    if (socket.get() < 0) {
        return nullptr;
    }
    auto* connection = new VtlConnection;
    connection->socket = std::move(socket);
    return connection;
}

}  // namespace

extern "C" {

VtlConnection* VtlConnectApplication(const char* identifier, const char* clientName) {
    try {
        return Connect({vantle::detail::OwnSocketLocation()}, identifier, clientName);
    } catch (...) {  // the standard library throws only when memory runs out
        errno = ENOMEM;
        return nullptr;
    }
}

VtlConnection* VtlConnectUserApplication(const char* identifier, const char* clientName,
                                         uid_t uid) {
    if (uid != geteuid() && geteuid() != 0) {
        errno = EACCES;
        return nullptr;
    }
    try {
        return Connect(uid == geteuid() ? std::vector{vantle::detail::OwnSocketLocation()}
                                        : vantle::detail::UserSocketLocations(uid),
                       identifier, clientName);
    } catch (...) {  // the standard library throws only when memory runs out
        errno = ENOMEM;
        return nullptr;
    }
}

void VtlSetApplicationDidDisconnectCallback(VtlConnection* connection, void (*callback)(void*),
                                            void* context) {
    if (connection == nullptr) {
        return;
    }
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
    if (connection->socket.get() < 0) {
        return 0;
    }
    vantle::detail::Frame reply;
    IoStatus status;
    try {
        // A request too large for a frame is refused before anything is sent, and the
        // connection stays as it was.
        std::string request;
        if (!vantle::detail::EncodeRequest(connection->lastId + 1, target, path, params, payload,
                                           &request)) {
            return 0;
        }
        status = Exchange(*connection, request, ++connection->lastId, &reply);
    } catch (...) {  // the standard library throws only when memory runs out
        errno = ENOMEM;
        return 0;
    }
    if (status == IoStatus::kDone) {
        if (response != nullptr) {
            response(reply.status, reply.texts[0].c_str(), context);
        }
        return 1;
    }
    if (status == IoStatus::kClosed && connection->didDisconnect != nullptr) {
        // The last use of the handle: the callback may release it.
        connection->didDisconnect(connection->didDisconnectContext);
    }
    return 0;
}

void VtlDisconnectApplication(VtlConnection* connection) {
    delete connection;
}

}  // extern "C"
