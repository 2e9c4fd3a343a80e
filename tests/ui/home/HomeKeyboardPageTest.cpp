// The keyboard page's decisions: the mouse speed scale both ways, the facts a
// presentation replaces, the devices row, a check's hint button and action,
// and the blocks and rows for the situations that change them.
#include "ui/home/HomeKeyboardPage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {
namespace {

using Device = PointerHomeNudge::Device;
using State = ConfigurationCheckState;

// The scale has two logarithmic halves that meet at gain 1 in the middle. Two doublings, 0.25 to
// 1, fill the lower half, and a single one, 1 to 2, fills the upper half. So 0.5, one doubling
// below, sits at 0.5 - 1/4 = 0.25, and the square root of 2, half a doubling above, at 0.5 + 0.5/2
// = 0.75.
TEST(HomeKeyboardSpeed, GainsSitOnALogarithmicScaleAndClampAtTheEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Gains outside 0.25 to 2 land on the nearer end. NaN, which compares false with every number,
    // must come out at the slow end too and not reach the slider as a position.
    const std::pair<double, double> reads[] = {{0.25, 0}, {0.5, 0.25}, {1, 0.5}, {std::sqrt(2.0), 0.75}, {2, 1},
                                               {0.1, 0}, {3, 1}, {nan, 0}, {-1, 0}};
    for (const auto& [gain, position] : reads) EXPECT_NEAR(mouseSpeedPosition(gain), position, 1e-9) << gain;
    // The same points the other way round. Positions outside 0 to 1 are held to the ends, so what
    // is written stays between 0.25 and 2.
    const std::pair<double, double> writes[] = {{0, 0.25}, {0.25, 0.5}, {0.5, 1}, {0.75, std::sqrt(2.0)}, {1, 2},
                                                {-0.5, 0.25}, {1.5, 2}, {nan, 0.25}};
    for (const auto& [position, gain] : writes) EXPECT_NEAR(mouseGainForPosition(position), gain, 1e-9) << position;
    EXPECT_NEAR(mouseGainForPosition(0.75), 1.414, 1e-3);
}

TEST(HomeKeyboardFacts, TheMouseTakesThePersonsChoicesOverTheIMacsReport) {
    EXPECT_EQ(homeMouseState(true, false, std::nullopt, 0.7, std::nullopt, true, false),
              (HomeMouseState{true, false, 0.7, true, false}));
    // A chosen false must win over the reported true: what counts is whether there is a choice,
    // not whether it is true. Without a choice, as in the case above, the reported 0.7 and true
    // are used.
    EXPECT_EQ(homeMouseState(false, true, 1.5, 0.7, false, true, true), (HomeMouseState{false, true, 1.5, false, true}));
}

// The nudge names the mouse and the follow facts name the trackpad, so a test can tell which of
// them a device came from. An unpassed accessibility check together with the receiverMaster role
// is a combination that yields a hint.
HomeKeyboardLive liveSession() {
    HomeKeyboardLive live;
    live.isConnected = true;
    live.role = InputControlRole::receiverMaster;
    live.mouse = {true, true, 2, true, false};
    live.nudgeDevice = Device::mouse;
    live.follow = TrackpadFollowFacts{TrackpadFollowState::onIMac, true, Device::trackpad};
    ConfigurationCheck access;
    access.id = "imacAccess";
    access.permission = TarnPermission::accessibility;
    access.state = State::attention;
    access.onIMac = true;
    live.checks = {access};
    return live;
}

TEST(HomeKeyboardFacts, APresentationReplacesWhatItCarries) {
    const HomeKeyboardLive live = liveSession();
    // A null presentation leaves the session's own facts as they are.
    const HomeKeyboardFacts own = homeKeyboardFacts(live, nullptr);
    EXPECT_TRUE(own.connected);
    EXPECT_EQ(own.nudgeDevice, Device::mouse);
    EXPECT_EQ(own.inputChecks.size(), 1u);
    EXPECT_TRUE(own.canFollow());

    // A bare presentation: not live, no device (whatever the controller says);
    // the mouse, the follow facts and the checks come from the session.
    HomePresentation bare;
    bare.phase = PanelRowPhase::connecting;
    // The phase decides connected, although the session itself is connected. An empty nudge is an
    // answer, meaning no device, whereas the other empty fields fall back to the session.
    const HomeKeyboardFacts fromBare = homeKeyboardFacts(live, &bare);
    EXPECT_FALSE(fromBare.connected);
    EXPECT_EQ(fromBare.nudgeDevice, std::nullopt);
    EXPECT_EQ(fromBare.mouse, live.mouse);
    EXPECT_EQ(fromBare.follow, live.follow);
    EXPECT_EQ(fromBare.inputChecks, own.inputChecks);
    const HomeKeyboardLayout layout = homeKeyboardLayout(fromBare);
    // Both follow from the missing nudge device: there is nothing to give notice of, and the
    // device row places the device on the Mac.
    EXPECT_FALSE(layout.notice);
    EXPECT_EQ(layout.device.whereKey, "sender.home.device_on_mac");

    HomePresentation full;
    full.phase = PanelRowPhase::live;
    full.nudge = Device::trackpad;
    full.mouse = HomeMouseState{false, true, 1, false, true};
    full.trackpadFollow = TrackpadFollowFacts{TrackpadFollowState::onThisMac, false, Device::mouse};
    // A list that is set but empty differs from no list: it replaces the session's one check with
    // none.
    full.inputChecks = std::vector<ConfigurationCheck>{};
    const HomeKeyboardFacts fromFull = homeKeyboardFacts(live, &full);
    EXPECT_TRUE(fromFull.connected);
    EXPECT_EQ(fromFull.nudgeDevice, Device::trackpad);
    EXPECT_EQ(fromFull.mouse, *full.mouse);
    EXPECT_EQ(fromFull.follow, full.trackpadFollow);
    EXPECT_FALSE(fromFull.canFollow());
    EXPECT_TRUE(fromFull.inputChecks.empty());
}

TEST(HomeKeyboardDevices, EachNudgeDeviceHasItsRow) {
    using Tone = HomeKeyboardDeviceRow::Tone;
    EXPECT_EQ(homeKeyboardDeviceRow(Device::mouse), (HomeKeyboardDeviceRow{TarnGlyph::mouse, "sender.home.device_mouse",
                                                                           "sender.home.device_on_imac", Tone::off, true}));
    EXPECT_EQ(homeKeyboardDeviceRow(Device::trackpad),
              (HomeKeyboardDeviceRow{TarnGlyph::trackpad, "sender.home.device_trackpad", "sender.home.device_on_imac",
                                     Tone::off, true}));
    // No device is a case with a row of its own: it borrows the trackpad's glyph and title, but
    // has the ok tone and a false last flag where the other two have off and true.
    EXPECT_EQ(homeKeyboardDeviceRow(std::nullopt),
              (HomeKeyboardDeviceRow{TarnGlyph::trackpad, "sender.home.device_trackpad", "sender.home.device_on_mac",
                                     Tone::ok, false}));
}

// Button and action are decided separately. The action depends on the permission: none without
// one, openOnIMac when onIMac is set, openSystemSettings otherwise. The button also needs the
// attention state and, for the iMac, canOpenOnIMac, so a pending check keeps its action but offers
// nothing to press.
TEST(HomeKeyboardChecks, AHintsButtonAndActionFollowWhereThePermissionIs) {
    using Action = HomeInputCheckHint::Action;
    using O = std::optional<std::string>;
    struct Case {
        State state;
        std::optional<TarnPermission> permission;
        bool onIMac, canOpen;
        O button;
        Action action;
    };
    const auto access = TarnPermission::accessibility;
    const Case cases[] = {
        {State::attention, access, true, true, O("sender.permission.imac.open"), Action::openOnIMac},
        {State::attention, access, true, false, std::nullopt, Action::openOnIMac},
        {State::attention, access, false, false, O("sender.v4.open_system_settings"), Action::openSystemSettings},
        {State::pending, access, true, true, std::nullopt, Action::openOnIMac},
        {State::attention, std::nullopt, true, true, std::nullopt, Action::none},
    };
    for (const auto& c : cases) {
        ConfigurationCheck check;
        check.id = "x";
        check.titleKey = "t";
        check.detailKey = "d";
        check.values = {{"name", "Studio"}};
        check.state = c.state;
        check.permission = c.permission;
        check.onIMac = c.onIMac;
        check.canOpenOnIMac = c.canOpen;
        const HomeInputCheckHint hint = homeInputCheckHint(check);
        EXPECT_EQ(hint.buttonKey, c.button);
        EXPECT_EQ(hint.action, c.action);
        EXPECT_EQ(hint.values, check.values);
    }
}

TEST(HomeKeyboardLayout, BlocksAndRowsFollowTheFacts) {
    // The steps below change this one set of facts in turn, so a value set in one step still holds
    // in the next.
    HomeKeyboardFacts facts = homeKeyboardFacts(liveSession(), nullptr);
    HomeKeyboardLayout layout = homeKeyboardLayout(facts);
    EXPECT_TRUE(layout.notice);
    EXPECT_TRUE(layout.followRow);
    EXPECT_EQ(layout.devicesFooter, "sender.home.devices_keyboard_note");
    EXPECT_EQ(layout.shareFooter, std::nullopt);
    EXPECT_EQ(layout.shareSelected, InputControlRole::receiverMaster);
    EXPECT_EQ(layout.checkHints.size(), 1u);
    EXPECT_TRUE(layout.speedRow && layout.speedEnabled && layout.instantRow);
    EXPECT_FALSE(layout.instantFirst);
    EXPECT_EQ(layout.speedNoteKey, "sender.home.mouse_speed_detail");
    // The session's gain of 2 is the fast end of the scale, hence position 1.
    EXPECT_DOUBLE_EQ(layout.speedPosition, 1);
    EXPECT_FALSE(layout.smoothingRow);

    // A stored senderMaster shows as the "none" choice; no checks, no footer.
    facts.role = InputControlRole::senderMaster;
    facts.connected = false;
    facts.mouse = {false, true, 1, true, true};
    facts.supportsSmoothing = true;
    layout = homeKeyboardLayout(facts);
    EXPECT_EQ(layout.shareSelected, InputControlRole::off);
    // The check is still among the facts; the hint is gone because the role is no longer
    // receiverMaster.
    EXPECT_TRUE(layout.checkHints.empty());
    EXPECT_EQ(layout.devicesFooter, std::nullopt);
    EXPECT_EQ(layout.shareFooter, "sender.v4.apply_on_connect");
    EXPECT_FALSE(layout.speedRow);
    // Without a speed row the instant row leads the section, which is what instantFirst tells the
    // page.
    EXPECT_TRUE(layout.instantRow && layout.instantFirst && layout.pausedPill);
    EXPECT_TRUE(layout.smoothingRow);

    facts.mouse = {true, false, 1, false, true};  // paused, but no instant pointer to pause
    layout = homeKeyboardLayout(facts);
    // connected is still false from the step above, which disables the speed and changes its note
    // while the gain is kept.
    EXPECT_FALSE(layout.speedEnabled);
    EXPECT_EQ(layout.speedNoteKey, "sender.home.mouse_speed_disconnected");
    EXPECT_FALSE(layout.instantRow || layout.pausedPill);
    facts.mouse = {};
    // A default mouse state offers neither speed nor an instant pointer, so the section has no row
    // left to hold.
    EXPECT_FALSE(homeKeyboardLayout(facts).mouseSection());
}

TEST(HomeKeyboardSwipeKeys, OptionControlCommandAsTheCapsOfThisKeyboard) {
    const auto& keys = homeKeyboardSwipeKeys();
    ASSERT_EQ(keys.size(), 3u);
    // The tag is a C string, so it needs a comparison by content; EXPECT_EQ would compare
    // pointers. The tag is what gets stored, and the cap is what the person reads.
    EXPECT_STREQ(keys[0].tag, "option");
    EXPECT_EQ(keys[0].cap, "Alt");
    EXPECT_STREQ(keys[1].tag, "control");
    EXPECT_EQ(keys[1].cap, "Ctrl");
    EXPECT_STREQ(keys[2].tag, "command");
    EXPECT_EQ(keys[2].cap, "Super");
}

}  // namespace
}  // namespace tarnwick
