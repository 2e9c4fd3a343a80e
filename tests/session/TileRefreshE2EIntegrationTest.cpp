// The receiver asks for a whole picture: under a private X server, a session
// streams the virtual display to the receiver peer; once the picture stands
// still (no damage, so nothing is sent), the peer's tile-refresh request
// brings a whole picture again, one that rebuilds the drawing on a receiver
// that kept nothing before it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/peer/PeerPicture.hpp"
#include "tests/peer/PeerTileRefresh.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/session/XDesktopClient.hpp"
#include "tests/session/XvfbStreaming.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"
#include "tiles/TilePacketFormat.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

class TileRefreshE2E : public SessionLinkFixture {
protected:
    size_t tilePackets() {
        size_t n = 0;
        for (const auto& packet : peer_->receivedPackets()) n += packet.type == MonitorPacketType::tileFrame;
        return n;
    }
    // The tile packets from the `from`th on, applied to a receiver that kept nothing.
    std::vector<MonitorPacket> tilePacketsFrom(size_t from) {
        std::vector<MonitorPacket> out;
        size_t n = 0;
        for (const auto& packet : peer_->receivedPackets())
            if (packet.type == MonitorPacketType::tileFrame && n++ >= from) out.push_back(packet);
        return out;
    }
    // Pumps until no tile packet arrived for `quiet` seconds (at most 10 s).
    void waitForQuiet(double quiet) {
        size_t seen = tilePackets();
        auto last = std::chrono::steady_clock::now();
        pumpUntil([&] {
            const size_t now = tilePackets();
            if (now != seen) {
                seen = now;
                last = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - last > std::chrono::duration<double>(quiet);
        }, 10.0);
    }
};

TEST_F(TileRefreshE2E, TheReceiversRefreshRequestBringsAWholePicture) {
    XvfbDesktop desktop(2560, 1440);
    if (!desktop.available()) GTEST_SKIP() << desktop.missing();
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    desktop.bindStreaming(host_);

    peer::ReceiverPeerConfig config;
    config.displayProfile = peer::standInDisplayProfile({"Studio · 5K", 2560, 1440, 1});
    ASSERT_TRUE(startPeer(std::move(config)));
    LogRecorder log;
    auto session = makeSession(PairingPolicy::optional);
    // Extend: the virtual display is a display of its own beside the screen, out of
    // the pointer's way (in Mirror it is the screen, the pointer in its picture).
    session->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::captureActive; }, 20.0));
    ASSERT_NE(session->capture.pipeline, nullptr) << "the capture start hands the session its pipeline";

    const auto area = virtualMonitorArea(desktop.display());
    ASSERT_TRUE(area);
    Painter painter(desktop.display());
    ASSERT_TRUE(painter.ok());
    painter.parkPointer();
    painter.fill(0x305070, *area);
    painter.fill(0xff8000, Area{area->x + 100, area->y + 50, 400, 300});
    painter.fill(0x00c0ff, Area{area->x + 2000, area->y + 1200, 500, 200});
    painter.sync();
    const std::vector<uint32_t> drawn = painter.read(*area);
    ASSERT_TRUE(pumpUntil([&] {
        const auto frame = peer_->picture().frame();
        if (frame.pixels.size() != drawn.size()) return false;
        for (size_t i = 0; i < drawn.size(); ++i)
            if ((frame.pixels[i] & 0xFFFFFF) != drawn[i]) return false;
        return true;
    }, 15.0)) << "the drawing reached the peer";
    waitForQuiet(0.5);

    struct Row {
        const char* what;
        std::optional<uint8_t> reason;
    };
    const Row rows[] = {{"no reason", std::nullopt}, {"a refused batch", uint8_t{1}}, {"a second request", uint8_t{2}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = tilePackets();
        ASSERT_TRUE(peer::sendTileRefresh(*peer_, row.reason));
        // A receiver that kept nothing rebuilds the whole drawing from what follows the request.
        std::string difference = "no picture";
        pumpUntil([&] {
            const auto packets = tilePacketsFrom(before);
            if (packets.empty()) return false;
            peer::PeerPicture rebuilt;
            for (const auto& packet : packets) rebuilt.apply(packet.payload);
            const auto frame = rebuilt.frame();
            difference = frame.pixels.size() == drawn.size() ? "" : "size";
            for (size_t i = 0; difference.empty() && i < drawn.size(); ++i)
                if ((frame.pixels[i] & 0xFFFFFF) != drawn[i]) difference = "pixel " + std::to_string(i);
            return difference.empty();
        }, 10.0);
        EXPECT_EQ(difference, "");
        const auto packets = tilePacketsFrom(before);
        ASSERT_FALSE(packets.empty());
        const auto header = TilePacket::readHeader(packets.front().payload.data());
        EXPECT_NE(header.flags & TilePacket::flagFullRefresh, 0) << "the refresh is marked as one";
        EXPECT_EQ(peer_->picture().refusedPackets(), 0u) << peer_->picture().lastRefusal().value_or("");
        waitForQuiet(0.3);
    }
    EXPECT_EQ(log.count("Tarnwick: capture watchdog tripped"), 0u);
    session->stopByUser(false, {});
    pumpFor(0.5);
}

}  // namespace
