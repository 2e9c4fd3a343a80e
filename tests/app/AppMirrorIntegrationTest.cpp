// What the receiver peer shows of the `tarnwick` program's display modes, on
// a private Xvfb under openbox and on a private Xorg whose virtual display
// takes a spare output: with the default settings (Mirror) a window of one
// colour on this computer's screen reaches the peer's picture within 2 s, and
// the picture, scaled back to the screen, is the screen, also within 2 s of
// the person giving the screen another mode with xrandr; a 5K iMac's picture,
// twice the screen's size, shows every small change within 2 s; Extend chosen while
// streaming (through tarnwick://displaymode, and in the home window) turns
// the picture into the extension within 2 s without a reconnect, and Mirror
// brings the screen back; a display the person put left of the screen comes
// back there at the next session, also after a live switch from Mirror to
// Extend; and a receiver that offers the pair probe
// sees the display join the desktop only after its first picture.

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/LiveHomeWindowRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ScreenLayout.hpp"
#include "tests/app/MirroredPicture.hpp"
#include "platform/x11/X11Server.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/XorgDummyServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kColour = kSolidColour;  // the window's, 0xRRGGBB
constexpr int kStreamWidth = kMirrorStreamWidth, kStreamHeight = kMirrorStreamHeight;

// The screen's pixels (0xXXRRGGBB, rows of `width`) as the X server holds them.
std::vector<uint32_t> screenPixels(const std::string& display, int width, int height) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<uint32_t> pixels;
    // In bands: one reply may hold at most the server's largest request.
    for (int top = 0; top < height; top += 256) {
        const int rows = std::min(256, height - top);
        auto* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, int16_t(top), uint16_t(width), uint16_t(rows), ~0u),
            nullptr);
        if (!image) break;
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
        pixels.insert(pixels.end(), data, data + size_t(width) * rows);
        free(image);
    }
    xcb_disconnect(c);
    return pixels;
}

void parkPointer(const std::string& display, int x, int y) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, int16_t(x), int16_t(y));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The share of the screen's steady pixels (the same in both grabs) that the
// peer's picture (of the default preset's size unless told), scaled back to
// the screen's size, shows otherwise; and the bars beside the screen are black.
double mirroredMismatch(const std::string& display, const peer::PeerPicture& picture, int width, int height,
                        int streamWidth = kStreamWidth, int streamHeight = kStreamHeight) {
    const auto before = screenPixels(display, width, height);
    std::this_thread::sleep_for(700ms);  // the picture catches up with the grab
    const auto frame = picture.frame();
    const auto after = screenPixels(display, width, height);
    if (frame.width != streamWidth || frame.height != streamHeight || before.size() != size_t(width) * height ||
        after.size() != before.size())
        return 1.0;
    const MirrorFit fit = mirrorFitOf(width, height, streamWidth, streamHeight);
    size_t steady = 0, differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = before[size_t(y) * width + x];
            if (pixel != after[size_t(y) * width + x]) continue;
            ++steady;
            const int px = fit.x + int((x + 0.5) * fit.width / width), py = fit.y + int((y + 0.5) * fit.height / height);
            differing += nearColour(frame.pixels[size_t(py) * frame.width + px], pixel, 24) ? 0 : 1;
        }
    for (int y = 0; y < frame.height; y += 7)
        for (int x = 0; x < frame.width; x += 7) {
            const bool bar = x < fit.x || x >= fit.x + fit.width || y < fit.y || y >= fit.y + fit.height;
            if (bar && (frame.pixels[size_t(y) * frame.width + x] & 0xFFFFFF) != 0) return 1.0;
        }
    return steady ? double(differing) / steady : 1.0;
}

template <class Server>
bool waitFor(ExtendStreamingRigOn<Server>& rig, const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return rig.peer->waitUntil(condition, limit);
}

