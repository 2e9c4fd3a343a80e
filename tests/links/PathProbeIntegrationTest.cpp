/*
 * Runs the connection probe over real TCP between network namespaces. The fixture starts a sink on
 * port 54321, waits for it, then enters the local side, from where the tests measure. One test
 * reads back the bytes the sink got; the other provokes a refusal and a timeout. Where the
 * namespaces cannot be made, the tests are skipped.
 */
#include <gtest/gtest.h>

#include "links/PathProbe.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/links/LinkTestSupport.hpp"

namespace tarnwick {
namespace {

class PathProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        namespaces = testing::NetworkNamespaces::make("bridge0", whyNot);
        if (!namespaces) GTEST_SKIP() << whyNot;
        sink = std::make_unique<testing::TcpSink>(*namespaces, 54321);
        // A probe sent before the sink listens would be refused, so this wait comes first.
        ASSERT_TRUE(sink->waitUntilListening(5));
        ASSERT_TRUE(namespaces->enterLocal());
    }
    void TearDown() override {
        // The sink was built on the namespaces, so it goes before them. After a skip both are null
        // and resetting does nothing.
        sink.reset();
        namespaces.reset();
    }

    ConnectionCandidate candidate{"bridge0", testing::NetworkNamespaces::kLocalIP, testing::NetworkNamespaces::kPeerIP,
                                  ConnectionPathKind::thunderbolt};
    std::unique_ptr<testing::NetworkNamespaces> namespaces;
    std::unique_ptr<testing::TcpSink> sink;
};

TEST_F(PathProbeTest, MeasuresTheSinkWithFramedFiller) {
    auto m = ConnectionDiagnostics::measure(candidate, 54321, 600000, 3.0);
    EXPECT_EQ(m.candidate, candidate);
    EXPECT_GT(m.connectLatencyMilliseconds, 0);
    EXPECT_LT(m.connectLatencyMilliseconds, 3000);
    EXPECT_GT(m.throughputGbps, 0);
    // The payload plus 15 bytes of framing: three packets at 5 bytes each.
    ASSERT_TRUE(sink->waitForCount(600000 + 15, 5));
    Bytes stream = sink->received();
    std::vector<size_t> payloads;
    while (auto packet = nextMonitorPacket(stream, true)) {
        EXPECT_EQ(packet->type, MonitorPacketType::testData);
        EXPECT_EQ(std::count(packet->payload.begin(), packet->payload.end(), 0xA5), static_cast<std::ptrdiff_t>(packet->payload.size()));
        payloads.push_back(packet->payload.size());
    }
    EXPECT_TRUE(stream.empty());
    // Full packets carry 262144 bytes and the last one the rest: 600000 - 2 * 262144 = 75712.
    EXPECT_EQ(payloads, (std::vector<size_t>{262144, 262144, 75712}));

    // With nothing to send the probe still connects, and the rate is a plain 0.
    auto empty = ConnectionDiagnostics::measure(candidate, 54321, 0, 3.0);
    EXPECT_EQ(empty.throughputGbps, 0);
}

TEST_F(PathProbeTest, RefusedAndDroppedPaths) {
    try {
        ConnectionDiagnostics::measure(candidate, 54322, 1000, 3.0);
        FAIL() << "nobody listens on 54322";
    } catch (const ConnectionProbeError& e) {
        EXPECT_EQ(e.code(), ConnectionProbeErrorCode::socketFailure);
        EXPECT_EQ(std::string(e.what()).rfind("connect: ", 0), 0u) << e.what();
    }
    // Frames for the receiver now go to a hardware address nobody has.
    ASSERT_TRUE(namespaces->ipInLocal(std::string("neigh replace ") + testing::NetworkNamespaces::kPeerIP +
                                      " lladdr 02:00:00:00:00:01 dev bridge0 nud permanent"));
    try {
        // A permanent neighbour entry is not resolved again, so connecting gets neither an answer
        // nor a refusal and the 0.5 second limit decides.
        ConnectionDiagnostics::measure(candidate, 54321, 1000, 0.5);
        FAIL() << "the path drops everything";
    } catch (const ConnectionProbeError& e) {
        EXPECT_EQ(e.code(), ConnectionProbeErrorCode::timeout);
        EXPECT_STREQ(e.what(), "Connection-path probe timed out");
    }
}

}  // namespace
}  // namespace tarnwick
