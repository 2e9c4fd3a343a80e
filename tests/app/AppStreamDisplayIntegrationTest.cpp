// What the `tarnwick` program makes of the stream's display, against the
// receiver peer on a private Xvfb: with render matching on in Extend the
// virtual display is made for the stream (a RandR monitor of the stream's
// size, not the receiver's panel) and says so; with it off no line speaks of
// a mode override; while streaming, the captured display is named, and "n/a"
// after the stop; and with a sound server the relay asks nothing of a volume
// control the sound server's capture never has.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Bytes.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/support/XScreenSize.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// The settings line of one saved session with the receiver on the loopback.
std::string savedSession(bool matchRenderToStream) {
    const std::string saved = nlohmann::json::array({{{"transportKind", "networkLink"},
                                                      {"localInterfaceIP", "127.0.0.1"},
                                                      {"receiverIP", "127.0.0.1"},
                                                      {"selectedReceiverID", ""},
                                                      {"capturePreset", "standard1440p"},
                                                      {"captureSource", "extendedDesktop"},
                                                      {"audioEnabled", false},
                                                      {"brightness", 1.0},
                                                      {"inputGestureMode", "native"},
                                                      {"matchRenderToStream", matchRenderToStream}}})
                                  .dump();
    const std::string data = base64Encode(bytesOf(saved));
    return "\t\"app.tarnwick.preferences.sessions.v1\": {\"data\": \"" + data + "\"}";
}

bool hasMonitor(const std::string& display, int width, int height) {
    const auto screen = readXScreen(display);
    return screen && std::find(screen->monitorSizes.begin(), screen->monitorSizes.end(),
                               std::pair{width, height}) != screen->monitorSizes.end();
}

std::string englishText(const char* key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); }

TEST(AppStreamDisplay, RenderMatchingMakesTheDisplayForTheStreamAndTheCaptureNamesIt) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    // A panel of 2560 x 1600: the receiver's own mode is that, the Standard stream 2560 x 1440.
    rig.display.width = 2560;
    rig.display.height = 1600;
    rig.start(savedSession(true));
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 40s)) << rig.tail();
    EXPECT_TRUE(rig.app->waitForError(
        "Tarnwick: render matching on, virtual display mode 1280x720 (backing 2560x1440) for 2560x1440 stream", 5s))
        << rig.tail();
    EXPECT_TRUE(hasMonitor(rig.xvfb.display(), 2560, 1440)) << "no monitor of the stream's size";
    EXPECT_FALSE(hasMonitor(rig.xvfb.display(), 2560, 1600)) << "the display took the receiver's own mode";

    // The captured display is the virtual display, named while the stream runs.
    const std::string log = rig.app->standardError();
    std::smatch named;
    ASSERT_TRUE(std::regex_search(log, named, std::regex(R"(capture: Captured display: (\d+) \(X11 capture\))")))
        << rig.tail();
    EXPECT_NE(log.find("Tarnwick: virtual display " + named[1].str() + ": "), std::string::npos)
        << "the captured display is not the virtual display";
    EXPECT_EQ(log.find("mode override"), std::string::npos) << rig.tail();

    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(5s));
    EXPECT_NE(rig.app->standardError().find("capture: " + englishText("sender.capture_display.na")), std::string::npos)
        << rig.tail();
}

TEST(AppStreamDisplay, WithoutRenderMatchingNoLineSpeaksOfAModeOverride) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start(savedSession(false));  // the peer's 1280 x 800 panel, its mode its panel
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 40s)) << rig.tail();
    EXPECT_TRUE(hasMonitor(rig.xvfb.display(), 1280, 800)) << "the display is not the receiver's own mode";
    const std::string log = rig.app->standardError();
    EXPECT_EQ(log.find("mode override"), std::string::npos) << rig.tail();
    EXPECT_EQ(log.find("render matching"), std::string::npos) << rig.tail();
}

TEST(AppStreamDisplay, WithASoundServerTheRelayAsksNothingOfAVolumeControlItLacks) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    PrivatePulseAudio pulse(false);
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start("\t\"app.tarnwick.preferences.playSoundOnIMac\": {\"bool\": true}", {{"PULSE_SERVER", pulse.server()}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("[audio] relay start: usingAudioDevice=1", 40s)) << rig.tail();
    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(5s));
    EXPECT_NE(rig.app->standardError().find("Tarnwick: iMac sound relay off"), std::string::npos) << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("setReceiverVolumeControl"), std::string::npos) << rig.tail();
}

}  // namespace
