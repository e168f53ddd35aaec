// The bridge library end to end: a client in this process, vantle-sample-app
// as a real child process with its own runtime directory.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/bridge/deadline.hpp"
#include "support/bridge/vantle_support.hpp"
#include "support/process/run_program.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

constexpr const char* kClosePath = "/com.example.bridge/Application";
constexpr const char* kCloseParams = R"({"method":"DELETE"})";

class SampleAppTest : public ::testing::Test {
protected:
    RuntimeDir runtime_;
    const std::string identifier_ = UniqueName(24, "sample-");

    std::string socketPath() const { return runtime_.socketDir() + "/" + identifier_; }

    // Sends the close request; its result and what the callback received.
    int sendClose(VtlConnection* connection, ResponseRecorder* response) {
        return VtlBridgeCross(connection, "ApplicationMain", kClosePath, kCloseParams, "null",
                              ResponseRecorder::Record, response);
    }
};

// Whether the child exits with code within 10 s.
bool ExitsWith(ChildProcess& child, int code) {
    return child.waitForExit(10s) && child.exitCode() == code;
}

// The close request arrives with its exact texts and client name, is answered
// with the defaults, and the application exits 0, removing its socket.
TEST_F(SampleAppTest, CloseRequestEndToEnd) {
    SampleApp app(runtime_.path(), identifier_);
    ASSERT_TRUE(app.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);

    ResponseRecorder response;
    EXPECT_NE(sendClose(connection, &response), 0);
    EXPECT_EQ(response.calls, 1);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reply, "{}");
    VtlDisconnectApplication(connection);

    EXPECT_TRUE(ExitsWith(app.process(), 0));
    EXPECT_EQ(
        app.logLines(),
        std::vector<std::string>{
            R"({"client":"stopwell","params":"{\"method\":\"DELETE\"}",)"
            R"("path":"/com.example.bridge/Application","payload":"null","target":"ApplicationMain"})"});
    EXPECT_FALSE(PathExists(socketPath()));
}

// The parameters are read as JSON: other spacing and other members around "method" still make
// the close request.
TEST_F(SampleAppTest, CloseRequestWrittenOtherwise) {
    for (const char* params :
         {"{ \"method\" :\t\"DELETE\" }\n", R"({"force":true,"method":"DELETE","after":[1,2]})"}) {
        SCOPED_TRACE(params);
        SampleApp app(runtime_.path(), identifier_);
        ASSERT_TRUE(app.ready());
        VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
        ASSERT_NE(connection, nullptr);
        ResponseRecorder response;
        EXPECT_NE(VtlBridgeCross(connection, "ApplicationMain", kClosePath, params, "null",
                                 ResponseRecorder::Record, &response),
                  0);
        EXPECT_EQ(response.status, 200);
        VtlDisconnectApplication(connection);
        EXPECT_TRUE(ExitsWith(app.process(), 0));
        EXPECT_FALSE(PathExists(socketPath()));
    }
}

// --status and --reply set the answer; --ignore-delete keeps the application
// running after the close request; SIGTERM then ends it cleanly.
TEST_F(SampleAppTest, AnswerOptionsAndIgnoredClose) {
    SampleApp app(runtime_.path(), identifier_,
                  {"--ignore-delete", "--status", "-7", "--reply", R"({"closing":false})"});
    ASSERT_TRUE(app.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "tester");
    ASSERT_NE(connection, nullptr);
    for (int i = 0; i < 2; ++i) {
        ResponseRecorder response;
        EXPECT_NE(sendClose(connection, &response), 0);
        EXPECT_EQ(response.calls, 1);
        EXPECT_EQ(response.status, -7);
        EXPECT_EQ(response.reply, R"({"closing":false})");
    }
    VtlDisconnectApplication(connection);
    EXPECT_EQ(app.logLines().size(), 2u);
    EXPECT_FALSE(app.process().waitForExit(200ms));

    app.process().kill(SIGTERM);
    EXPECT_TRUE(ExitsWith(app.process(), 0));
    EXPECT_FALSE(PathExists(socketPath()));
}