// Mirror, the default: the window reaches the peer within 2 s and the
// picture is the screen, scaled with its shape kept.
template <class Server>
void theScreenIsMirrored(const std::string& screenSize, int width, int height) {
    SCOPED_TRACE(screenSize);
    ExtendStreamingRigOn<Server> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    WindowManager windowManager(rig.xvfb.display(), rig.folder.path() / "openbox");
    ASSERT_TRUE(windowManager.running()) << "openbox is not installed";
    rig.screenSize = screenSize;
    rig.displayMode.reset();
    rig.start("");
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    ASSERT_TRUE(waitFor(rig, [&] { return rig.peer->picture().appliedPackets() > 0; }, 10s)) << rig.tail();
    // The display follows the main screen: the same rectangle.
    const std::string monitors = listMonitors(rig.xvfb.display());
    EXPECT_EQ(std::count(monitors.begin(), monitors.end(), '\n'), 3) << monitors;
    EXPECT_EQ(monitors.find("+" + std::to_string(width)), std::string::npos) << "the display stands beside the screen\n"
                                                                             << monitors;

    const auto shown = std::chrono::steady_clock::now();
    SolidWindow window(rig.xvfb.display(), width / 4, height / 4, width / 3, height / 3);
    const int cx = width / 4 + width / 6, cy = height / 4 + height / 6;
    ASSERT_TRUE(waitFor(rig, [&] {
        auto pixel = mirroredAt(rig.peer->picture(), width, height, cx, cy);
        return pixel && nearColour(*pixel, kColour, 8);
    }, 2s)) << "the window did not reach the peer within 2 s\n" << rig.tail();
    EXPECT_LT(std::chrono::steady_clock::now() - shown, 2s);
    EXPECT_LT(mirroredMismatch(rig.xvfb.display(), rig.peer->picture(), width, height), 0.005);
    EXPECT_TRUE(rig.app->standardError().find("capture: using receiver-native mirrored display id=") != std::string::npos)
        << rig.tail();
}

TEST(AppMirror, TheScreenReachesThePeerWholeAndScaled) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theScreenIsMirrored<XvfbServer>("1920x1080", 1920, 1080);
    if (HasFatalFailure() || IsSkipped()) return;  // NOLINT
    theScreenIsMirrored<XvfbServer>("2560x1440", 2560, 1440);
}

TEST(AppMirror, OnASpareOutputTheScreenReachesThePeerWholeAndScaled) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theScreenIsMirrored<XorgDummyServer>("1920x1080", 1920, 1080);
}

