#ifndef STOPWELL_TESTS_SUPPORT_FAKES_FAKE_VANTLE_HPP
#define STOPWELL_TESTS_SUPPORT_FAKES_FAKE_VANTLE_HPP

#include <string>
#include <vector>

#include "vantle/vantle.h"

// A recording stand-in for the bridge library's client calls.
struct FakeVantle {
    // One call into the library, e.g. "connect(com.example,stopwell)".
    static std::vector<std::string> calls;

    // What VtlConnectApplication and VtlConnectUserApplication return, and the errno they set
    // when that is NULL (ENOENT unless a test says otherwise).
    static VtlConnection* connectResult;
    static int connectError;

    // How VtlBridgeCross behaves: calls back with this status and reply when `reply` is set,
    // then returns `crossResult`.
    static bool respond;
    static int responseStatus;
    static std::string reply;
    static int crossResult;

    // The last disconnect callback registered with a non-null handle.
    static void (*disconnectCallback)(void*);
    static void* disconnectContext;

    // The parameter and payload texts of the last exchange.
    static std::string lastParams;
    static std::string lastPayload;

    static void Reset();
};

// A handle value for connections the fake hands out; never dereferenced.
VtlConnection* FakeHandle(int n);

#endif  // STOPWELL_TESTS_SUPPORT_FAKES_FAKE_VANTLE_HPP
