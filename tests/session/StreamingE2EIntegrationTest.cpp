// The picture reaches the receiver: under a private X server, a session linked
// to the receiver peer over bridge0 makes the virtual display, captures it and
// streams lossless tiles; what an X client draws on the virtual display's area
// is what the peer's picture shows, pixel for pixel. A 5K receiver's picture
// holds every small change, in Extend and in Mirror (the screen scaled to it).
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

class StreamingE2E : public SessionLinkFixture {
protected:
    // The X screen's own output at 2560 × 1440, with room for the virtual
    // display beside it, and real displays and capture, not a test copy's
    // stand-ins; skips where the machine lacks them.
    void streamOnADesktop() {
        if (!hasProgram("xrandr")) GTEST_SKIP() << "xrandr is not installed";
        desktop_ = std::make_unique<XvfbDesktop>(2560, 1440);
        if (!desktop_->available()) GTEST_SKIP() << desktop_->missing();
        ASSERT_TRUE(desktop_->ready()) << desktop_->failure();
        desktop_->bindStreaming(host_);
    }
    void TearDown() override {
        SessionLinkFixture::TearDown();
        desktop_.reset();
    }
    std::unique_ptr<XvfbDesktop> desktop_;

    // A receiver of 5120 × 2880 in one display mode, the X screen at
    // 2560 × 1440: Extend streams a virtual display of the receiver's size
    // (`scale` 1), Mirror the screen scaled to it (`scale` 2: each pixel of
    // the screen two by two). Small squares drawn across the display (at its
    // corners and edges among them), each crossed by a line each way, and a
    // change of the whole of it each reach the peer's picture where the mode
    // puts them, pixel for pixel, with nothing around them changed.
    void smallChangesReachAFiveKPicture(DisplayCaptureSource source, int scale) {
        streamOnADesktop();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string& display = desktop_->display();
        constexpr int kWidth = 5120, kHeight = 2880;
        peer::ReceiverPeerConfig config;
        config.displayProfile = receiverProfileJson(receiverProfile("Studio · 5K", kWidth, kHeight), 1);
        ASSERT_TRUE(startPeer(std::move(config)));
        LogRecorder log;
        auto session = makeSession(PairingPolicy::optional);
        session->capture.captureSource.set(source);
        session->capture.capturePreset.set(DisplayCapturePreset::native5k);
        session->connect();
        ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == Case::captureActive; }, 30.0))
            << "status " << static_cast<int>(session->link.statusState.kind);
        const auto area = virtualMonitorArea(display);
        ASSERT_TRUE(area) << runCommand("DISPLAY=" + display + " xrandr --listmonitors");
        ASSERT_EQ(area->width * scale, kWidth) << runCommand("DISPLAY=" + display + " xrandr --listmonitors");
        ASSERT_EQ(area->height * scale, kHeight);

        Painter painter(display);
        ASSERT_TRUE(painter.ok());
        painter.parkPointer();  // at 100,100 of the screen: in Mirror's picture, away from the squares
        constexpr uint32_t kBackground = 0x203040;
        painter.fill(kBackground, *area);
        painter.sync();
        const auto at = [&](int x, int y) { return peer_->picture().pixel(x, y); };
        const auto is = [](std::optional<uint32_t> pixel, uint32_t rgb) { return pixel && (*pixel & 0xFFFFFF) == rgb; };
        ASSERT_TRUE(pumpUntil([&] { return is(at(0, 0), kBackground) && is(at(kWidth - 1, kHeight - 1), kBackground); },
                              30.0))
            << "the background never reached the peer";

        // What the screen holds in and around a square (display coordinates,
        // one pixel more each way within the display), and whether the
        // picture shows each of those pixels `scale` by `scale` where the
        // mode puts it.
        const auto around = [&](const Area& square) {
            const int x0 = std::max(square.x - 1, 0), y0 = std::max(square.y - 1, 0);
            const int x1 = std::min(square.x + square.width + 1, area->width);
            const int y1 = std::min(square.y + square.height + 1, area->height);
            return Area{x0, y0, x1 - x0, y1 - y0};
        };
        const auto shows = [&](const Area& region, const std::vector<uint32_t>& drawn, std::string& wrong) {
            for (int y = region.y * scale; y < (region.y + region.height) * scale; ++y)
                for (int x = region.x * scale; x < (region.x + region.width) * scale; ++x) {
                    const uint32_t want = drawn[size_t(y / scale - region.y) * region.width + size_t(x / scale - region.x)];
                    if (const auto pixel = at(x, y); !is(pixel, want)) {
                        char text[96];
                        std::snprintf(text, sizeof text, "pixel (%d,%d): peer %06x, drawn %06x", x, y,
                                      pixel.value_or(0) & 0xFFFFFF, want);
                        wrong = text;
                        return false;
                    }
                }
            return true;
        };
        const int w = area->width, h = area->height;
        const std::vector<Area> squares = {{0, 0, 64, 64},          {w - 64, h - 64, 64, 64}, {w - 64, 0, 64, 64},
                                           {0, h - 64, 64, 64},     {1237, 333, 64, 64},      {397, 1211 / scale, 63, 37},
                                           {w / 2 - 1, h / 2, 1, 1}};
        for (size_t i = 0; i < squares.size(); ++i) {
            const Area& square = squares[i];
            const uint32_t rgb = 0x400000u + uint32_t(i + 1) * 0x0a0b17u;
            const auto absolute = [&](const Area& r) { return Area{area->x + r.x, area->y + r.y, r.width, r.height}; };
            painter.fill(rgb, absolute(square));
            // A line across it and one down it, in a colour of their own: its rows and columns differ.
            painter.fill(rgb ^ 0x808080u, absolute(Area{square.x, square.y + square.height / 2, square.width, 1}));
            painter.fill(rgb ^ 0x808080u, absolute(Area{square.x + square.width / 3, square.y, 1, square.height}));
            painter.sync();
            const Area region = around(square);
            const std::vector<uint32_t> drawn = painter.read(absolute(region));
            ASSERT_EQ(drawn.size(), size_t(region.width) * size_t(region.height));
            std::string wrong = "no picture";
            EXPECT_TRUE(pumpUntil([&] { return shows(region, drawn, wrong); }, 15.0))
                << "square " << i << " at " << square.x << "," << square.y << ": " << wrong;
        }
        constexpr uint32_t kWhole = 0x5a7d1c;
        painter.fill(kWhole, *area);
        painter.sync();
        EXPECT_TRUE(pumpUntil([&] {
            return is(at(0, 0), kWhole) && is(at(kWidth - 1, 0), kWhole) && is(at(0, kHeight - 1), kWhole) &&
                   is(at(kWidth - 1, kHeight - 1), kWhole) && is(at(kWidth / 2, kHeight / 2), kWhole);
        }, 15.0)) << "the change of the whole display did not reach the peer";
        EXPECT_EQ(peer_->picture().refusedPackets(), 0u) << peer_->picture().lastRefusal().value_or("");
        session->stopByUser(false, {});
        pumpFor(0.5);
    }
};

TEST_F(StreamingE2E, APictureDrawnOnTheVirtualDisplayArrivesPixelForPixel) {
    streamOnADesktop();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string& display = desktop_->display();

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

TEST_F(StreamingE2E, AtFiveKInExtendEverySmallChangeReachesThePicture) {
    smallChangesReachAFiveKPicture(DisplayCaptureSource::extendedDesktop, 1);
}

TEST_F(StreamingE2E, AtFiveKInMirrorEverySmallChangeOfTheScreenReachesThePictureScaled) {
    smallChangesReachAFiveKPicture(DisplayCaptureSource::desktopMirror, 2);
}

}  // namespace
