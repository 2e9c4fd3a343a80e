// The receiver's offers reach the running stream. Under a private X server, a
// session linked to the receiver peer: with the cursor overlay offered, the
// pointer on the virtual display stays out of the peer's picture and the
// peer gets the pointer's own picture; with scroll copies, deep colour and
// band packets offered and the configuration deciding two bands and deep
// colour, the tile packets the peer reads carry all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/PointerSource.hpp"
#include "platform/HomePaths.hpp"
#include "tests/peer/PeerTileFacts.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/session/XDesktopClient.hpp"
#include "tests/session/XvfbStreaming.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/TestSupport.hpp"
#include "tiles/TilePacketFormat.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

std::string allLines(const LogRecorder& log) {
    std::string all;
    for (const auto& line : log.lines()) all += line + "\n";
    return all;
}

// The first pixel where the peer's picture (8-bit or 10-bit words) differs
// from what was drawn; empty when none does.
std::string firstDifference(const peer::PeerPicture::Frame& frame, const std::vector<uint32_t>& drawn, Area a,
                            bool deep) {
    if (frame.width != a.width || frame.height != a.height)
        return "peer picture " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
    for (size_t i = 0; i < drawn.size(); ++i) {
        uint32_t seen = frame.pixels[i] & 0xFFFFFF;
        if (deep) {
            const uint32_t w = frame.pixels[i];
            seen = ((w >> 22) & 0xFF) << 16 | ((w >> 12) & 0xFF) << 8 | ((w >> 2) & 0xFF);
        }
        if (seen != drawn[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%zu,%zu): peer %06x, drawn %06x", i % a.width, i / a.width, seen,
                          drawn[i]);
            return text;
        }
    }
    return {};
}

// A picture whose rows all differ and that changes along each row, so that
// a scroll of it has one place to come from.
void paintTexture(Painter& painter, Area area, uint32_t seed) {
    std::vector<uint32_t> pixels(size_t(area.width) * area.height);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            pixels[size_t(y) * area.width + x] = ((uint32_t(y) * 2654435761u) ^ (uint32_t(x / 8) * 40503u) ^ seed) & 0xFFFFFF;
    painter.put(area, pixels);
}

class TileOffersE2E : public SessionLinkFixture {
protected:
    // Streams to a peer offering `profile` on a fresh desktop; false (with the
    // test skipped or failed) when it cannot.
    bool stream(const MonitorDisplayProfile& profile) {
        if (!hasProgram("xrandr")) {
            skip_ = "xrandr is not installed";
            return false;
        }
        desktop_.emplace(2560, 1440);
        if (!desktop_->available()) {
            skip_ = desktop_->missing();
            return false;
        }
        EXPECT_TRUE(desktop_->ready()) << desktop_->failure();
        desktop_->bindStreaming(host_);
        // The pointer's picture as the app reads it: XFixes on the same server.
        host_.neighbours.cursor.cursorImage = [source = makeX11PointerSource(desktop_->display())]()
            -> std::optional<SessionCursorImage> {
            auto image = source->cursorImage();
            if (!image) return std::nullopt;
            return SessionCursorImage{image->serial, image->width, image->height, image->hotX, image->hotY,
                                      std::move(image->argb)};
        };
        peer::ReceiverPeerConfig config;
        config.displayProfile = receiverProfileJson(profile, 1);
        if (!startPeer(std::move(config))) {
            skip_ = skipReason_.empty() ? "the peer cannot listen" : skipReason_;
            return false;
        }
        session_ = makeSession(PairingPolicy::optional);
        // Extend: the virtual display is a display of its own beside the screen, out of
        // the pointer's way (in Mirror it is the screen, the pointer in its picture).
        session_->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
        session_->connect();
        EXPECT_TRUE(pumpUntil([&] { return session_->link.statusState.kind == Case::captureActive; }, 20.0))
            << allLines(log_);
        area_ = virtualMonitorArea(desktop_->display());
        EXPECT_TRUE(area_);
        return session_->link.statusState.kind == Case::captureActive && area_;
    }

    // Paints with `draw`, then waits until the peer's picture shows exactly
    // what the X server holds; the difference left when it does not.
    std::string drawAndMatch(Painter& painter, const std::function<void()>& draw, bool deep) {
        draw();
        painter.sync();
        const std::vector<uint32_t> drawn = painter.read(*area_);
        std::string difference = "no picture";
        pumpUntil([&] {
            difference = firstDifference(peer_->picture().frame(), drawn, *area_, deep);
            return difference.empty();
        }, 15.0);
        return difference;
    }

    std::vector<peer::TilePacketFacts> tileFacts() const {
        std::vector<peer::TilePacketFacts> facts;
        for (const auto& packet : peer_->receivedPackets())
            if (packet.type == MonitorPacketType::tileFrame)
                if (auto read = peer::readTilePacketFacts(packet.payload)) facts.push_back(*read);
        return facts;
    }

    void TearDown() override {
        if (session_) {
            session_->stopByUser(false, {});
            pumpFor(0.5);
        }
        session_.reset();
        std::error_code ignored;
        std::filesystem::remove(HomePaths::applicationSupport() / "band-pipeline", ignored);
        SessionLinkFixture::TearDown();
    }

    void bandsDeepColourAndCopiesReachTheWire(int bands);

    LogRecorder log_;
    std::optional<XvfbDesktop> desktop_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::optional<Area> area_;
    std::string skip_;
};