// Mirror, the default, to a 5K iMac streamed with the 5K preset: the
// 2560 × 1440 screen fills its 5120 × 2880 picture, each pixel two by two.
// A window reaches the peer, then a small change on it (a square crossed by
// a line, as a few typed letters are) reaches it within 2 s each time it
// moves, to its last pixel, also at the screen's far corner, and the picture
// is the screen.
TEST(AppMirror, OnAFiveKIMacEverySmallChangeReachesThePictureScaledTwice) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    WindowManager windowManager(rig.xvfb.display(), rig.folder.path() / "openbox");
    ASSERT_TRUE(windowManager.running()) << "openbox is not installed";
    constexpr int kScreenWidth = 2560, kScreenHeight = 1440, kWidth = 5120, kHeight = 2880;
    rig.screenSize = "2560x1440";
    rig.display = peer::StandInDisplay{"Studio 5K", kWidth, kHeight, 0};
    rig.displayMode.reset();
    rig.moreArguments = {"--preset", "5k"};
    rig.start("");
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    const auto& picture = rig.peer->picture();
    ASSERT_TRUE(waitFor(rig, [&] { return picture.pixel(kWidth - 1, kHeight - 1).has_value(); }, 10s))
        << "no picture of 5120 x 2880 at the peer\n" << rig.tail();
    EXPECT_FALSE(picture.pixel(kWidth, 0).has_value()) << "the picture is wider than the iMac's panel";

    const std::string& display = rig.xvfb.display();
    // The pointer, drawn into the picture, where the squares do not go (it
    // rests in the screen's far corner otherwise).
    parkPointer(display, 100, 100);
    SolidWindow window(display, 640, 360, 1280, 720);
    const auto mirrored = [&](int x, int y) { return mirroredAt(picture, kScreenWidth, kScreenHeight, x, y, kWidth, kHeight); };
    ASSERT_TRUE(waitFor(rig, [&] {
        const auto pixel = mirrored(1280, 720);
        return pixel && nearColour(*pixel, kColour, 8);
    }, 10s)) << "the window did not reach the peer\n" << rig.tail();

    // A square with a line of another colour across its middle (two rows of
    // the screen): its corners and the line's edges show where each screen
    // pixel (x, y) is the picture's 2x .. 2x + 1, 2y .. 2y + 1.
    constexpr uint32_t kSquareColour = 0x2a9d5c, kLineColour = 0x1c3ad0;
    SolidWindow square(display, 700, 400, 64, 64, kSquareColour);
    SolidWindow line(display, 700, 431, 64, 2, kLineColour);
    const auto showsSquareAt = [&](int x, int y) {
        const int left = 2 * x, right = 2 * (x + 63) + 1, top = 2 * y, bottom = 2 * (y + 63) + 1;
        const int lineTop = 2 * (y + 31), lineBottom = 2 * (y + 32) + 1;
        const struct {
            int px, py;
            uint32_t rgb;
        } looks[] = {{left, top, kSquareColour},         {right, top, kSquareColour},
                     {left, bottom, kSquareColour},      {right, bottom, kSquareColour},
                     {left, lineTop - 1, kSquareColour}, {right, lineBottom + 1, kSquareColour},
                     {left, lineTop, kLineColour},       {right, lineBottom, kLineColour}};
        for (const auto& look : looks) {
            const auto pixel = picture.pixel(look.px, look.py);
            if (!pixel || !nearColour(*pixel, look.rgb, 8)) return false;
        }
        return true;
    };
    for (const auto& [x, y] : {std::pair{700, 400}, std::pair{1700, 900}, std::pair{1000, 1000},
                               std::pair{kScreenWidth - 64, kScreenHeight - 64}, std::pair{1237, 333}}) {
        const auto moved = std::chrono::steady_clock::now();
        square.moveTo(x, y);
        line.moveTo(x, y + 31);
        EXPECT_TRUE(waitFor(rig, [&] { return showsSquareAt(x, y); }, 2s))
            << "the square at " << x << "," << y << " did not reach the peer within 2 s\n" << rig.tail();
        EXPECT_LT(std::chrono::steady_clock::now() - moved, 2s);
    }
    EXPECT_LT(mirroredMismatch(display, picture, kScreenWidth, kScreenHeight, kWidth, kHeight), 0.005) << rig.tail();
    EXPECT_TRUE(rig.app->standardError().find("capture: using receiver-native mirrored display id=") != std::string::npos)
        << rig.tail();
}

// The name of the screen's own output ("screen" on Xvfb, "DUMMY0" on Xorg).
std::string screenOutput(const std::string& display) {
    auto server = x11::Server::connect(display);
    if (!server) return {};
    for (const auto& m : server->monitors())
        if (m.primary && !m.outputs.empty()) return server->outputName(m.outputs.front()).value_or("");
    return {};
}

// Mirror while the person gives the screen another mode with xrandr (here
// 1280 × 1024, another shape): within 2 s the peer's picture is the whole
// screen again, at its new shape between black bars.
template <class Server>
void theMirrorFollowsTheScreen() {
    ExtendStreamingRigOn<Server> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    WindowManager windowManager(rig.xvfb.display(), rig.folder.path() / "openbox");
    ASSERT_TRUE(windowManager.running()) << "openbox is not installed";
    rig.displayMode.reset();  // Mirror, the default
    rig.start("");
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    const std::string& display = rig.xvfb.display();
    const int width = 1280, height = 1024;
    SolidWindow window(display, width / 4, height / 4, width / 3, height / 3);
    const int cx = width / 4 + width / 6, cy = height / 4 + height / 6;
    ASSERT_TRUE(waitFor(rig, [&] {
        auto pixel = mirroredAt(rig.peer->picture(), 1920, 1080, cx, cy);
        return pixel && nearColour(*pixel, kColour, 8);
    }, 10s)) << rig.tail();
    std::this_thread::sleep_for(1500ms);  // the mirror's placement attempts at the start are over

    const std::string output = screenOutput(display), xrandr = "DISPLAY=" + display + " xrandr ";
    ASSERT_FALSE(output.empty()) << listMonitors(display);
    commandOutput(xrandr + "--newmode tarnwick-test-1280x1024 0 1280 1281 1282 1283 1024 1025 1026 1027 2>&1");
    commandOutput(xrandr + "--addmode " + output + " tarnwick-test-1280x1024 2>&1");
    const auto changed = std::chrono::steady_clock::now();
    const std::string said = commandOutput(xrandr + "--output " + output + " --mode tarnwick-test-1280x1024 2>&1");
    ASSERT_NE(listMonitors(display).find(" 1280/"), std::string::npos) << said << listMonitors(display);
    const MirrorFit fit = mirrorFitOf(width, height);
    EXPECT_TRUE(waitFor(rig, [&] {
        auto pixel = mirroredAt(rig.peer->picture(), width, height, cx, cy);
        auto bar = rig.peer->picture().pixel(fit.x / 2, kStreamHeight / 2);
        return pixel && nearColour(*pixel, kColour, 8) && bar && (*bar & 0xFFFFFF) == 0;
    }, 2s)) << "the picture is not the new screen 2 s after its change\n" << listMonitors(display) << rig.tail();
    EXPECT_LT(std::chrono::steady_clock::now() - changed, 2s);
    EXPECT_LT(mirroredMismatch(display, rig.peer->picture(), width, height), 0.005) << listMonitors(display) << rig.tail();
    EXPECT_NE(virtualMonitorLine(display).find(" 1280/"), std::string::npos) << listMonitors(display);
}

