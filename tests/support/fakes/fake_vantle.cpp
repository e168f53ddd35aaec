/*
 * Answers the bridge library's connect, exchange and disconnect calls from static fields and
 * records them as text. A test resets the fake, sets the results it wants, runs the code under
 * test, then reads `calls` and the last parameters and payload. The disconnect callback is only
 * stored; to play a lost connection, a test calls it with the stored context. The fields are
 * shared by all tests in the process, so settings last until the next Reset.
 */
#include "support/fakes/fake_vantle.hpp"

#include <cerrno>
#include <cstdint>

std::vector<std::string> FakeVantle::calls;
VtlConnection* FakeVantle::connectResult = nullptr;
int FakeVantle::connectError = ENOENT;
bool FakeVantle::respond = false;
int FakeVantle::responseStatus = 0;
std::string FakeVantle::reply;
int FakeVantle::crossResult = 0;
void (*FakeVantle::disconnectCallback)(void*) = nullptr;
void* FakeVantle::disconnectContext = nullptr;
std::string FakeVantle::lastParams;
std::string FakeVantle::lastPayload;

void FakeVantle::Reset() {
    calls.clear();
    connectResult = nullptr;
    connectError = ENOENT;
    respond = false;
    responseStatus = 0;
    reply.clear();
    crossResult = 0;
    disconnectCallback = nullptr;
    disconnectContext = nullptr;
    lastParams.clear();
    lastPayload.clear();
}

VtlConnection* FakeHandle(int n) {
    // The number travels in the address: 2 becomes 0x1002, which Name() turns back into "h2". The
    // offset keeps handle 0 apart from null.
    return reinterpret_cast<VtlConnection*>(static_cast<uintptr_t>(0x1000 + n));
}

namespace {

std::string Name(VtlConnection* handle) {
    if (handle == nullptr) {
        return "null";
    }
    return "h" + std::to_string(reinterpret_cast<uintptr_t>(handle) - 0x1000);
}

// The fake's connection, with errno set as the library sets it when there is none.
VtlConnection* Connected() {
    // A null result stands for failure, and only then is errno touched.
    if (FakeVantle::connectResult == nullptr) {
        errno = FakeVantle::connectError;
    }
    return FakeVantle::connectResult;
}

}  // namespace

extern "C" {

VtlConnection* VtlConnectApplication(const char* identifier, const char* clientName) {
    FakeVantle::calls.push_back(std::string("connect(") + identifier + "," + clientName + ")");
    return Connected();
}

VtlConnection* VtlConnectUserApplication(const char* identifier, const char* clientName,
                                         uid_t uid) {
    FakeVantle::calls.push_back(std::string("connectToUser(") + identifier + "," + clientName +
                                "," + std::to_string(uid) + ")");
    return Connected();
}

void VtlSetApplicationDidDisconnectCallback(VtlConnection* connection, void (*callback)(void*),
                                            void* context) {
    FakeVantle::calls.push_back("setDisconnectCallback(" + Name(connection) + ")");
    // The call is logged even for a null handle, but a callback registered earlier stays in place.
    if (connection == nullptr) {
        return;
    }
    FakeVantle::disconnectCallback = callback;
    FakeVantle::disconnectContext = context;
}

int VtlBridgeCross(VtlConnection* connection, const char* target, const char* path,
                   const char* params, const char* payload,
                   void (*response)(int, const char*, void*), void* context) {
    FakeVantle::calls.push_back("cross(" + Name(connection) + "," + target + "," + path + ")");
    // Copies, so a test can read them after the caller's texts are gone. Neither pointer may be
    // null, as a std::string is assigned from it.
    FakeVantle::lastParams = params;
    FakeVantle::lastPayload = payload;
    if (FakeVantle::respond) {
        // The response runs before this call returns, and its status is independent of
        // `crossResult`, so a test can pair a reply with any return value.
        response(FakeVantle::responseStatus, FakeVantle::reply.c_str(), context);
    }
    return FakeVantle::crossResult;
}

void VtlDisconnectApplication(VtlConnection* connection) {
    FakeVantle::calls.push_back("disconnect(" + Name(connection) + ")");
}

}  // extern "C"
