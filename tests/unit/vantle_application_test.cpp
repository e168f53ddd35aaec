/*
 * Runs the Application wrapper against a fake of the C library below it and checks what crosses
 * that boundary in both directions. Tests set static fields of FakeVantle to choose the handle,
 * the reply and the result of a crossing, then drive an Application and compare the fake's ordered
 * call log, the last texts sent, or the BridgeResponse that came back. The fake's state is shared
 * by the whole program, so it is reset before each test and again before each row of the
 * table-driven ones. Destructors matter to the log: an Application that still holds a handle adds
 * a disconnect when it goes out of scope.
 */
#include "vantle/application.hpp"  // first: the header is self-contained

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/fakes/fake_vantle.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using vantle::Application;
using vantle::BridgeResponse;
using velum::Value;

// The whole body when no usable reply exists. The comparison is on text, so spacing and member
// order count: "message" stands before "name" as the serializer writes them.
const char* const kNoResponse =
    R"({"error":{"message":"No response or disconnected from application.","name":"InternalError"}})";

// Turns a body into one line of JSON so that a whole tree can be compared as a string; a Null
// value gives "null".
std::string Compact(const Value& value) {
    std::string text;
    velum::Serializer().serialize(std::back_inserter(text), value, velum::SerializeOption(),
                                  nullptr);
    return text;
}

class ApplicationTest : public ::testing::Test {
protected:
    // The fake's fields are static, so without this a handle or call log left by one test would
    // show up in the next.
    void SetUp() override { FakeVantle::Reset(); }

    // One exchange over a connection with handle 1, the fake answering as the test set it up.
    static BridgeResponse Cross(const Value& params = Value(), const Value& payload = Value()) {
        // Set here rather than by the caller, so a test may call Reset just before Cross and still
        // get an open connection.
        FakeVantle::connectResult = FakeHandle(1);
        Application application;
        application.connect("com.example.app", "stopwell");
        // The response is built before the local application is destroyed, so the log of one
        // exchange ends with "disconnect(h1)" after the cross entry.
        return application.bridgeCross("ApplicationMain", "/domain/Application", params, payload);
    }
};

TEST_F(ApplicationTest, ConnectRegistersTheDisconnectCallbackWithTheHandle) {
    FakeVantle::connectResult = FakeHandle(1);
    Application application;
    EXPECT_TRUE(application.connect("com.example.app", "stopwell"));
    EXPECT_EQ(application.handle, FakeHandle(1));
    EXPECT_THAT(FakeVantle::calls,
                ElementsAre("connect(com.example.app,stopwell)", "setDisconnectCallback(h1)"));
    EXPECT_EQ(FakeVantle::disconnectCallback, &vantle::OnApplicationDidDisconnect);
    // The context is the object's own address, which is how the plain callback function finds its
    // way back to the object.
    EXPECT_EQ(FakeVantle::disconnectContext, &application);
}

// Connecting to a named user's application closes the open connection first and registers the
// callback as connect does.
TEST_F(ApplicationTest, ConnectToUserClosesFirstAndRegistersTheCallback) {
    FakeVantle::connectResult = FakeHandle(1);
    Application application;
    EXPECT_TRUE(application.connect("com.example.app", "stopwell"));
    // A different handle for the second connection lets the log show which of the two is closed
    // and which gets the callback.
    FakeVantle::connectResult = FakeHandle(2);
    EXPECT_TRUE(application.connectToUser("com.example.app", "stopwell", 1000));
    EXPECT_EQ(application.handle, FakeHandle(2));
    EXPECT_THAT(FakeVantle::calls,
                ElementsAre("connect(com.example.app,stopwell)", "setDisconnectCallback(h1)",
                            "disconnect(h1)", "connectToUser(com.example.app,stopwell,1000)",
                            "setDisconnectCallback(h2)"));
    EXPECT_EQ(FakeVantle::disconnectContext, &application);
}

// The library calls an object makes over its life, one script per case, each against a fresh
// fake that hands out handle 1, then 2.
struct CallSequenceCase {
    const char* name;
    // Creates and destroys its own Application, so calls made by the destructor belong to the
    // expected list too.
    std::function<void()> script;
    std::vector<std::string> calls;
};