TEST(AppMirror, TheMirrorFollowsTheScreenWhenItsModeChanges) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theMirrorFollowsTheScreen<XvfbServer>();
}

TEST(AppMirror, OnASpareOutputTheMirrorFollowsTheScreenWhenItsModeChanges) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theMirrorFollowsTheScreen<XorgDummyServer>();
}

// The peer's pixel that shows the extension's pixel (x, y) of a display of
// width × height (stretched to the stream).
std::optional<uint32_t> extendedAt(const peer::PeerPicture& picture, int width, int height, int x, int y) {
    return picture.pixel(int((x + 0.5) * kStreamWidth / width), int((y + 0.5) * kStreamHeight / height));
}

// One switch of the running stream and what the peer must then show, within 2 s.
struct SwitchRig {
    std::string display;
    peer::ReceiverPeer* peer = nullptr;
    int screenWidth = 0, screenHeight = 0;
    int extensionWidth = 0, extensionHeight = 0;  // the iMac's display

    bool showsScreenWindow(const SolidWindow& window, int x, int y) const {
        auto pixel = mirroredAt(peer->picture(), screenWidth, screenHeight, x + window.width() / 2, y + window.height() / 2);
        return pixel && nearColour(*pixel, kColour, 8);
    }
    bool showsExtensionWindow(const SolidWindow& window, int x, int y) const {
        auto pixel = extendedAt(peer->picture(), extensionWidth, extensionHeight, x + window.width() / 2,
                                y + window.height() / 2);
        return pixel && nearColour(*pixel, kColour, 8);
    }
    bool within2s(const std::function<bool()>& condition) const { return peer->waitUntil(condition, 2s); }
};

// Extend chosen: the window on the screen leaves the picture, the display
// stands beside the screen and a window moved onto it shows; Mirror chosen
// again brings the screen back; the link stays the same throughout.
void extendAndBack(const SwitchRig& rig, const std::function<void(const std::string&)>& choose,
                   const std::function<std::string()>& tail) {
    const int x = rig.screenWidth / 2, y = rig.screenHeight / 2;
    SolidWindow window(rig.display, x, y, 240, 160);
    ASSERT_TRUE(rig.within2s([&] { return rig.showsScreenWindow(window, x, y); })) << "no mirrored window\n" << tail();
    const size_t connections = rig.peer->connectionsSeen();

    choose("extend");
    EXPECT_TRUE(rig.within2s([&] {
        auto pixel = mirroredAt(rig.peer->picture(), rig.screenWidth, rig.screenHeight, x + 120, y + 80);
        return pixel && !nearColour(*pixel, kColour, 8);
    })) << "the screen's window is still in the picture 2 s after Extend\n" << tail();
    const std::string monitors = listMonitors(rig.display);
    EXPECT_NE(monitors.find("+" + std::to_string(rig.screenWidth) + "+0"), std::string::npos)
        << "the display is not beside the screen\n" << monitors;
    window.moveTo(rig.screenWidth + 100, 60);
    EXPECT_TRUE(rig.within2s([&] { return rig.showsExtensionWindow(window, 100, 60); }))
        << "the window moved onto the iMac's display did not show\n" << tail();

    window.moveTo(x, y);
    choose("mirror");
    EXPECT_TRUE(rig.within2s([&] { return rig.showsScreenWindow(window, x, y); }))
        << "Mirror did not bring the screen back within 2 s\n" << tail();
    EXPECT_EQ(rig.peer->connectionsSeen(), connections) << "the switch reconnected\n" << tail();
}