TEST_F(TileOffersE2E, WithTheOverlayOfferedThePointerStaysOutOfThePictureAndItsImageArrives) {
    auto profile = receiverProfile("Studio · 5K");
    profile.cursorImage = true;
    if (!stream(profile)) {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        FAIL() << allLines(log_);
    }
    EXPECT_TRUE(log_.contains("[tiles] deep colour: off (receiver tileDeep 0)"));
    EXPECT_TRUE(log_.contains("[tiles] scroll copy: off (receiver tileCopy 0)"));
    Painter painter(desktop_->display());
    ASSERT_TRUE(painter.ok());
    const Area a = *area_;
    // The pointer rests on the virtual display, over a drawing, and near its left edge.
    for (const auto& [px, py] : {std::pair{a.x + 300, a.y + 200}, std::pair{a.x + 2, a.y + 700}}) {
        painter.movePointer(px, py);
        const std::string difference = drawAndMatch(painter, [&] {
            painter.fill(0xffffff, a);
            painter.fill(0x102030, Area{a.x + 250, a.y + 150, 200, 200});
        }, false);
        EXPECT_EQ(difference, "") << "pointer at " << px << "," << py;
    }
    std::optional<peer::CursorPicture> cursor;
    pumpUntil([&] {
        for (const auto& packet : peer_->receivedPackets())
            if (packet.type == MonitorPacketType::cursorImage) cursor = peer::readCursorPicture(packet.payload);
        return cursor.has_value();
    });
    ASSERT_TRUE(cursor) << "no readable cursor picture reached the peer";
    EXPECT_GT(cursor->width, 0);
    EXPECT_GT(cursor->height, 0);
    EXPECT_EQ(peer_->picture().refusedPackets(), 0u) << peer_->picture().lastRefusal().value_or("");
}

// Streams with the configuration deciding `bands` band packets and deep
// colour to a peer offering band packets, scroll copies and deep colour; the
// peer's picture follows a texture and a scroll of it, and the tile packets
// on the wire carry deep tiles, copies and frames cut into band packets.
void TileOffersE2E::bandsDeepColourAndCopiesReachTheWire(int bands) {
    auto profile = receiverProfile("Studio · 5K");
    profile.tileProtocol = 2;
    profile.tileCopy = 1;
    profile.tileDeep = 1;
    host_.neighbours.autoConfig.effectiveNumber = [bands](std::string_view knob) -> std::optional<double> {
        return knob == "tileBands" ? std::optional<double>(bands) : std::nullopt;
    };
    host_.neighbours.autoConfig.effectiveText = [](std::string_view knob) -> std::optional<std::string> {
        return knob == "deepColour" ? std::optional<std::string>("sdr") : std::nullopt;
    };
    // Band packets go out as they are made while the band-pipeline switch is on.
    std::filesystem::create_directories(HomePaths::applicationSupport());
    std::ofstream(HomePaths::applicationSupport() / "band-pipeline").put('\n');
    if (!stream(profile)) {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        FAIL() << allLines(log_);
    }
    EXPECT_TRUE(log_.contains("[tiles] deep colour: sdr (receiver tileDeep 1)"));
    EXPECT_TRUE(log_.contains("[tiles] scroll copy: on (receiver tileCopy 1)"));
    Painter painter(desktop_->display());
    ASSERT_TRUE(painter.ok());
    painter.parkPointer();
    const Area a = *area_;
    EXPECT_EQ(drawAndMatch(painter, [&] { paintTexture(painter, a, 0x5a5a5a); }, true), "");
    // A scroll: the picture moves up by 80 rows, the strip below is new.
    EXPECT_EQ(drawAndMatch(painter, [&] {
        painter.copy(Area{a.x, a.y + 80, a.width, a.height - 80}, a.x, a.y);
        painter.fill(0x406080, Area{a.x, a.y + a.height - 80, a.width, 80});
    }, true), "");
    EXPECT_EQ(peer_->picture().refusedPackets(), 0u) << peer_->picture().lastRefusal().value_or("");

    const auto facts = tileFacts();
    ASSERT_FALSE(facts.empty());
    int deepTiles = 0, plainTiles = 0, copies = 0, splitFrames = 0, mostPackets = 0;
    for (size_t i = 0; i < facts.size(); ++i) {
        deepTiles += facts[i].entries(TilePacket::kindExactDeepSDR);
        plainTiles += facts[i].entries(TilePacket::kindExact);
        copies += facts[i].entries(TilePacket::kindCopy);
    }
    // A frame cut into bands: packets of one sequence, all but the last
    // flagged that more follow.
    for (size_t i = 0; i < facts.size();) {
        size_t j = i;
        while (j < facts.size() && facts[j].moreBands && facts[j].sequence == facts[i].sequence) ++j;
        if (j > i && j < facts.size() && facts[j].sequence == facts[i].sequence) {
            ++splitFrames;
            mostPackets = std::max(mostPackets, int(j - i + 1));
        }
        i = j + 1;
    }
    EXPECT_GT(deepTiles, 0) << "exact tiles go out in deep colour";
    EXPECT_EQ(plainTiles, 0) << "no 8-bit exact tile in a deep picture";
    EXPECT_GT(copies, 0) << "the scroll went out as copies";
    EXPECT_GT(splitFrames, 0) << "frames go out in band packets";
    EXPECT_EQ(mostPackets, bands) << "a whole-picture frame goes out in " << bands << " band packets";
}

TEST_F(TileOffersE2E, DecidedBandsDeepColourAndTheReceiversScrollCopiesReachTheWire) {
    bandsDeepColourAndCopiesReachTheWire(2);
}

TEST_F(TileOffersE2E, FourDecidedBandsReachTheFirstPictureAndFollowTheDesktop) {
    bandsDeepColourAndCopiesReachTheWire(4);
}

}  // namespace
