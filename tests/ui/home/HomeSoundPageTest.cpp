// The sound page's values, rows and texts from the session, the sound facts
// and the driver's state, and what its play switch writes.
#include "ui/home/HomeSoundPage.hpp"

#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/ui/home/HomeText.hpp"

namespace tarnwick {
namespace {

using testing::homeText;

// The name is left out by default, so a test can have a capture device whose output has no known
// name.
HomeSoundFacts withCapture(bool present, std::optional<std::string> name = std::nullopt) {
    return HomeSoundFacts{present, std::move(name)};
}

// The two session flags are always set against each other, so an expectation passes only if the
// right one is read. With playSoundOnIMac true and audioEnabled false, the switch is off with the
// device and on without it. The second half swaps the flags, which rules out a fixed answer.
TEST(HomeSoundPage, ThePlaySwitchReadsTheSoundWithTheCaptureDeviceElseTheChoiceToPlayOnTheIMac) {
    HomeSoundSession session;
    session.playSoundOnIMac = true;
    session.audioEnabled = false;
    EXPECT_FALSE(HomeSoundValues::make(session, withCapture(true), AudioDriverInstallState::current, {}).playSound);
    EXPECT_TRUE(HomeSoundValues::make(session, withCapture(false), AudioDriverInstallState::current, {}).playSound);
    session.playSoundOnIMac = false;
    session.audioEnabled = true;
    EXPECT_TRUE(HomeSoundValues::make(session, withCapture(true), AudioDriverInstallState::current, {}).playSound);
    EXPECT_FALSE(HomeSoundValues::make(session, withCapture(false), AudioDriverInstallState::current, {}).playSound);
}

// The argument says whether the capture device is present. Without it the switch reads
// playSoundOnIMac, as the test above shows, so a press that set only audioEnabled would not change
// what the switch shows. Audio is set in both cases.
TEST(HomeSoundPage, TheSwitchStoresThePlayChoiceOnlyWithoutTheCaptureDevice) {
    EXPECT_FALSE(homeSoundSwitchWrite(true).storesPlaySoundOnIMac);
    EXPECT_TRUE(homeSoundSwitchWrite(true).setsAudioEnabled);
    EXPECT_TRUE(homeSoundSwitchWrite(false).storesPlaySoundOnIMac);
    EXPECT_TRUE(homeSoundSwitchWrite(false).setsAudioEnabled);
}

TEST(HomeSoundPage, TheInstallRowShowsWhileTheDriverIsMissingOlderOrUnreadable) {
    struct Case {
        AudioDriverInstallState state;
        bool shows;
    };
    // A driver newer than expected gets no install row: only a missing, older or unreadable one
    // does.
    for (const Case c : {Case{AudioDriverInstallState::missing, true}, Case{AudioDriverInstallState::older, true},
                         Case{AudioDriverInstallState::unreadable, true}, Case{AudioDriverInstallState::current, false},
                         Case{AudioDriverInstallState::newer, false}}) {
        // Session, facts and connection are left at their defaults, so the driver's state alone
        // decides whether the row is there.
        const auto values = HomeSoundValues::make({}, {}, c.state, {});
        const auto content = HomeSoundPageContent::build(values, DisplaySenderLanguage::english);
        EXPECT_EQ(content.install.has_value(), c.shows) << toString(c.state);
        if (content.install) {
            EXPECT_EQ(content.install->title, homeText("sender.home.install_imac_sound"));
            EXPECT_EQ(content.install->note, homeText("sender.home.install_imac_sound_detail"));
        }
    }
    // No expected version in the bundle: the driver counts as current.
    EXPECT_FALSE(homeSoundDriverNeedsInstall(compareAudioDriverVersions("1.0", std::nullopt)));
}

TEST(HomeSoundPage, DisconnectedByTheWindowsWordElseByTheSessionsLinkAndStream) {
    struct Case {
        std::optional<bool> connected;
        bool isConnected, isStreaming, disconnected;
    };
    // With no word from the window, either a link or a stream counts as connected. A given word
    // wins both ways: true with neither link nor stream is connected, and false with both is
    // disconnected.
    for (const Case c : {Case{std::nullopt, false, false, true}, Case{std::nullopt, true, false, false},
                         Case{std::nullopt, false, true, false}, Case{true, false, false, false},
                         Case{false, true, true, true}}) {
        HomeSoundSession session;
        session.isConnected = c.isConnected;
        session.isStreaming = c.isStreaming;
        const auto values = HomeSoundValues::make(session, {}, AudioDriverInstallState::current, c.connected);
        EXPECT_EQ(values.disconnected, c.disconnected);
        const auto content = HomeSoundPageContent::build(values, DisplaySenderLanguage::english);
        // The footer is tied to the disconnected value, so it must be absent, not merely empty,
        // while connected.
        EXPECT_EQ(content.playFooter, c.disconnected ? std::optional(homeText("sender.v4.apply_on_connect")) : std::nullopt);
    }
}

TEST(HomeSoundPage, TheVolumeNoteNeedsTheCaptureDeviceAndNamesEitherKeyboardOnlyForAProfileVolumeOfOne) {
    struct Case {
        bool capture;
        std::optional<int64_t> profileVolume;
        std::optional<std::string> note;
    };
    // The profile volumes 0 and 2 sit on either side of 1 and keep the plain note, so the rule is
    // equality with 1 and not a threshold or the mere presence of a value.
    for (const Case& c : {Case{false, 1, std::nullopt}, Case{true, std::nullopt, homeText("sender.home.volume_detail")},
                          Case{true, 0, homeText("sender.home.volume_detail")}, Case{true, 2, homeText("sender.home.volume_detail")},
                          Case{true, 1, homeText("sender.home.volume_detail_either")}}) {
        HomeSoundSession session;
        // Both sources of the play switch are on, because the row without the capture device reads
        // playSoundOnIMac and the others read audioEnabled. If either were off, some row would
        // have no output section to look at.
        session.audioEnabled = true;
        session.playSoundOnIMac = true;
        session.profileAudioVolume = c.profileVolume;
        const auto content = HomeSoundPageContent::build(
            HomeSoundValues::make(session, withCapture(c.capture), AudioDriverInstallState::current, true),
            DisplaySenderLanguage::english);
        ASSERT_TRUE(content.output);
        EXPECT_EQ(content.output->volumeNote, c.note);
    }
}

TEST(HomeSoundPage, TheOutputSectionFollowsThePlaySwitchAndItsNameRowTheOutputsName) {
    HomeSoundSession session;
    session.audioEnabled = false;
    // 0.426 is 42.6 percent and must read "43%" below; cutting off the fraction would give "42%".
    session.volume = 0.426;
    // The session is captured by reference, so each call sees the flags as they are at that
    // moment.
    auto build = [&](HomeSoundFacts facts) {
        return HomeSoundPageContent::build(HomeSoundValues::make(session, facts, AudioDriverInstallState::current, {}),
                                           DisplaySenderLanguage::english);
    };
    // A known output name is not enough to bring up the section while the sound is off.
    EXPECT_FALSE(build(withCapture(true, "iMac speakers")).output);
    session.audioEnabled = true;
    const auto named = build(withCapture(true, "iMac speakers"));
    ASSERT_TRUE(named.output);
    EXPECT_EQ(named.output->name, std::optional<std::string>("iMac speakers"));
    EXPECT_EQ(named.output->header, homeText("sender.home.output"));
    EXPECT_EQ(named.percent, "43%");
    // Losing the name takes away only the name row; the section itself stays.
    const auto unnamed = build(withCapture(true));
    ASSERT_TRUE(unnamed.output);
    EXPECT_FALSE(unnamed.output->name);
}

TEST(HomeSoundPage, AVolumeChangeKeepsTheRows) {
    HomeSoundSession session;
    session.audioEnabled = true;
    auto build = [&] {
        return HomeSoundPageContent::build(
            HomeSoundValues::make(session, withCapture(true), AudioDriverInstallState::current, {}),
            DisplaySenderLanguage::english);
    };
    const auto before = build();
    session.volume = 0.9;
    const auto louder = build();
    // The contents differ because the percent text does, yet sameRows holds. The view's test
    // expects the same slider to survive such a change.
    EXPECT_NE(before, louder);
    EXPECT_TRUE(before.sameRows(louder));
    session.audioEnabled = false;
    // Turning the sound off drops the output section, which is a change of rows and not just of
    // values.
    EXPECT_FALSE(before.sameRows(build()));
}

}  // namespace
}  // namespace tarnwick