TEST(AppMirror, ExtendAndMirrorChosenThroughTheURLMoveTheRunningStream) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    WindowManager windowManager(rig.xvfb.display(), rig.folder.path() / "openbox");
    ASSERT_TRUE(windowManager.running()) << "openbox is not installed";
    rig.displayMode.reset();  // Mirror, the default
    rig.start("\t\"app.tarnwick.preferences.urlTrusted.127.0.0.1\": {\"bool\": true}");
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    const auto home = rig.folder.path();
    const auto choose = [&](const std::string& mode) {
        AppProcess chooser(home, {"tarnwick://displaymode?mode=" + mode},
                           {{"DISPLAY", rig.xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}});
        EXPECT_EQ(chooser.waitForExit(10s), 0) << chooser.standardError();
    };
    extendAndBack({rig.xvfb.display(), rig.peer.get(), 1920, 1080, 1280, 800}, choose, [&] { return rig.tail(); });
    EXPECT_NE(rig.app->standardError().find("capture: restarting the X11 capture (after the display mode changed)"),
              std::string::npos);
    // The terminal's status names the mode that streams after each switch.
    const std::string mirror = "tarnwick: 127.0.0.1: Streaming: Mirror desktop, 2560 × 1440";
    const std::string extend = "tarnwick: 127.0.0.1: Streaming: Extended desktop, 2560 × 1440";
    const auto after = [&](const std::string& line, size_t from) { return rig.app->standardError().find(line, from); };
    rig.peer->waitUntil([&] {
        const size_t first = after(mirror, 0);
        const size_t extended = first == std::string::npos ? first : after(extend, first);
        return extended != std::string::npos && after(mirror, extended) != std::string::npos;
    }, 5s);
    const size_t first = after(mirror, 0);
    ASSERT_NE(first, std::string::npos) << rig.tail();
    const size_t extended = after(extend, first);
    ASSERT_NE(extended, std::string::npos) << "no status line names Extend after the switch\n" << rig.tail();
    EXPECT_NE(after(mirror, extended), std::string::npos) << "no status line names Mirror after the switch back\n"
                                                          << rig.tail();
}

// The home window's picker: the display page's segments, clicked as a person does.
TEST(AppMirror, ExtendAndMirrorChosenInTheHomeWindowMoveTheRunningStream) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    WindowManager windowManager(rig.xvfb.display(), rig.folder.path() / "openbox");
    ASSERT_TRUE(windowManager.running()) << "openbox is not installed";
    rig.start();
    if (HasFatalFailure()) return;
    const QImage before = rig.shoot("mirror-before.png");
    ASSERT_FALSE(before.isNull());
    const int top = LiveHomeWindowRig::menuBar(before);
    ASSERT_TRUE(rig.person->clickIn(*rig.window, 85, top + 208));  // the iMac's display page
    ASSERT_TRUE(rig.app->waitForError("display header: ", 10s)) << rig.tail();
    std::this_thread::sleep_for(1500ms);  // the page's blocks have arrived
    rig.shoot("mirror-display-page.png");
    const auto choose = [&](const std::string& mode) {
        ASSERT_TRUE(rig.person->clickIn(*rig.window, mode == "extend" ? 757 : 837, top + 202)) << mode;
    };
    // The screen is 1280 × 800: the picture holds it between bars.
    extendAndBack({rig.xvfb.display(), rig.peer.get(), 1280, 800, 1920, 1080}, choose, [&] { return rig.tail(); });
    EXPECT_LT(mirroredMismatch(rig.xvfb.display(), rig.peer->picture(), 1280, 800), 0.02);
}