// A request that is not the close request is answered and changes nothing.
TEST_F(SampleAppTest, OtherRequestsLeaveItRunning) {
    SampleApp app(runtime_.path(), identifier_);
    ASSERT_TRUE(app.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    const struct {
        const char* path;
        const char* params;
    } requests[] = {
        {"/com.example.bridge/Application", R"({"method":"GET"})"},
        {"/com.example.bridge/Application", R"({"method":"delete"})"},
        {"/com.example.bridge/Application", R"({"method":["DELETE"]})"},
        {"/com.example.bridge/Application", R"(["DELETE"])"},
        {"/com.example.bridge/Application", R"({"method":"DELETE")"},  // not JSON
        {"/com.example.bridge/Applications", kCloseParams},
        {"/com.example.bridge/Application/", kCloseParams},
    };
    for (const auto& request : requests) {
        ResponseRecorder response;
        EXPECT_NE(VtlBridgeCross(connection, "ApplicationMain", request.path, request.params,
                                 "null", ResponseRecorder::Record, &response),
                  0);
        EXPECT_EQ(response.status, 200);
    }
    VtlDisconnectApplication(connection);
    EXPECT_FALSE(app.process().waitForExit(200ms));
}

// Every text in the log is a JSON string, whatever bytes it holds.
TEST_F(SampleAppTest, LogEscapesEveryText) {
    SampleApp app(runtime_.path(), identifier_);
    ASSERT_TRUE(app.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "say \"hi\"");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    EXPECT_NE(VtlBridgeCross(connection, "tab\there", "back\\slash", "line\nfeed\r\x01\x1f\x7f",
                             "caf\xc3\xa9\b\f", ResponseRecorder::Record, &response),
              0);
    VtlDisconnectApplication(connection);
    EXPECT_EQ(app.logLines(),
              std::vector<std::string>{
                  R"({"client":"say \"hi\"","params":"line\nfeed\r\u0001\u001f\u007f",)"
                  R"("path":"back\\slash","payload":"caf)"
                  "\xc3\xa9"
                  R"(\b\f","target":"tab\there"})"});
}

// A hung application: the exchange ends with 0 at the deadline, with no
// callback, and the library gives the connection up.
TEST_F(SampleAppTest, HungApplicationTimesOut) {
    SampleApp app(runtime_.path(), identifier_, {"--hang"});
    ASSERT_TRUE(app.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    DisconnectRecorder disconnect;
    VtlSetApplicationDidDisconnectCallback(connection, DisconnectRecorder::Record, &disconnect);

    ResponseRecorder response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendClose(connection, &response), 0);
    const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(WaitedOutTheDeadline(elapsed)) << elapsed << " ms";
    EXPECT_EQ(response.calls, 0);
    EXPECT_EQ(disconnect.calls, 0);

    EXPECT_EQ(sendClose(connection, &response), 0);  // given up: at once, no callback
    EXPECT_EQ(response.calls, 0);
    VtlDisconnectApplication(connection);
    EXPECT_EQ(disconnect.calls, 0);
    EXPECT_EQ(app.logLines().size(), 1u);
    EXPECT_FALSE(app.process().waitForExit(100ms));  // still there, still hung
}

