// The client side of the bridge library against a service of the same library
// served on a thread of the test, over real sockets.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/bridge/vantle_support.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

class BridgeClientTest : public ::testing::Test {
protected:
    RuntimeDir runtime_;
};

// Every client call accepts a NULL handle and does nothing with it.
TEST_F(BridgeClientTest, NullHandleDoesNothing) {
    DisconnectRecorder disconnect;
    VtlSetApplicationDidDisconnectCallback(nullptr, DisconnectRecorder::Record, &disconnect);
    ResponseRecorder response;
    EXPECT_EQ(VtlBridgeCross(nullptr, "t", "/p", "{}", "null", ResponseRecorder::Record, &response),
              0);
    VtlDisconnectApplication(nullptr);
    EXPECT_EQ(response.calls, 0);
    EXPECT_EQ(disconnect.calls, 0);
}

// NULL texts connect to nothing and send nothing; the connection stays usable.
TEST_F(BridgeClientTest, NullTexts) {
    const std::string identifier = UniqueName(24, "app-");
    ServiceThread service(identifier);
    ASSERT_TRUE(service.registered());
    EXPECT_EQ(VtlConnectApplication(nullptr, "client"), nullptr);
    EXPECT_EQ(VtlConnectApplication(identifier.c_str(), nullptr), nullptr);

    VtlConnection* connection = VtlConnectApplication(identifier.c_str(), "client");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    const char* texts[4] = {"t", "/p", "{}", "null"};
    for (int omitted = 0; omitted < 4; ++omitted) {
        const char* given[4] = {texts[0], texts[1], texts[2], texts[3]};
        given[omitted] = nullptr;
        EXPECT_EQ(VtlBridgeCross(connection, given[0], given[1], given[2], given[3],
                                 ResponseRecorder::Record, &response),
                  0);
    }
    EXPECT_EQ(response.calls, 0);
    EXPECT_NE(
        VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record, &response),
        0);
    EXPECT_EQ(response.calls, 1);
    EXPECT_EQ(service.requests().size(), 1u);
    VtlDisconnectApplication(connection);
}

TEST_F(BridgeClientTest, NoApplicationNoConnection) {
    EXPECT_EQ(VtlConnectApplication("nobody-serves-this", "client"), nullptr);
}

// An identifier outside the allowed form connects to nothing, even where a
// live socket answers at the path it would spell.
TEST_F(BridgeClientTest, BadIdentifiersConnectToNothing) {
    const std::string good = UniqueName(24, "good-");
    ServiceThread service(good);
    ASSERT_TRUE(service.registered());
    const std::string socketDir = runtime_.socketDir();
    const std::string live = socketDir + "/" + good;
    VtlConnection* control = VtlConnectApplication(good.c_str(), "client");
    ASSERT_NE(control, nullptr);
    VtlDisconnectApplication(control);

    ASSERT_EQ(mkdir((socketDir + "/a").c_str(), 0700), 0);
    const std::string tooLong(101, 'x');
    const std::string badNames[] = {".hidden",    "a/b",         "../up", tooLong,
                                    "with space", "caf\xc3\xa9", "a:b"};
    for (const std::string& name : badNames) {
        // The service's own socket, linked under the bad name.
        ASSERT_EQ(link(live.c_str(), (socketDir + "/" + name).c_str()), 0) << name;
        EXPECT_EQ(VtlConnectApplication(name.c_str(), "client"), nullptr) << name;
    }
    for (const char* name : {"", ".", "..", "/", "./"}) {
        EXPECT_EQ(VtlConnectApplication(name, "client"), nullptr) << '"' << name << '"';
    }
    EXPECT_TRUE(service.requests().empty());
}

