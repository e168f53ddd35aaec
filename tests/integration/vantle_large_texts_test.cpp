// Megabytes over the shipped library, with its real deadline: moving them through the socket
// takes longer than the tests of the deadlines give an exchange.
#include <gtest/gtest.h>

#include <string>

#include "support/bridge/vantle_support.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

// Texts of megabytes cross whole; a request over the frame bound is not sent
// and leaves the connection usable.
TEST(ShippedDeadline, LargeTexts) {
    const RuntimeDir runtime;
    const std::string identifier = UniqueName(24, "app-");
    const std::string bigReply(12u * 1024 * 1024, 'r');
    ServiceThread service(identifier, [&](VtlExchange* exchange, const VtlRequest&) {
        VtlRespond(exchange, 200, bigReply.c_str());
    });
    ASSERT_TRUE(service.registered());
    VtlConnection* connection = VtlConnectApplication(identifier.c_str(), "client");
    ASSERT_NE(connection, nullptr);

    const std::string bigParams(6u * 1024 * 1024, 'p');
    ResponseRecorder response;
    EXPECT_NE(VtlBridgeCross(connection, "t", "/p", bigParams.c_str(), "null",
                             ResponseRecorder::Record, &response),
              0);
    EXPECT_TRUE(response.reply == bigReply) << response.reply.size() << " bytes";
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(service.requests()[0].params == bigParams);

    const std::string tooBig(16u * 1024 * 1024, 'x');
    ResponseRecorder refused;
    EXPECT_EQ(VtlBridgeCross(connection, "t", "/p", tooBig.c_str(), "null",
                             ResponseRecorder::Record, &refused),
              0);
    EXPECT_EQ(refused.calls, 0);
    EXPECT_EQ(service.requests().size(), 1u);

    EXPECT_NE(
        VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record, &response),
        0);
    EXPECT_EQ(service.requests().size(), 2u);
    VtlDisconnectApplication(connection);
}

}  // namespace
