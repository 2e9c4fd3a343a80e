// The `tarnwick` program predicts the scrolls of this desktop: the app on a
// private Xorg (dummy driver: the pointer can enter the virtual display)
// streams in Extend to the receiver peer with scroll prediction switched on.
// A page of text on the streamed display scrolls 20 rows at each wheel click
// made with XTest, two refreshes in a row and then one still; the app's
// scroll source writes the clicks into the scroll records, so the refresh
// that gets no frame receives a predicted copy, and within a second of the
// last step the peer's picture equals the display.
//
// The picture is the capture preset's size whatever the display's (Part
// 9.103: 2560 x 1440 for the 1440p presets, a display of another size scaled
// to fit), so the virtual display here is of that size and the picture is
// the display pixel for pixel.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XorgDummyServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kLocalScreenWidth = 1920;  // the virtual display stands right of this computer's screen
constexpr int kWidth = 2560;        // the virtual display, and the picture
constexpr int kHeight = 1440;
// The scrolling page, at the display's top left corner. Small, so that each
// frame is soon on the wire: in this rig the capture reads pictures through
// the X connection (the server, run as another user, cannot attach the app's
// shared memory), about 10 ms a megabyte in a sanitizer build. 10 x 5 tiles
// of 64 pixels: more than the 32 changed tiles a copy search needs.
constexpr int kPageWidth = 640;
constexpr int kPageHeight = 320;
constexpr int kStep = 20;        // rows a wheel click scrolls
constexpr int kPeriod = 1200;    // the page repeats after this many rows
// The virtual display refreshes at 30 Hz ("TK_VD_HZ"; the preset then
// captures 30 frames a second, one each refresh). A predicted copy is checked
// for only when the frame before it went out before the next refresh less the
// copy-ahead lead; from capture to wire a frame takes about 15 to
// 20 ms in a sanitizer build, 35 and more when the machine is loaded, so at
// 60 Hz few checks would be armed at all.
constexpr int kRefreshHz = 30;
constexpr auto kRefresh = std::chrono::microseconds(1'000'000 / kRefreshHz);
constexpr int kRefreshes = 3 * kRefreshHz;  // three seconds
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kWhite = kOpaque | 0xFFFFFFu;

// A page of text: lines of dark words of varied length on white, 16 rows a
// line, repeating every kPeriod rows. Each word is drawn in glyph strokes
// that differ from row to row, as letters do: a row of one colour band
// repeated down a whole line would match more than 8 rows of the last
// picture, and the encoder's shift vote takes no such sample.
// Opaque 0xAARRGGBB pixels, as the capture delivers them.
std::vector<uint32_t> page(int rows) {
    std::vector<uint32_t> pixels(size_t(kPageWidth) * size_t(rows), kWhite);
    for (int y = 0; y < rows; ++y) {
        const int line = (y % kPeriod) / 16, inLine = y % 16;
        if (inLine < 3 || inLine > 12) continue;
        uint32_t seed = uint32_t(line) * 2654435761u + 12345u;
        for (int x = 8; x < kPageWidth - 8;) {
            seed = seed * 1103515245u + 12345u;
            const int word = 12 + int((seed >> 16) % 60);
            const uint32_t ink = kOpaque | (0x101010u + ((seed >> 8) & 0x3F) * 0x010101u);
            for (int k = x; k < std::min(x + word, kPageWidth - 8); ++k) {
                uint32_t stroke = seed ^ (uint32_t(inLine) * 0x9E3779B1u) ^ (uint32_t(k - x) / 2 * 0x85EBCA77u);
                stroke ^= stroke >> 15;
                stroke *= 0x2C1B3C6Du;
                stroke ^= stroke >> 12;
                if (stroke & 3) pixels[size_t(y) * kPageWidth + size_t(k)] = ink;
            }
            x += word + 8;
        }
    }
    return pixels;
}

// A white window of its own over the whole streamed display, with a page
// drawn from a tall canvas at its top left: scrolling shows the canvas from
// another row.
class ScrollingPage {
public:
    explicit ScrollingPage(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, kLocalScreenWidth, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        canvas_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, canvas_, window_, kPageWidth, kPageHeight + kPeriod);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        for (int y = 0; y < kPageHeight + kPeriod; y += 48) {  // each request under 256 KiB
            const int rows = std::min(48, kPageHeight + kPeriod - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, canvas_, gc_, kPageWidth, uint16_t(rows), 0, int16_t(y), 0,
                          screen->root_depth, uint32_t(kPageWidth * rows * 4),
                          reinterpret_cast<const uint8_t*>(all_.data() + size_t(y) * kPageWidth));
        }
        xcb_map_window(c_, window_);
        show();
    }
    ~ScrollingPage() { xcb_disconnect(c_); }

    void scroll() {
        offset_ = (offset_ + kStep) % kPeriod;
        show();
    }
    // What the display shows now, rows of kWidth from the top.
    std::vector<uint32_t> shown() const {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, kWhite);
        for (int y = 0; y < kPageHeight; ++y)
            std::copy_n(all_.begin() + ptrdiff_t(offset_ + y) * kPageWidth, kPageWidth,
                        pixels.begin() + ptrdiff_t(y) * kWidth);
        return pixels;
    }

