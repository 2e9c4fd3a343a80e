// What a new session reads from its settings, and the texts it starts with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"

using namespace tarnwick;

namespace {

// Builds sessions on a host with fresh in-memory settings for every test, so a value stored by one
// test cannot reach the next. A session reads its settings while it is made, so tests store a
// value first and call make() afterwards.
class SessionConstruction : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_.defaults = UserDefaults::ephemeral();
        host_.standardDefaults = UserDefaults::ephemeral();
        // Nothing in these tests pumps the two queues, so the values checked are those set
        // directly during construction or by a setter.
        host_.mainQueue = MainQueue::pumped();
        host_.connectionQueue = MainQueue::pumped();
        host_.pairingCoordinator = &PairingCoordinator::shared();
        host_.vpnMonitor = vpn_.get();
        host_.localization = &LocalizationStore::shared();
    }
    std::shared_ptr<DisplaySenderSession> make() { return DisplaySenderSession::make(host_, DisplaySenderSession::Options{}); }
    // Looks expected texts up in the same store that the host is given, so tests depend on the
    // keys and not on the English wording.
    std::string text(std::string_view key, const LocalizationArguments& args = {}) {
        return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
    }

    // The host keeps a plain pointer to this monitor. Declared before `host_`, it is destroyed
    // after it.
    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
};

// Both settings stores are empty, so every value here is a built-in default. The expected texts
// are English, the language a new session starts in.
TEST_F(SessionConstruction, NothingStoredGivesTheStartValues) {
    auto s = make();
    EXPECT_EQ(s->link.receiverIP.get(), "");
    EXPECT_EQ(s->tone.brightness.get(), 1.0);
    EXPECT_EQ(s->tone.brightnessSource, "init");
    EXPECT_EQ(s->tone.brightnessMode.get(), LightMode::manual);
    EXPECT_EQ(s->tone.manualNightShiftStrength.get(), 0.5);
    EXPECT_EQ(s->tone.warmthOffset.get(), 0.0);
    EXPECT_TRUE(s->tone.matchThisMacDisplayTone.get());
    EXPECT_TRUE(s->tone.sunriseEnabled.get());
    EXPECT_FALSE(s->sound.playSoundOnIMac.get());
    EXPECT_FALSE(s->pointer.reverseTrackpadScrolling.get());
    EXPECT_FALSE(s->tone.halvaneWarmth.get());
    EXPECT_EQ(s->capture.captureSource.get(), DisplayCaptureSource::desktopMirror);
    EXPECT_TRUE(s->pointer.macNaturalScrolling);
    EXPECT_EQ(s->pointer.inputControlRole.get(), InputControlRole::receiverMaster);
    EXPECT_EQ(s->link.receiverPanelText.get(), text("sender.waiting_receiver_profile"));
    EXPECT_EQ(s->link.virtualDisplayText.get(), text("sender.virtual_display_not_created"));
    EXPECT_EQ(s->link.captureDisplayText.get(), text("sender.capture_display.na"));
    EXPECT_EQ(s->link.displayStateText.get(), text("sender.display_state.na"));
    // Built from the same parts as the session's summary; the size and codec are the parts written
    // out literally.
    EXPECT_EQ(s->link.streamResolutionText.get(),
              text("sender.stream_summary", {{"source", text("sender.source.desktop_mirror")},
                                             {"description", "2560 \u00D7 1440"},
                                             {"preset", text("sender.profile.standard")},
                                             {"codec", "H.264"}}));
}