// Requests arrive with their exact texts and the client's name; replies come
// back with their status and text, on one connection and on several.
TEST_F(BridgeClientTest, ExchangesCarryTheExactTexts) {
    const std::string identifier = UniqueName(24, "app-");
    ServiceThread service(identifier, [](VtlExchange* exchange, const VtlRequest& request) {
        // Echo: the status is the length of the parameters, the reply the payload.
        VtlRespond(exchange, static_cast<int>(std::string(request.params).size()) - 1,
                   request.payload);
    });
    ASSERT_TRUE(service.registered());
    VtlConnection* first = VtlConnectApplication(identifier.c_str(), "first client");
    VtlConnection* second = VtlConnectApplication(identifier.c_str(), "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    const struct {
        VtlConnection* connection;
        RecordedRequest request;
    } exchanges[] = {
        {first,
         {"first client", "ApplicationMain", "/d/Application", R"({"method":"DELETE"})", "null"}},
        {second, {"", "", "", "", ""}},
        {first, {"first client", "t", "/p", "[1,2,", "  {\"unbalanced\": "}},
        {second, {"", "target", "/a/b/c", "\"\\u0000\"", "\xff\xfe"}},
    };
    for (const auto& e : exchanges) {
        ResponseRecorder response;
        EXPECT_NE(VtlBridgeCross(e.connection, e.request.target.c_str(), e.request.path.c_str(),
                                 e.request.params.c_str(), e.request.payload.c_str(),
                                 ResponseRecorder::Record, &response),
                  0);
        EXPECT_EQ(response.calls, 1);
        EXPECT_EQ(response.status, static_cast<int>(e.request.params.size()) - 1);
        EXPECT_EQ(response.reply, e.request.payload);
    }
    const auto received = service.requests();
    ASSERT_EQ(received.size(), std::size(exchanges));
    for (std::size_t i = 0; i < received.size(); ++i) {
        const RecordedRequest& want = exchanges[i].request;
        EXPECT_EQ(received[i].clientName, want.clientName) << i;
        EXPECT_EQ(received[i].target, want.target) << i;
        EXPECT_EQ(received[i].path, want.path) << i;
        EXPECT_EQ(received[i].params, want.params) << i;
        EXPECT_EQ(received[i].payload, want.payload) << i;
    }
    VtlDisconnectApplication(first);
    VtlDisconnectApplication(second);
}

// A runtime directory far longer than a socket address can hold, and the
// longest identifier, still meet.
TEST_F(BridgeClientTest, LongRuntimeDirectoryAndLongestIdentifier) {
    std::string deep = runtime_.path();
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);  // RuntimeDir restores it
    const std::string identifier(100, 'i');
    ServiceThread service(identifier);
    ASSERT_TRUE(service.registered());
    VtlConnection* connection = VtlConnectApplication(identifier.c_str(), "client");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    EXPECT_NE(
        VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record, &response),
        0);
    EXPECT_EQ(response.reply, "{}");
    VtlDisconnectApplication(connection);
}

struct Releasing {
    VtlConnection* connection = nullptr;
    int calls = 0;
    static void OnResponse(int, const char*, void* context) {
        auto* self = static_cast<Releasing*>(context);
        ++self->calls;
        VtlDisconnectApplication(self->connection);
    }
    static void OnDisconnect(void* context) {
        auto* self = static_cast<Releasing*>(context);
        ++self->calls;
        VtlDisconnectApplication(self->connection);
    }
};

// Either callback may release the handle it came for (the sanitizer build
// catches any later use of it).
TEST_F(BridgeClientTest, CallbacksMayReleaseTheirHandle) {
    const std::string identifier = UniqueName(24, "app-");
    ServiceThread service(identifier);
    ASSERT_TRUE(service.registered());

    Releasing inResponse;
    inResponse.connection = VtlConnectApplication(identifier.c_str(), "client");
    ASSERT_NE(inResponse.connection, nullptr);
    EXPECT_NE(VtlBridgeCross(inResponse.connection, "t", "/p", "{}", "null", Releasing::OnResponse,
                             &inResponse),
              0);
    EXPECT_EQ(inResponse.calls, 1);

    Releasing inDisconnect;
    {
        const std::string other = UniqueName(24, "leaving-");
        ServiceThread leaving(other);
        ASSERT_TRUE(leaving.registered());
        inDisconnect.connection = VtlConnectApplication(other.c_str(), "client");
        ASSERT_NE(inDisconnect.connection, nullptr);
        VtlSetApplicationDidDisconnectCallback(inDisconnect.connection, Releasing::OnDisconnect,
                                               &inDisconnect);
    }  // the service is gone, and its clients with it
    EXPECT_EQ(VtlBridgeCross(inDisconnect.connection, "t", "/p", "{}", "null", nullptr, nullptr),
              0);
    EXPECT_EQ(inDisconnect.calls, 1);
}

// A later registration replaces the earlier one; a NULL callback removes it.
TEST_F(BridgeClientTest, DisconnectCallbackRegistration) {
    DisconnectRecorder replaced, current;
    for (bool remove : {false, true}) {
        const std::string identifier = UniqueName(24, "app-");
        VtlConnection* connection = nullptr;
        {
            ServiceThread service(identifier);
            ASSERT_TRUE(service.registered());
            connection = VtlConnectApplication(identifier.c_str(), "client");
            ASSERT_NE(connection, nullptr);
            VtlSetApplicationDidDisconnectCallback(connection, DisconnectRecorder::Record,
                                                   &replaced);
            VtlSetApplicationDidDisconnectCallback(
                connection, remove ? nullptr : DisconnectRecorder::Record, &current);
        }
        EXPECT_EQ(VtlBridgeCross(connection, "t", "/p", "{}", "null", nullptr, nullptr), 0);
        VtlDisconnectApplication(connection);
    }
    EXPECT_EQ(replaced.calls, 0);
    EXPECT_EQ(current.calls, 1);
}

}  // namespace