private:
    void show() {
        xcb_copy_area(c_, canvas_, window_, gc_, 0, int16_t(offset_), 0, 0, kPageWidth, kPageHeight);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // drawn before the next click
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_pixmap_t canvas_ = 0;
    xcb_gcontext_t gc_ = 0;
    int offset_ = 0;
    const std::vector<uint32_t> all_ = page(kPageHeight + kPeriod);
};

// Empty when the peer's picture is `pixels`; else how it differs.
std::string pictureDifference(peer::ReceiverPeer& peer, const std::vector<uint32_t>& pixels) {
    const auto frame = peer.picture().frame();
    if (frame.width != kWidth || frame.height != kHeight)
        return "a picture of " + std::to_string(frame.width) + " x " + std::to_string(frame.height);
    return peer.picture().compare(reinterpret_cast<const uint8_t*>(pixels.data()), kWidth * 4, 8.0);
}

// The copies the app's ten-second summaries say it sent ahead of the refresh.
int predictedCopiesSent(const std::string& log) {
    static const std::regex line(R"(predicted copies in 10 s: sent (\d+))");
    int sent = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        sent += std::stoi((*it)[1].str());
    return sent;
}

TEST(AppScrollPrediction, WheelClicksOverTheStreamedDisplayGiveCopiesAheadOfTheRefreshAndTheRightPicture) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRigOn<XorgDummyServer> rig;
    if (!rig.xvfb.started()) GTEST_SKIP() << "no Xorg with the dummy driver: " << rig.xvfb.failure();
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.display.width = kWidth;
    rig.display.height = kHeight;
    rig.display.cursorOverlay = true;  // the pointer stays out of the picture
    rig.display.tileCopy = 2;           // the receiver takes scroll copies
    const auto logs = std::filesystem::path(rig.folder.path()) / ".local" / "state" / "tarnwick";
    std::filesystem::create_directories(logs);
    std::filesystem::permissions(logs, std::filesystem::perms::owner_all);
    // On, with the least copy-ahead lead: the check before each refresh runs
    // 1 ms ahead of it. The peer is on the loopback, where a copy is in well
    // under a millisecond, and the later the check, the more time the frame
    // before it has to go out.
    std::ofstream(logs / "Tarnwick.predict") << "on 1\n";
    inputtest::FakePointer pointer(rig.xvfb.display());
    pointer.moveTo(100, 100);
    rig.start("", {{"TK_VD_HZ", std::to_string(kRefreshHz)}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 40s)) << rig.tail();
    const auto screen = readXScreen(rig.xvfb.display());
    ASSERT_TRUE(screen);
    ASSERT_GE(screen->rootWidth, kLocalScreenWidth + kWidth) << "no virtual display beside the screen";

    ScrollingPage page(rig.xvfb.display());
    pointer.moveTo(kLocalScreenWidth + kWidth / 2, kHeight / 2);
    std::string difference;
    const auto before = page.shown();
    ASSERT_TRUE(rig.peer->waitUntil([&] { return (difference = pictureDifference(*rig.peer, before)).empty(); }, 20s))
        << "the page before the scroll: " << difference << "\n" << rig.tail();

    // Two refreshes scrolled, one still: the still one is what the prediction fills.
    auto next = std::chrono::steady_clock::now();
    for (int k = 0; k < kRefreshes; ++k) {
        next += kRefresh;
        if (k % 3 != 2) {
            pointer.button(5, true);
            pointer.button(5, false);
            page.scroll();
        }
        std::this_thread::sleep_until(next);
    }

    // The scroll ends on its last step. A guess that follows the last frame
    // of the steady scroll shows a step that never comes; with no real frame
    // by the next refresh the app sends the last real picture again, so the
    // peer's picture is the display's within a second, with no frame after it.
    const auto shown = page.shown();
    const bool equal =
        rig.peer->waitUntil([&] { return (difference = pictureDifference(*rig.peer, shown)).empty(); }, 1s);
    EXPECT_TRUE(equal) << difference << "\n" << rig.tail();

    // The summary of the ten seconds that held the scroll comes with the first
    // frame after them: a small change now and then brings one.
    const auto summaryDue = std::chrono::steady_clock::now() + 25s;
    while (predictedCopiesSent(rig.app->standardError()) == 0 && std::chrono::steady_clock::now() < summaryDue) {
        pointer.button(5, true);
        pointer.button(5, false);
        page.scroll();
        if (rig.app->waitForExit(1s)) break;
    }
    EXPECT_GT(predictedCopiesSent(rig.app->standardError()), 0) << rig.tail();
}

}  // namespace
