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
#include "vantle.h"

struct VtlConnection {
    // -1 once the application dropped the connection or the library gave it up.
    vtl::UniqueFd socket;
    void (*didDisconnect)(void*) = nullptr;
    void* didDisconnectContext = nullptr;
};

namespace {

// The client trusts an application of its own user; root trusts every user's.
bool IsTrustedOwner(uid_t owner) {
    const uid_t self = geteuid();
    return self == 0 || owner == self;
}

vtl::UniqueFd OpenApplication(const char* identifier, const char* clientName) {
    std::string hello;
    if (!vtl::IsValidIdentifier(identifier) || !vtl::EncodeHello(clientName, &hello)) return {};
    const vtl::Deadline deadline(vtl::kDeadlineSpan);

    // The socket file is opened without following a link and checked through
    // that descriptor, and the connection is made to that very file.
    const std::string path = vtl::SocketDirectory() + "/" + identifier;
    const vtl::UniqueFd file(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return {};
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        !IsTrustedOwner(status.st_uid)) {
        return {};
    }
    vtl::UniqueFd socket = vtl::ConnectStream(file.get(), deadline);
    if (socket.get() < 0) return {};
    // The socket file's owner says who created it; the peer's credentials say
    // who actually serves it.
    uid_t peer = 0;
    if (!vtl::PeerUid(socket.get(), &peer) || !IsTrustedOwner(peer)) return {};

    vtl::Frame welcome;
    if (vtl::SendAll(socket.get(), hello, deadline) != vtl::IoStatus::kDone ||
        vtl::ReceiveMessage(socket.get(), deadline, vtl::FrameKind::kWelcome, &welcome) !=
            vtl::IoStatus::kDone) {
        return {};
    }
    return socket;
}

}  // namespace

extern "C" {

VtlConnection* VtlConnectApplication(const char* identifier, const char* clientName) {
    if (identifier == nullptr || clientName == nullptr) return nullptr;
    try {
        vtl::UniqueFd socket = OpenApplication(identifier, clientName);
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
    vtl::Frame reply;
    vtl::IoStatus status = vtl::IoStatus::kFailed;
    try {
        std::string request;
        if (!vtl::EncodeRequest(target, path, params, payload, &request)) return 0;
        const vtl::Deadline deadline(vtl::kDeadlineSpan);
        // Nothing may be waiting before a request goes out: bytes there now were
        // sent unasked (a second reply to an earlier request, say) and would pass
        // for this request's reply. A reply that comes unasked after this check
        // still can; the frames carry nothing that could tell them apart.
        status = vtl::CheckNothingPending(connection->socket.get());
        if (status == vtl::IoStatus::kDone)
            status = vtl::SendAll(connection->socket.get(), request, deadline);
        if (status == vtl::IoStatus::kDone) {
            status = vtl::ReceiveMessage(connection->socket.get(), deadline, vtl::FrameKind::kReply,
                                         &reply);
        }
    } catch (const std::bad_alloc&) {
        status = vtl::IoStatus::kFailed;
    }

    if (status != vtl::IoStatus::kDone) {
        // After a timeout or a broken frame the stream is out of step with the
        // application (a late reply could pass for the next one), so it is given up.
        connection->socket.reset();
        if (status == vtl::IoStatus::kClosed && connection->didDisconnect != nullptr) {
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
