#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "links/ClockProbe.hpp"
#include "platform/Clock.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/links/LinkTestSupport.hpp"

namespace tarnwick {
namespace {

using testing::pumpUntil;

// The echo answers 3 ms ahead. Probe and echo share a machine that runs other
// sanitizer-built tests at the same time, so the estimate may be off by a fraction
// of a millisecond; a wrongly taken reply (such as the one 20 ms off below) moves it
// by 10 ms.
constexpr double kOffsetToleranceMs = 1.25;

class ClockProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        namespaces = testing::NetworkNamespaces::make("bridge0", whyNot);
        if (!namespaces) GTEST_SKIP() << whyNot;
        queue = std::make_shared<PumpedQueue>("app.tarnwick.test.clockecho", false);
    }

    std::shared_ptr<ClockProbe> probe(std::optional<ClockProbe::DatagramSealing> sealing = std::nullopt, uint32_t firstSequence = 0,
                                      bool slew = false) {
        ClockProbe::Options options;
        options.queue = queue;
        options.firstSequence = firstSequence;
        options.slewEnabled = slew;
        return std::make_shared<ClockProbe>(testing::NetworkNamespaces::kPeerIP, testing::NetworkNamespaces::kLocalIP, sealing, options);
    }

    bool waitForReport(ClockProbe& p, double seconds) {
        return pumpUntil(*queue, [&] { return p.currentReport(uptimeNanoseconds()).has_value(); }, seconds);
    }

    std::unique_ptr<testing::NetworkNamespaces> namespaces;
    std::shared_ptr<PumpedQueue> queue;
};

TEST_F(ClockProbeTest, PublishesAUsableOffsetAfterFiveReplies) {
    testing::ClockEcho echo(*namespaces, 3'000'000);
    ASSERT_TRUE(echo.waitUntilListening(5));
    ASSERT_TRUE(namespaces->enterLocal());
    auto p = probe(std::nullopt, 0, true);
    p->start();
    ASSERT_TRUE(waitForReport(*p, 6));
    auto report = p->currentReport(uptimeNanoseconds());
    // The corrected 60 Hz interval moves by at most 1/1000 of it per reply.
    auto interval = p->slewInterval(uptimeNanoseconds());
    ASSERT_TRUE(interval);
    EXPECT_NEAR(*interval, 16.666666666666668, 0.01666666666666667 + 1e-12);
    ASSERT_TRUE(report);
    EXPECT_NEAR(report->offsetMs, 3.0, kOffsetToleranceMs);
    EXPECT_GE(report->samples, 5);
    EXPECT_TRUE(report->driftPpm.has_value());
    EXPECT_GE(echo.requests().size(), 5u);
    for (const auto& r : echo.wire()) {
        ASSERT_EQ(r.size(), ClockProbe::kRequestSize);
        EXPECT_EQ(stringOf(ByteView(r).first(4)), "TKT1");
    }
    p->stop();
    pumpUntil(*queue, [&] { return !p->currentReport(uptimeNanoseconds()); }, 2);
    EXPECT_FALSE(p->currentReport(uptimeNanoseconds())) << "a halted probe publishes nothing";
    p->stop();  // harmless
    queue->runUntilIdle();
}

// Stand-ins for the secure session's datagram records: "TKE1" and the bytes
// turned around, so that a probe that forgot to seal or open fails.
Bytes sealed(ByteView plain) {
    Bytes out(4 + plain.size());
    std::memcpy(out.data(), "TKE1", 4);
    std::reverse_copy(plain.begin(), plain.end(), out.begin() + 4);
    return out;
}
std::optional<Bytes> opened(ByteView record) {
    if (record.size() < 4 || std::memcmp(record.data(), "TKE1", 4) != 0) return std::nullopt;
    return Bytes(record.rbegin(), record.rend() - 4);
}

TEST_F(ClockProbeTest, EncryptedDatagramsTravelAsRecords) {
    testing::ClockEcho echo(*namespaces, 3'000'000, {}, [](const Bytes& b) { return opened(b); },
                            [](const Bytes& b) { return std::optional<Bytes>(sealed(b)); });
    ASSERT_TRUE(echo.waitUntilListening(5));
    ASSERT_TRUE(namespaces->enterLocal());
    ClockProbe::DatagramSealing sealing{[](ByteView d) { return sealed(d); },
                                        [](ByteView r) {
                                            auto o = opened(r);
                                            if (!o) throw std::runtime_error("not a record");
                                            return *o;
                                        }};
    auto p = probe(sealing);
    p->start();
    ASSERT_TRUE(waitForReport(*p, 6));
    EXPECT_NEAR(p->currentReport(uptimeNanoseconds())->offsetMs, 3.0, kOffsetToleranceMs);
    for (const auto& r : echo.wire()) EXPECT_EQ(stringOf(ByteView(r).first(4)), "TKE1");
    for (const auto& r : echo.requests()) EXPECT_EQ(stringOf(ByteView(r).first(4)), "TKT1");
    p->stop();
    queue->runUntilIdle();
}

TEST_F(ClockProbeTest, DropsShortLongAndMismatchedReplies) {
    // Every request gets, before its true reply, a copy whose t1 is 20 ms off
    // (taken, it would spend the request and move the offset by 10 ms, far
    // beyond what a loaded machine's scheduling adds), a 31- and a 33-byte
    // reply, and one with the request's tag.
    auto shape = [](const Bytes& reply, const Bytes&) {
        Bytes mismatched = reply;
        uint64_t t1 = readBigEndianUInt64(reply, 8) - 20'000'000;
        Bytes t1Bytes;
        appendBigEndianUInt64(t1Bytes, t1);
        std::copy(t1Bytes.begin(), t1Bytes.end(), mismatched.begin() + 8);
        Bytes shortOne(reply.begin(), reply.end() - 1);
        Bytes longOne = reply;
        longOne.push_back(0);
        Bytes wrongTag = reply;
        std::memcpy(wrongTag.data(), "TKT1", 4);
        return std::vector<Bytes>{mismatched, shortOne, longOne, wrongTag, reply};
    };
    testing::ClockEcho echo(*namespaces, 3'000'000, shape);
    ASSERT_TRUE(echo.waitUntilListening(5));
    ASSERT_TRUE(namespaces->enterLocal());
    auto p = probe();
    p->start();
    ASSERT_TRUE(waitForReport(*p, 6));
    EXPECT_NEAR(p->currentReport(uptimeNanoseconds())->offsetMs, 3.0, 2 * kOffsetToleranceMs);
    p->stop();
    queue->runUntilIdle();
}

TEST_F(ClockProbeTest, SequenceWrapsAfterTheLargestNumber) {
    testing::ClockEcho echo(*namespaces, 0);
    ASSERT_TRUE(echo.waitUntilListening(5));
    ASSERT_TRUE(namespaces->enterLocal());
    auto p = probe(std::nullopt, 4294967294u);
    p->start();
    ASSERT_TRUE(pumpUntil(*queue, [&] { return echo.requests().size() >= 4; }, 5));
    std::vector<uint32_t> sequences;
    for (const auto& r : echo.requests()) sequences.push_back(readBigEndianUInt32(r, 4));
    sequences.resize(4);
    EXPECT_EQ(sequences, (std::vector<uint32_t>{4294967294u, 4294967295u, 0u, 1u}));
    p->stop();
    queue->runUntilIdle();
}

}  // namespace
}  // namespace tarnwick
