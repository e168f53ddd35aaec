// The client side: one connection to one application, used synchronously.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <utility>  // move

#include "channel.hpp"
#include "frame.hpp"
#include "platform.hpp"
#include "socket_path.hpp"
#include "vantle/vantle.h"

struct VtlConnection {
    // -1 once the application dropped the connection or the library gave it up.
    vantle::detail::UniqueFd socket;
    void (*didDisconnect)(void*) = nullptr;
    void* didDisconnectContext = nullptr;
};

namespace {

// The client trusts an application of its own user; root trusts every user's.
bool IsTrustedOwner(uid_t owner) {
    const uid_t self = geteuid();
    return self == 0 || owner == self;
}

vantle::detail::UniqueFd OpenApplication(const char* identifier, const char* clientName) {
    std::string hello;
    if (!vantle::detail::IsValidIdentifier(identifier) ||
        !vantle::detail::EncodeHello(clientName, &hello))
        return {};
    const vantle::detail::Deadline deadline(vantle::detail::kDeadlineSpan);

    // The socket file is opened without following a link and checked through
    // that descriptor, and the connection is made to that very file.
    const std::string path = vantle::detail::SocketDirectory() + "/" + identifier;
    const vantle::detail::UniqueFd file(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return {};
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        !IsTrustedOwner(status.st_uid)) {
        return {};
    }
    vantle::detail::UniqueFd socket = vantle::detail::ConnectStream(file.get(), deadline);
    if (socket.get() < 0) return {};
    // The socket file's owner says who created it; the peer's credentials say
    // who actually serves it.
    uid_t peer = 0;
    if (!vantle::detail::PeerUid(socket.get(), &peer) || !IsTrustedOwner(peer)) return {};

    vantle::detail::Frame welcome;
    if (vantle::detail::SendAll(socket.get(), hello, deadline) != vantle::detail::IoStatus::kDone ||
        vantle::detail::ReceiveMessage(socket.get(), deadline, vantle::detail::FrameKind::kWelcome,
                                       &welcome) != vantle::detail::IoStatus::kDone) {
        return {};
    }
    return socket;
}

}  // namespace

extern "C" {

VtlConnection* VtlConnectApplication(const char* identifier, const char* clientName) {
    if (identifier == nullptr || clientName == nullptr) return nullptr;
    try {
        vantle::detail::UniqueFd socket = OpenApplication(identifier, clientName);
        if (socket.get() < 0) return nullptr;
        auto* connection = new VtlConnection;
        connection->socket = std::move(socket);
        return connection;
    } catch (const std::bad_alloc&) {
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
    if (connection->socket.get() < 0) return 0;
    vantle::detail::Frame reply;
    vantle::detail::IoStatus status = vantle::detail::IoStatus::kFailed;
    try {
        std::string request;
        if (!vantle::detail::EncodeRequest(target, path, params, payload, &request)) return 0;
        const vantle::detail::Deadline deadline(vantle::detail::kDeadlineSpan);
        // Nothing may be waiting before a request goes out: bytes there now were
        // sent unasked (a second reply to an earlier request, say) and would pass
        // for this request's reply. A reply that comes unasked after this check
        // still can; the frames carry nothing that could tell them apart.
        status = vantle::detail::CheckNothingPending(connection->socket.get());
        if (status == vantle::detail::IoStatus::kDone)
            status = vantle::detail::SendAll(connection->socket.get(), request, deadline);
        if (status == vantle::detail::IoStatus::kDone) {
            status = vantle::detail::ReceiveMessage(connection->socket.get(), deadline,
                                                    vantle::detail::FrameKind::kReply, &reply);
        }
    } catch (const std::bad_alloc&) {
        status = vantle::detail::IoStatus::kFailed;
    }

    if (status != vantle::detail::IoStatus::kDone) {
        // After a timeout or a broken frame the stream is out of step with the
        // application (a late reply could pass for the next one), so it is given up.
        connection->socket.reset();
        if (status == vantle::detail::IoStatus::kClosed && connection->didDisconnect != nullptr) {
            // The last use of the handle: the callback may release it.
            connection->didDisconnect(connection->didDisconnectContext);
        }
        return 0;
    }
    if (response != nullptr) response(reply.status, reply.texts[0].c_str(), context);
    return 1;
}

void VtlDisconnectApplication(VtlConnection* connection) {
    delete connection;
}

}  // extern "C"