TEST_F(ApplicationTest, LibraryCallSequences) {
    const CallSequenceCase cases[] = {
        {"a new object, destroyed", [] { Application application; }, {}},
        {"a failed connect registers with the null handle; disconnect then calls nothing",
         [] {
             Application application;
             FakeVantle::connectResult = nullptr;
             EXPECT_FALSE(application.connect("missing", "stopwell"));
             EXPECT_EQ(application.handle, nullptr);
             // The handle is null after the failed connect, so neither this call nor the
             // destructor reaches the library.
             application.disconnect();
         },
         {"connect(missing,stopwell)", "setDisconnectCallback(null)"}},
        {"a reconnect closes the old connection first",
         [] {
             Application application;
             application.connect("first", "stopwell");
             FakeVantle::connectResult = FakeHandle(2);
             // Closes h1 before connecting again; the final "disconnect(h2)" in the list comes
             // from the destructor when the script returns.
             application.connect("second", "stopwell");
         },
         {"connect(first,stopwell)", "setDisconnectCallback(h1)", "disconnect(h1)",
          "connect(second,stopwell)", "setDisconnectCallback(h2)", "disconnect(h2)"}},
        {"disconnect closes once; destruction after it calls nothing",
         [] {
             Application application;
             application.connect("app", "stopwell");
             application.disconnect();
             // The first disconnect leaves nothing to close, so this one and the destructor add no
             // entry: three chances to close, one call.
             application.disconnect();
         },
         {"connect(app,stopwell)", "setDisconnectCallback(h1)", "disconnect(h1)"}},
        {"destruction closes an open connection",
         [] { Application().connect("app", "stopwell"); },
         {"connect(app,stopwell)", "setDisconnectCallback(h1)", "disconnect(h1)"}},
    };
    for (const CallSequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once per row, so each row has to clear the log
        // itself.
        FakeVantle::Reset();
        FakeVantle::connectResult = FakeHandle(1);
        c.script();
        EXPECT_THAT(FakeVantle::calls, ElementsAreArray(c.calls));
    }
}

TEST_F(ApplicationTest, RequestTextsAreCompactJson) {
    Value params;
    params["method"] = "DELETE";
    Cross(params, Value());
    EXPECT_EQ(FakeVantle::lastParams, R"({"method":"DELETE"})");
    // A Null payload travels as the four characters "null", not as an empty text.
    EXPECT_EQ(FakeVantle::lastPayload, "null");
    EXPECT_THAT(FakeVantle::calls,
                ElementsAre("connect(com.example.app,stopwell)", "setDisconnectCallback(h1)",
                            "cross(h1,ApplicationMain,/domain/Application)", "disconnect(h1)"));
}

TEST_F(ApplicationTest, UnwritableValueIsSentAsFarAsItWasWritten) {
    Value params;
    // Pushing onto a Null value makes it an array, here with Null as its first element.
    params.push_back(Value());
    Value nan;
    // JSON has no way to write NaN, so serialization stops at this element. The bracket, the first
    // element and the comma are already out, which gives "[null," with no closing bracket, and the
    // exchange still goes ahead with that text.
    nan = std::numeric_limits<double>::quiet_NaN();
    params.push_back(nan);
    Cross(params);
    EXPECT_EQ(FakeVantle::lastParams, "[null,");
}

TEST_F(ApplicationTest, NoReplyGivesStatus500AndTheErrorObject) {
    const BridgeResponse response = Cross();
    EXPECT_FALSE(response.received);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Compact(response.body), kNoResponse);
}

TEST_F(ApplicationTest, ExchangeOnAFailedConnectionPassesTheNullHandle) {
    Application application;
    application.connect("missing", "stopwell");
    const BridgeResponse response = application.bridgeCross("T", "/p", Value(), Value());
    // bridgeCross does not stop at a null handle: the library is still called and its lack of a
    // reply becomes status 500.
    EXPECT_EQ(FakeVantle::calls.back(), "cross(null,T,/p)");
    EXPECT_EQ(response.status, 500);
}

