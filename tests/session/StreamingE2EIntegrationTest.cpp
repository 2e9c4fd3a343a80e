// The picture reaches the receiver: under a private X server, a session linked
// to the receiver peer over bridge0 makes the virtual display, captures it and
// streams lossless tiles; what an X client draws on the virtual display's area
// is what the peer's picture shows, pixel for pixel.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/SessionMessages.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/session/XDesktopClient.hpp"
#include "tests/session/XvfbStreaming.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/TestSupport.hpp"
#include "tiles/TileTunables.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

std::string firstDifference(const peer::PeerPicture::Frame& frame, const std::vector<uint32_t>& expected, Area a) {
    if (frame.width != a.width || frame.height != a.height)
        return "peer picture " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
    for (size_t i = 0; i < expected.size(); ++i)
        if ((frame.pixels[i] & 0xFFFFFF) != expected[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%zu,%zu): peer %06x, drawn %06x", i % a.width, i / a.width,
                          frame.pixels[i] & 0xFFFFFF, expected[i]);
            return text;
        }
    return {};
}

// A receiver offering tiles whose display is 2560 × 1440 pixels.
Bytes streamingProfile() {
    return receiverProfileJson(receiverProfile("Studio · 5K"), 1);
}

class StreamingE2E : public SessionLinkFixture {};

TEST_F(StreamingE2E, APictureDrawnOnTheVirtualDisplayArrivesPixelForPixel) {
    if (!hasProgram("xrandr")) GTEST_SKIP() << "xrandr is not installed";
    // The X screen's own output at 2560 × 1440, with room for the virtual display beside it.
    XvfbDesktop desktop(2560, 1440);
    if (!desktop.available()) GTEST_SKIP() << desktop.missing();
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    // Real displays and capture, not a test copy's stand-ins.
    desktop.bindStreaming(host_);
    const std::string& display = desktop.display();

    peer::ReceiverPeerConfig config;
    config.displayProfile = streamingProfile();
    ASSERT_TRUE(startPeer(std::move(config)));
    LogRecorder log;
    auto session = makeSession(PairingPolicy::optional);
    // Extend: the virtual display is a display of its own beside the screen, out of
    // the pointer's way (in Mirror it is the screen, the pointer in its picture).
    session->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
    std::vector<Case> kinds;
    auto subscription = session->link.statusText.subscribe(
        [&](const std::string&) { kinds.push_back(session->link.statusState.kind); });
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::captureActive; }, 20.0))
        << "status " << static_cast<int>(session->link.statusState.kind) << "\n" << [&] {
               std::string all;
               for (const auto& line : log.lines()) all += line + "\n";
               return all;
           }();

    const std::vector<Case> walk = {Case::creatingVirtualDisplay, Case::startingCapture,
                                    Case::captureStartedWaitingFirstFrame, Case::captureActive};
    auto from = kinds.begin();
    for (Case step : walk) {
        from = std::find(from, kinds.end(), step);
        ASSERT_NE(from, kinds.end()) << "missing status " << static_cast<int>(step);
    }
    EXPECT_TRUE(log.contains("capture: pipeline started preset=standard1440p source=extendedDesktop codec=Lossless tiles"));

    const auto area = virtualMonitorArea(display);
    ASSERT_TRUE(area) << runCommand("DISPLAY=" + display + " xrandr --listmonitors");
    // The receiver's own name for its display names the display texts and the
    // first picture's acknowledgement; the monitor is named from the profile's
    // computer name (none here) and the size.
    const uint32_t displayID = session->host().neighbours.streaming.virtualDisplayID();
    EXPECT_EQ(session->link.virtualDisplayText.get(), "Studio · 5K (display " + std::to_string(displayID) + ")");
    EXPECT_EQ(virtualMonitor(display).value_or(ListedMonitor{}).name, "iMac · 1440p");
    std::optional<MonitorCreateSessionAck> ack;
    pumpUntil([&] {
        for (const auto& packet : peer_->receivedPackets())
            if (packet.type == MonitorPacketType::createSessionAck) ack = MonitorCreateSessionAck::fromJson(packet.payload);
        return ack.has_value();
    });
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->displayName, "Studio · 5K");
    EXPECT_EQ(ack->displayID, displayID);

    Painter painter(display);
    ASSERT_TRUE(painter.ok());
    painter.parkPointer();

    struct Drawing {
        uint32_t background;
        std::vector<std::pair<uint32_t, Area>> rectangles;
    };
    const std::vector<Drawing> drawings = {
        {0x203040, {{0xff0000, {10, 10, 300, 200}}, {0x00ff00, {1200, 700, 64, 64}}, {0x0000ff, {2500, 1400, 60, 40}}}},
        {0x203040, {{0xffff00, {0, 0, 2560, 16}}, {0x123456, {640, 360, 1280, 720}}, {0xfefefe, {2559, 1439, 1, 1}}}},
    };
    for (size_t d = 0; d < drawings.size(); ++d) {
        painter.fill(drawings[d].background, *area);
        for (const auto& [rgb, r] : drawings[d].rectangles)
            painter.fill(rgb, Area{area->x + r.x, area->y + r.y, r.width, r.height});
        painter.sync();
        const std::vector<uint32_t> expected = painter.read(*area);
        ASSERT_EQ(expected.size(), static_cast<size_t>(area->width) * area->height);
        std::string difference = "no picture";
        pumpUntil([&] {
            difference = firstDifference(peer_->picture().frame(), expected, *area);
            return difference.empty();
        }, 15.0);
        EXPECT_EQ(difference, "") << "drawing " << d;
        EXPECT_EQ(peer_->picture().refusedPackets(), 0u) << peer_->picture().lastRefusal().value_or("");
    }
    // A capture tuning reconfigures the running X11 capture in place (the
    // 0.5 s tuning timer runs on the main queue's manual clock).
    session->host().standardDefaults->set(TunableKeys::captureMaxFPS, int64_t{30});
    advance(0.5);
    EXPECT_EQ(log.count("Tarnwick: capture tuning max fps 30, queue depth "), 1u);
    EXPECT_TRUE(log.contains(", frame phase -1, deadline 0: applied"));
    session->stopByUser(false, {});
    pumpFor(0.5);
}

}  // namespace
