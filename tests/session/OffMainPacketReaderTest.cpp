// The off-main reader's receives: it keeps exactly one receive pending while
// the stream goes on, hands out each whole packet once, keeps a partial one
// for the next bytes, and a bad length ends the reading with one failure.
#include <gtest/gtest.h>

#include "pairing/SecureSession.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/OffMainPacketReader.hpp"
#include "tests/session/RecordingConnection.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using K = MonitorPacketType;

struct ReaderHarness {
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
    std::vector<Bytes> packets;  // the payloads handed out
    int failures = 0;
    int ends = 0;
    std::shared_ptr<OffMainPacketReader> reader;

    ReaderHarness() {
        OffMainPacketReader::Hooks hooks;
        hooks.packet = [this](K, const Bytes& payload) { packets.push_back(payload); };
        hooks.failed = [this](std::exception_ptr) { ++failures; };
        hooks.ended = [this](const std::optional<ConnectionError>&) { ++ends; };
        reader = std::make_shared<OffMainPacketReader>(connection, SecureSession::make(false), false, std::move(hooks));
        reader->receiveNext();
    }
    // Completes the latest receive with `bytes`.
    void deliver(const Bytes& bytes, bool complete = false) {
        auto completion = connection->receives.back();
        completion(bytes, std::nullopt, complete, std::nullopt);
    }
};

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes condition(uint8_t n) { return makeMonitorPacket(K::receiverCondition, Bytes{1, n}); }

TEST(OffMainPacketReader, TwoWholePacketsAndHalfAThirdHandOutTwoAndKeepOneReceivePending) {
    ReaderHarness h;
    ASSERT_EQ(h.connection->receives.size(), 1u);
    const Bytes third = condition(3);
    const Bytes half(third.begin(), third.begin() + long(third.size() / 2));
    h.deliver(joined({condition(1), condition(2), half}));
    EXPECT_EQ(h.packets, (std::vector<Bytes>{Bytes{1, 1}, Bytes{1, 2}}));
    EXPECT_EQ(h.connection->receives.size(), 2u) << "exactly one new receive is pending";

    h.deliver(Bytes(third.begin() + long(half.size()), third.end()));
    EXPECT_EQ(h.packets.size(), 3u);
    EXPECT_EQ(h.packets.back(), (Bytes{1, 3}));
    EXPECT_EQ(h.connection->receives.size(), 3u);

    h.deliver({}, true);
    EXPECT_EQ(h.ends, 1);
    EXPECT_EQ(h.connection->receives.size(), 3u) << "nothing is read after the end";
    EXPECT_EQ(h.failures, 0);
}

TEST(OffMainPacketReader, ABadLengthMidBufferFailsOnceAndStopsReading) {
    Bytes tooLong;
    appendBigEndianUInt32(tooLong, kMonitorPacketMaxLength + 1);
    tooLong.push_back(monitorPacketCode(K::frame));
    const Bytes zero{0, 0, 0, 0, monitorPacketCode(K::heartbeat)};
    for (const Bytes& bad : {tooLong, zero}) {
        ReaderHarness h;
        h.deliver(joined({condition(1), bad, condition(2)}));
        EXPECT_EQ(h.packets, (std::vector<Bytes>{Bytes{1, 1}})) << "the packet before the bad length is handed out";
        EXPECT_EQ(h.failures, 1);
        EXPECT_EQ(h.connection->receives.size(), 1u) << "no receive after the failure";
        // A completion that still arrives (a late one) reads nothing and fails nothing more.
        h.deliver(condition(4));
        EXPECT_EQ(h.packets.size(), 1u);
        EXPECT_EQ(h.failures, 1);
        EXPECT_EQ(h.ends, 0);
    }
}

}  // namespace