// One reply text and the body it should lead to, used both for successful exchanges and for ones
// that fail after replying.
struct ReplyCase {
    const char* reply;
    const char* body;  // compact text of the body read
};

TEST_F(ApplicationTest, RepliesAreReadLeniently) {
    const ReplyCase cases[] = {
        {R"({"ok":true})", R"({"ok":true})"},
        {R"({"list":[1,2,],})", R"({"list":[1,2]})"},  // trailing commas
        {R"({"a":1} trailing words)", R"({"a":1})"},   // anything after the value
        {"", "null"},                                  // empty reply: the body stays Null
        {"  \n", "null"},
        {R"({"a":1,"b":tru})", R"({"a":1,"b":null})"},  // invalid: as the reader left it
    };
    for (const ReplyCase& c : cases) {
        FakeVantle::Reset();
        FakeVantle::respond = true;
        // Differs from the 500 of a failed exchange, so the check below proves that the status is
        // the one the library passed.
        FakeVantle::responseStatus = 201;
        FakeVantle::reply = c.reply;
        // A nonzero result reports that a reply came; the same callback with 0 is treated as a
        // failure in the next test.
        FakeVantle::crossResult = 1;
        const BridgeResponse response = Cross();
        EXPECT_TRUE(response.received) << c.reply;
        EXPECT_EQ(response.status, 201) << c.reply;
        EXPECT_EQ(Compact(response.body), c.body) << c.reply;
    }
}

// The body already read is kept where it can be. An object "error" keeps its own members, so code
// 7 stays beside the added message and name; an "error" of another type is replaced; a body that
// is no object, such as [1,2] or 42, is dropped for the plain error object.
TEST_F(ApplicationTest, ReplyFollowedByFailureMergesTheErrorIntoAnObjectBody) {
    const ReplyCase cases[] = {
        {R"({"keep":1,"error":{"code":7}})",
         R"({"error":{"code":7,"message":"No response or disconnected from application.","name":"InternalError"},"keep":1})"},
        {R"({"keep":1,"error":"text"})",
         R"({"error":{"message":"No response or disconnected from application.","name":"InternalError"},"keep":1})"},
        {"[1,2]", kNoResponse},
        {"42", kNoResponse},
    };
    for (const ReplyCase& c : cases) {
        FakeVantle::Reset();
        FakeVantle::respond = true;
        // The callback delivers 200, yet 500 is expected below: the result of the call outweighs
        // the status already received.
        FakeVantle::responseStatus = 200;
        FakeVantle::reply = c.reply;
        FakeVantle::crossResult = 0;  // called back, then reported no reply
        const BridgeResponse response = Cross();
        EXPECT_FALSE(response.received) << c.reply;
        EXPECT_EQ(response.status, 500) << c.reply;
        EXPECT_EQ(Compact(response.body), c.body) << c.reply;
    }
}

// Counts how often the library's disconnect callback reaches the virtual method.
class RecordingApplication : public Application {
public:
    void onDidDisconnect() override { ++drops; }
    int drops = 0;
};

TEST_F(ApplicationTest, DisconnectCallbackRunsTheOverrideOnlyWithItsContext) {
    FakeVantle::connectResult = FakeHandle(1);
    RecordingApplication application;
    application.connect("app", "stopwell");
    // Without a context neither callback has anything to act on.
    vantle::OnApplicationDidDisconnect(nullptr);
    vantle::OnBridgeResponse(200, "{}", nullptr);
    EXPECT_EQ(application.drops, 0);
    // Calls the registered function with the registered context, as the library would on a lost
    // connection.
    FakeVantle::disconnectCallback(FakeVantle::disconnectContext);
    EXPECT_EQ(application.drops, 1);
    // A reported drop does not clear the handle, so the explicit disconnect that follows still has
    // h1 to close.
    EXPECT_EQ(application.handle, FakeHandle(1));
    application.disconnect();
    EXPECT_EQ(FakeVantle::calls.back(), "disconnect(h1)");
}

}  // namespace