// The person puts the streaming display (the peer's 1280 × 800) left of the
// screen: the place is saved, and once the session ended with the app the
// next one brings the display back there.
template <class Server>
void theNextSessionBringsBackThePlace(ExtendStreamingRigOn<Server>& rig) {
    putLeftOfTheScreen(rig.xvfb.display(), static_cast<Server*>(nullptr), 1280);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("is saved for this iMac (-1280,0 from the main display)", 5s))
        << listMonitors(rig.xvfb.display()) << rig.tail();

    // The session ends with the app: the display goes and the screen is back
    // at the top left, as it was before the session.
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    ASSERT_EQ(virtualMonitorLine(rig.xvfb.display()), "") << "the display outlived its session";
    EXPECT_EQ(screenOrigin(rig.xvfb.display()), "0,0") << listMonitors(rig.xvfb.display());
    rig.launchApp();
    ASSERT_TRUE(rig.app->waitForError("is back at its saved place for this iMac (-1280,0 from the main display)", 40s))
        << rig.tail();
    const std::string monitors = listMonitors(rig.xvfb.display());
    EXPECT_NE(virtualMonitorLine(rig.xvfb.display()).find("x800/"), std::string::npos) << monitors;
    EXPECT_NE(virtualMonitorLine(rig.xvfb.display()).find("+0+0"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find("1920/508x1080/286+1280+0"), std::string::npos) << "the screen is not right of it\n" << monitors;
}

template <class Server>
void thePlaceComesBack() {
    ExtendStreamingRigOn<Server> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start("");  // Extend, the peer's 1280 × 800 display
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("Tarnwick: extended desktop recovery attempt 1 for ", 40s)) << rig.tail();
    theNextSessionBringsBackThePlace(rig);
}

TEST(AppMirror, TheDisplayComesBackWhereThePersonPutIt) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    thePlaceComesBack<XvfbServer>();
}

// The session starts in Mirror and the person switches it to Extend while it
// streams: where they then put the iMac's display is saved as after a join,
// and the next session brings it back there.
TEST(AppMirror, AfterALiveSwitchToExtendThePlaceThePersonChoseComesBack) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.displayMode.reset();  // Mirror, the default
    rig.start("\t\"app.tarnwick.preferences.urlTrusted.127.0.0.1\": {\"bool\": true}");
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    AppProcess chooser(rig.folder.path(), {"tarnwick://displaymode?mode=extend"},
                       {{"DISPLAY", rig.xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}});
    ASSERT_EQ(chooser.waitForExit(10s), 0) << chooser.standardError();
    ASSERT_TRUE(rig.app->waitForError("is its own desktop again", 10s)) << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("capture: restarting the X11 capture (after the display mode changed)", 10s))
        << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("Tarnwick: extended desktop recovery attempt"), std::string::npos)
        << "the switch, not a join, placed the display\n" << rig.tail();
    theNextSessionBringsBackThePlace(rig);  // Extend then: the person's choice is kept
}

TEST(AppMirror, OnASpareOutputTheDisplayComesBackWhereXrandrPutIt) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    thePlaceComesBack<XorgDummyServer>();
}

// A receiver that offers the pair probe: the display waits for its first
// picture ("ready") before it joins the desktop.
TEST(AppMirror, WithThePairProbeTheDisplayJoinsAfterTheFirstPicture) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.display.pairProbe = 1;
    rig.start("");
    ASSERT_TRUE(rig.app);
    const std::string wait = "waits 10 s for the iMac's first picture before joining the desktop";
    ASSERT_TRUE(rig.app->waitForError(wait, 40s)) << rig.tail();
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 10s));
    std::this_thread::sleep_for(1500ms);
    const std::string joining = "the iMac presented its first picture; joining the extended desktop for display ";
    const std::string attempt = "Tarnwick: extended desktop recovery attempt 1 for ";
    EXPECT_EQ(rig.app->standardError().find(attempt), std::string::npos) << "joined before the picture\n" << rig.tail();
    ASSERT_TRUE(rig.peer->sendPairProbeReady());
    ASSERT_TRUE(rig.app->waitForError(attempt, 5s)) << rig.tail();
    const std::string log = rig.app->standardError();
    ASSERT_NE(log.find(joining), std::string::npos) << rig.tail();
    EXPECT_LT(log.find(wait), log.find(joining));
    EXPECT_LT(log.find(joining), log.find(attempt));
    EXPECT_EQ(log.find("no picture from the iMac"), std::string::npos) << rig.tail();
}

}  // namespace
