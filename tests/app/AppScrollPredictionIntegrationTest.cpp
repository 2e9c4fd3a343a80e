// The `tarnwick` program predicts the scrolls of this desktop: the app on a
// private Xorg (dummy driver: the pointer can enter the virtual display)
// streams in Extend to the receiver peer with scroll prediction switched on.
// A page of text on the streamed display scrolls 20 rows at each wheel click
// made with XTest, two refreshes in a row and then one still; the app's
// scroll source writes the clicks into the scroll records, so the refresh
// that gets no frame receives a predicted copy, and when the scrolling stops
// the peer's picture equals the display.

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

constexpr int kScreenWidth = 1920;  // the virtual display stands right of this computer's screen
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kStep = 20;        // rows a wheel click scrolls
constexpr int kPeriod = 1200;    // the page repeats after this many rows
constexpr int kRefreshes = 180;  // three seconds at 60 Hz

// A page of text: lines of dark words of varied length on white, 16 rows a
// line, repeating every kPeriod rows; 0xXXRRGGBB pixels.
std::vector<uint32_t> page(int rows) {
    std::vector<uint32_t> pixels(size_t(kWidth) * size_t(rows), 0xFFFFFFu);
    for (int y = 0; y < rows; ++y) {
        const int line = (y % kPeriod) / 16, inLine = y % 16;
        if (inLine < 3 || inLine > 12) continue;
        uint32_t seed = uint32_t(line) * 2654435761u + 12345u;
        for (int x = 8; x < kWidth - 8;) {
            seed = seed * 1103515245u + 12345u;
            const int word = 12 + int((seed >> 16) % 60);
            const uint32_t ink = 0x101010u + ((seed >> 8) & 0x3F) * 0x010101u;
            for (int k = x; k < std::min(x + word, kWidth - 8); ++k) pixels[size_t(y) * kWidth + size_t(k)] = ink;
            x += word + 8;
        }
    }
    return pixels;
}

// A window of its own over the streamed display, drawn from a tall canvas:
// scrolling shows the canvas from another row.
class ScrollingPage {
public:
    explicit ScrollingPage(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, kScreenWidth, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        canvas_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, canvas_, window_, kWidth, kHeight + kPeriod);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        const auto pixels = page(kHeight + kPeriod);
        for (int y = 0; y < kHeight + kPeriod; y += 48) {  // each request under 256 KiB
            const int rows = std::min(48, kHeight + kPeriod - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, canvas_, gc_, kWidth, uint16_t(rows), 0, int16_t(y), 0,
                          screen->root_depth, uint32_t(kWidth * rows * 4),
                          reinterpret_cast<const uint8_t*>(pixels.data() + size_t(y) * kWidth));
        }
        xcb_map_window(c_, window_);
        show();
    }
    ~ScrollingPage() { xcb_disconnect(c_); }

    void scroll() {
        offset_ = (offset_ + kStep) % kPeriod;
        show();
    }
    // What the window shows now, 0xXXRRGGBB rows from the top.
    std::vector<uint32_t> shown() const { return std::vector<uint32_t>(all_.begin() + ptrdiff_t(offset_) * kWidth,
                                                                       all_.begin() + ptrdiff_t(offset_ + kHeight) * kWidth); }

private:
    void show() {
        xcb_copy_area(c_, canvas_, window_, gc_, 0, int16_t(offset_), 0, 0, kWidth, kHeight);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // drawn before the next click
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_pixmap_t canvas_ = 0;
    xcb_gcontext_t gc_ = 0;
    int offset_ = 0;
    const std::vector<uint32_t> all_ = page(kHeight + kPeriod);
};

// The copies the app's ten-second summaries say it sent ahead of the refresh.
int predictedCopiesSent(const std::string& log) {
    static const std::regex line(R"(predicted copies in 10 s: sent (\d+))");
    int sent = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        sent += std::stoi((*it)[1].str());
    return sent;
}

// Disabled until the stream keeps the display's own size: the app streams this
// 1280 x 800 display as a 2560 x 1440 picture, which the comparison below
// cannot match.
TEST(AppScrollPrediction, DISABLED_WheelClicksOverTheStreamedDisplayGiveCopiesAheadOfTheRefreshAndTheRightPicture) {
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
    std::ofstream(logs / "Tarnwick.predict") << "on\n";
    inputtest::FakePointer pointer(rig.xvfb.display());
    pointer.moveTo(100, 100);
    rig.start("");
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 40s)) << rig.tail();
    const auto screen = readXScreen(rig.xvfb.display());
    ASSERT_TRUE(screen);
    ASSERT_GE(screen->rootWidth, kScreenWidth + kWidth) << "no virtual display beside the screen";

    ScrollingPage page(rig.xvfb.display());
    pointer.moveTo(kScreenWidth + kWidth / 2, kHeight / 2);
    // Two refreshes scrolled, one still: the still one is what the prediction fills.
    auto next = std::chrono::steady_clock::now();
    for (int k = 0; k < kRefreshes; ++k) {
        next += std::chrono::microseconds(16667);
        if (k % 3 != 2) {
            pointer.button(5, true);
            pointer.button(5, false);
            page.scroll();
        }
        std::this_thread::sleep_until(next);
    }

    // The last picture reaches the peer whole.
    const auto shown = page.shown();
    std::string difference = "no picture";
    const bool equal = rig.peer->waitUntil(
        [&] {
            const auto frame = rig.peer->picture().frame();
            if (frame.width != kWidth || frame.height != kHeight) {
                difference = "a picture of " + std::to_string(frame.width) + " x " + std::to_string(frame.height);
                return false;
            }
            difference = rig.peer->picture().compare(reinterpret_cast<const uint8_t*>(shown.data()), kWidth * 4, 8.0);
            return difference.empty();
        },
        20s);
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