// The application leaves after the close request: the next exchange finds it
// gone, returns 0 and reports the disconnection once; nothing comes after.
TEST_F(SampleAppTest, ApplicationGoneIsReportedOnce) {
    SampleApp app(runtime_.path(), identifier_);
    ASSERT_TRUE(app.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    DisconnectRecorder disconnect;
    VtlSetApplicationDidDisconnectCallback(connection, DisconnectRecorder::Record, &disconnect);

    ResponseRecorder response;
    ASSERT_NE(sendClose(connection, &response), 0);
    ASSERT_TRUE(ExitsWith(app.process(), 0));
    EXPECT_EQ(disconnect.calls, 0);  // nothing has asked yet

    ResponseRecorder late;
    EXPECT_EQ(sendClose(connection, &late), 0);
    EXPECT_EQ(late.calls, 0);
    EXPECT_EQ(disconnect.calls, 1);
    EXPECT_EQ(sendClose(connection, &late), 0);
    EXPECT_EQ(late.calls, 0);
    EXPECT_EQ(disconnect.calls, 1);
    VtlDisconnectApplication(connection);
    EXPECT_EQ(disconnect.calls, 1);
}

// Disconnecting from an application that has already gone makes no callback.
TEST_F(SampleAppTest, NoCallbackFromDisconnectAfterTheApplicationLeft) {
    SampleApp app(runtime_.path(), identifier_);
    ASSERT_TRUE(app.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    DisconnectRecorder disconnect;
    VtlSetApplicationDidDisconnectCallback(connection, DisconnectRecorder::Record, &disconnect);
    app.process().kill(SIGKILL);
    ASSERT_TRUE(app.process().waitForExit(10s));
    VtlDisconnectApplication(connection);
    EXPECT_EQ(disconnect.calls, 0);
}

// A killed application leaves its socket behind: connecting to it fails at
// once, and a new application takes the identifier over.
TEST_F(SampleAppTest, StaleSocketIsReplaced) {
    {
        SampleApp first(runtime_.path(), identifier_);
        ASSERT_TRUE(first.ready());
        first.process().kill(SIGKILL);
        ASSERT_TRUE(first.process().waitForExit(10s));
    }
    ASSERT_TRUE(PathExists(socketPath()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VtlConnectApplication(identifier_.c_str(), "stopwell"), nullptr);
    EXPECT_EQ(errno, ECONNREFUSED);
    const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(EndedPromptly(elapsed)) << elapsed << " ms";  // refused, not waited out

    SampleApp second(runtime_.path(), identifier_);
    ASSERT_TRUE(second.ready());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    EXPECT_NE(sendClose(connection, &response), 0);
    VtlDisconnectApplication(connection);
}

// A live application keeps its identifier: a second one cannot register it.
TEST_F(SampleAppTest, LiveIdentifierCannotBeTaken) {
    SampleApp first(runtime_.path(), identifier_);
    ASSERT_TRUE(first.ready());
    SampleApp second(runtime_.path(), identifier_);
    EXPECT_FALSE(second.ready());
    EXPECT_TRUE(ExitsWith(second.process(), 1));
    EXPECT_NE(second.output().find("Address already in use"), std::string::npos);

    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    EXPECT_NE(sendClose(connection, &response), 0);
    VtlDisconnectApplication(connection);
    EXPECT_TRUE(ExitsWith(first.process(), 0));
}

TEST_F(SampleAppTest, BadUsageExitsWithStatus2) {
    const std::vector<std::vector<std::string>> usages = {
        {},
        {"--package"},
        {"--package", "x", "--status", "twelve"},
        {"--package", "x", "--status", "99999999999"},
        {"--package", "x", "--frobnicate"},
    };
    for (const auto& args : usages) {
        const support::ProgramResult result =
            support::RunProgram(SampleApp::Path(), args, 10s,
                                support::EnvironmentWith("XDG_RUNTIME_DIR", runtime_.path()));
        EXPECT_EQ(result.exitCode(), 2) << args.size() << " arguments";
        EXPECT_NE(result.err.find("usage: vantle-sample-app"), std::string::npos) << result.err;
    }
}

TEST_F(SampleAppTest, InvalidIdentifierIsNotRegistered) {
    SampleApp app(runtime_.path(), "../escape");
    EXPECT_FALSE(app.ready());
    EXPECT_TRUE(ExitsWith(app.process(), 1));
    EXPECT_FALSE(PathExists(runtime_.path() + "/escape"));
}

}  // namespace