TEST_F(SessionConstruction, StoredValuesAreClampedOrRefused) {
    struct Row {
        double stored;
        double expected;
    };
    // Finite values are held to -0.5 through 0.5, so 2.0 becomes 0.5. Infinity is not clamped to
    // the upper end but refused, which leaves the default 0.0.
    for (auto [stored, expected] : std::vector<Row>{{2.0, 0.5}, {-1.0, -0.5}, {std::numeric_limits<double>::infinity(), 0.0}}) {
        // Warmth offset is read from the standard settings, unlike the other preferences in this
        // test, which come from `defaults`.
        host_.standardDefaults->set("app.tarnwick.preferences.iMacWarmthOffset", stored);
        EXPECT_EQ(make()->tone.warmthOffset.get(), expected) << stored;
    }
    // Strength is held to 0 through 1: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    for (auto [stored, expected] : std::vector<Row>{{1.7, 1.0}, {-0.2, 0.0}}) {
        host_.defaults->set("app.tarnwick.preferences.nightShiftStrength", stored);
        EXPECT_EQ(make()->tone.manualNightShiftStrength.get(), expected) << stored;
    }
    host_.defaults->set("app.tarnwick.preferences.nightShiftStrength", "0.9");
    EXPECT_EQ(make()->tone.manualNightShiftStrength.get(), 0.5) << "a text is not a number";
    // Clamping 1.4 gives 1.0, the same as the default, so the brightness alone could not show that
    // the stored value was used. The source "saved" tells the two apart.
    host_.defaults->set("app.tarnwick.preferences.brightness", 1.4);
    auto bright = make();
    EXPECT_EQ(bright->tone.brightness.get(), 1.0);
    EXPECT_EQ(bright->tone.brightnessSource, "saved");
    // NaN cannot be clamped to a range, so it counts as nothing stored and the source goes back to
    // "init".
    host_.defaults->set("app.tarnwick.preferences.brightness", std::nan(""));
    EXPECT_EQ(make()->tone.brightnessSource, "init");
}

TEST_F(SessionConstruction, OnlyExtendChoosesTheExtendedDesktop) {
    for (auto [mode, source] : std::vector<std::pair<const char*, DisplayCaptureSource>>{
             {"extend", DisplayCaptureSource::extendedDesktop},
             {"imacOnly", DisplayCaptureSource::desktopMirror},
             {"mirror", DisplayCaptureSource::desktopMirror}}) {
        // "imacOnly" has no capture source of its own and ends up as desktop mirroring, like
        // "mirror".
        host_.defaults->set("app.tarnwick.preferences.displayMode", mode);
        EXPECT_EQ(make()->capture.captureSource.get(), source) << mode;
    }
}

TEST_F(SessionConstruction, AudioDiagnosticsTurnOffOnlyForZero) {
    for (auto [value, on] : std::vector<std::pair<const char*, bool>>{{"0", false}, {"00", true}, {"false", true}}) {
        // The text must be exactly "0" to turn diagnostics off; "00" and "false" are not read as
        // zero or as no. The variable is set before make() because the session reads it while
        // being built.
        Environment::set("TK_AUDIO_DIAGNOSTICS", value);
        EXPECT_EQ(make()->sound.audioDiagnosticsEnabled, on) << value;
    }
    // Checks the default with no variable set, and also keeps the last value from reaching later
    // tests in the same process.
    Environment::unset("TK_AUDIO_DIAGNOSTICS");
    EXPECT_TRUE(make()->sound.audioDiagnosticsEnabled);
}

TEST_F(SessionConstruction, LanguageAndSourceRemakeTheirTexts) {
    auto s = make();
    // Gives the session a status first, so that the language change has a status text to remake in
    // German.
    s->setStatus(DisplaySenderStatusState::stopped());
    s->capture.language.set(DisplaySenderLanguage::german);
    EXPECT_EQ(s->link.statusText.get(), LocalizationStore::shared().text("sender.status.stopped", DisplaySenderLanguage::german));
    s->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
    // Searches for the part instead of comparing the whole line, since the summary also holds the
    // preset, size and codec. The source name must appear in German, so the earlier language
    // change still holds.
    EXPECT_NE(s->link.streamResolutionText.get().find(
                  LocalizationStore::shared().text("sender.source.extended_desktop", DisplaySenderLanguage::german)),
              std::string::npos);
    // Changing the preset remakes the summary too, now with the larger size in place of 2560 ×
    // 1440.
    s->capture.capturePreset.set(DisplayCapturePreset::native5k);
    EXPECT_NE(s->link.streamResolutionText.get().find("5120 \u00D7 2880"), std::string::npos);
}

}  // namespace
