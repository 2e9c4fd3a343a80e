// This computer's input lent to the iMac: which events may go out, the
// releases, the role in effect under a watch lease, the input-control mode
// message and the buttons injection holds down here.
#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"
#include "tests/session/SessionForwardFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Keeps the order of sending and leaves out other kinds, so a mode message sent along the way does
// not disturb the counts and indexes in the tests.
std::vector<MonitorInputEvent> sentEvents(const std::vector<MonitorPacket>& packets) {
    std::vector<MonitorInputEvent> out;
    for (const auto& p : packets)
        if (p.type == MonitorPacketType::inputEvent) out.push_back(MonitorInputEvent::fromJson(p.payload));
    return out;
}

// Searches from the back, since a test may cause several mode messages and the newest is the one
// in force. With none found it records a failure and returns an empty message, so the caller's
// comparisons still run; an ASSERT cannot be used in a function that returns a value.
MonitorInputControlMode lastMode(const std::vector<MonitorPacket>& packets) {
    for (auto it = packets.rbegin(); it != packets.rend(); ++it)
        if (it->type == MonitorPacketType::inputControlMode) return MonitorInputControlMode::fromJson(it->payload);
    ADD_FAILURE() << "no inputControlMode sent";
    return {};
}

// The 7 and the 99 come back below as watchSession and watchToken of the mode message. The last
// field marks the lease as active.
const SessionWatchLease kLease{7, 3, 99, true};

}  // namespace

TEST_F(SessionForward, TheRouteRuleDecidesWhichEventsGoOut) {
    struct Case {
        InputControlRole role;
        bool connected, visiting, relaying, sent;
    };
    // An event goes out when the link is connected and at least one of three things holds: this
    // computer is the master, a desktop visit is on, or a prompt is being relayed. The last two
    // rows show that without a connection neither the role nor the other two help.
    const Case cases[] = {
        {InputControlRole::receiverMaster, true, false, false, false},
        {InputControlRole::off, true, false, false, false},
        {InputControlRole::senderMaster, true, false, false, true},
        {InputControlRole::receiverMaster, true, true, false, true},
        {InputControlRole::off, true, false, true, true},
        {InputControlRole::senderMaster, false, false, false, false},
        {InputControlRole::off, false, true, true, false},
    };
    for (const auto& c : cases) {
        auto session = makeSession();
        session->pointer.inputControlRole.set(c.role);
        session->link.isConnected.set(c.connected);
        relay_.visiting = c.visiting;
        relay_.relaying = c.relaying;
        MonitorInputEvent move;
        move.kind = "mouseMoved";
        move.dx = 3;
        session->sendInputEvent(move);
        const auto events = sentEvents(sentPackets());
        EXPECT_EQ(events.size(), c.sent ? 1u : 0u)
            << "role " << toString(c.role) << " connected " << c.connected << " visiting " << c.visiting;
        if (c.sent && !events.empty()) {
            EXPECT_EQ(events[0].dx, 3);
        }
    }
}

TEST_F(SessionForward, ReleasesGoKeysFirstThenButtonsOnlyWhileTheRouteAllows) {
    auto session = makeSession();
    session->pointer.inputControlRole.set(InputControlRole::senderMaster);
    // Two keys and two buttons give four events: key 0, key 11, then button 0 as leftUp and button
    // 2 as otherUp. Key code 0 is a real key and must not be mistaken for "no key"; a button event
    // carries no key code at all.
    session->sendRelease({0, 11}, {0, 2});
    const auto events = sentEvents(sentPackets());
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, "keyUp");
    EXPECT_EQ(events[0].keyCode, 0);
    EXPECT_EQ(events[1].kind, "keyUp");
    EXPECT_EQ(events[1].keyCode, 11);
    EXPECT_EQ(events[2].kind, "leftUp");
    EXPECT_EQ(events[3].kind, "otherUp");
    EXPECT_FALSE(events[2].keyCode);

    // The iMac drives this computer: nothing, and nothing is kept for later.
    clearSent();
    session->pointer.inputControlRole.set(InputControlRole::receiverMaster);
    session->sendRelease({0}, {1});
    EXPECT_TRUE(sentEvents(sentPackets()).empty());
    // The role allows sending again, but the release refused above must not follow now. The next
    // one fails for the other reason, a missing connection, and after reconnecting the list is
    // still empty: a late release could hit a key that has since been pressed again.
    session->pointer.inputControlRole.set(InputControlRole::senderMaster);
    session->link.isConnected.set(false);
    session->sendRelease({0, 11}, {0, 1, 2});
    session->link.isConnected.set(true);
    EXPECT_TRUE(sentEvents(sentPackets()).empty());
}

TEST_F(SessionForward, AWatchLeaseMakesThisComputerTheMasterOnlyForTheControllersEpisode) {
    struct Case {
        const char* name;
        bool watchSwitch;
        std::optional<SessionWatchLease> own, controller;
        InputControlRole expected;
    };
    SessionWatchLease otherToken = kLease;
    otherToken.token = 100;
    SessionWatchLease inactive = kLease;
    inactive.isActive = false;
    SessionWatchLease noToken = kLease;
    noToken.token = 0;
    // The episode counts when the switch is on, both leases exist, the controller's is active and
    // the tokens agree. Token 0 stands for none, so two equal leases with 0 do not match. The
    // session's own role is left alone, and receiverMaster is what remains in the failing rows.
    const Case cases[] = {
        {"matching episode", true, kLease, kLease, InputControlRole::senderMaster},
        {"switch off", false, kLease, kLease, InputControlRole::receiverMaster},
        {"other token", true, kLease, otherToken, InputControlRole::receiverMaster},
        {"controller lease inactive", true, kLease, inactive, InputControlRole::receiverMaster},
        {"no token", true, noToken, noToken, InputControlRole::receiverMaster},
        {"no controller lease", true, kLease, std::nullopt, InputControlRole::receiverMaster},
        {"no own lease", true, std::nullopt, kLease, InputControlRole::receiverMaster},
    };
    for (const auto& c : cases) {
        // Holds for one pass of the loop, so the switch of one row does not reach the next.
        ScopedVariable watch("TK_WATCH_ON_IMAC", c.watchSwitch ? "1" : "0");
        auto session = makeSession();
        relay_.controllerLease = c.controller;
        // Written directly into the field instead of through setWatchInputLease, so that just the
        // calculation of the role is tested, without the messages and releases a change of lease
        // brings.
        session->forward.watchInputLease = c.own;
        EXPECT_EQ(session->effectiveInputRole(), c.expected) << c.name;
    }
}

TEST_F(SessionForward, TheInputControlModeCarriesTrackpadAndWatchFieldsOnlyInTheirRoles) {
    const TrackpadChoices trackpad{1, 1, 0, 1, 0};
    struct Case {
        const char* name;
        InputControlRole role;
        std::optional<TrackpadChoices> trackpad;
        bool lease;
        std::optional<int64_t> trackpadSync, clicking, watchToken;
    };
    // The sync field goes out whenever there are trackpad choices, even with the role off;
    // clicking needs the iMac to be driving as well. The watch row has receiverMaster as its
    // stored role, yet its token is sent because the lease makes this computer the master.
    const Case cases[] = {
        {"iMac drives, sync off", InputControlRole::receiverMaster, std::nullopt, false, std::nullopt, std::nullopt,
         std::nullopt},
        {"off, sync on", InputControlRole::off, trackpad, false, 1, std::nullopt, std::nullopt},
        {"iMac drives, sync on", InputControlRole::receiverMaster, trackpad, false, 1, 1, std::nullopt},
        {"watch episode", InputControlRole::receiverMaster, std::nullopt, true, std::nullopt, std::nullopt, 99},
    };
    for (const auto& c : cases) {
        ScopedVariable watch("TK_WATCH_ON_IMAC", "1");
        auto session = makeSession();
        relay_.trackpad = c.trackpad;
        relay_.controllerLease = c.lease ? std::optional(kLease) : std::nullopt;
        session->forward.watchInputLease = c.lease ? std::optional(kLease) : std::nullopt;
        session->pointer.inputControlRole.set(c.role);
        session->sendInputControlMode();
        const auto mode = lastMode(sentPackets());
        EXPECT_EQ(mode.mode, toString(session->effectiveInputRole())) << c.name;
        EXPECT_EQ(mode.trackpadSync, c.trackpadSync) << c.name;
        EXPECT_EQ(mode.clicking, c.clicking) << c.name;
        EXPECT_EQ(mode.watchToken, c.watchToken) << c.name;
        EXPECT_EQ(mode.desktopSwipeKey, "option") << c.name;
    }
    // The last row was the watch episode, so the relay must have been told the role in effect,
    // senderMaster, and not the stored receiverMaster.
    EXPECT_EQ(relay_.modesNoted.back(), "senderMaster");
}

TEST_F(SessionForward, LeavingTheIMacsControlReleasesTheButtonsInjectionHolds) {
    ScopedVariable watch("TK_WATCH_ON_IMAC", "1");
    auto session = makeSession();
    relay_.controllerLease = kLease;
    {
        // The buttons are written under the injection's lock. The inner block gives it back before
        // setWatchInputLease runs, which clears these same fields itself.
        std::lock_guard lock(session->inbound.injection->lock);
        // Bit n stands for button n, so 0b101 means that buttons 0 and 2 are down. They must be
        // let go when the iMac loses control, as its own button-up events would no longer be
        // injected and the buttons would stay pressed on this computer.
        session->forward.injectedButtons.pressed = 0b101;
        session->forward.injectedButtons.clickCount = 2;
    }
    session->setWatchInputLease(kLease);  // receiverMaster -> senderMaster
    EXPECT_EQ(relay_.mouseUps, (std::vector<int>{0, 2}));
    EXPECT_EQ(relay_.modifierReleases, 1);
    EXPECT_EQ(session->forward.injectedButtons.pressed, 0);
    EXPECT_EQ(session->forward.injectedButtons.clickCount, 0);
    EXPECT_EQ(lastMode(sentPackets()).watchSession, 7);

    // Back to the iMac: no release; the lease's end brings the watch back.
    relay_.mouseUps.clear();
    session->forward.injectedButtons.pressed = 0b010;
    // Now control goes to the iMac, so a button held by injection can still be ended by the iMac
    // itself and button 1 is left down.
    session->setWatchInputLease(std::nullopt);
    EXPECT_TRUE(relay_.mouseUps.empty());
    EXPECT_EQ(relay_.comeBacks, 0);
    // The watch is brought back by a delayed step on the main queue: nothing has happened right
    // after the lease ends, and one call has been made once the queue's clock has moved on by 0.1.
    MainQueue::pumped()->advance(0.1);
    EXPECT_EQ(relay_.comeBacks, 1);
    EXPECT_EQ(lastMode(sentPackets()).mode, "receiverMaster");
}

TEST_F(SessionForward, WithTheWatchSwitchOffAnEndedLeaseOnlySendsTheMode) {
    ScopedVariable watch("TK_WATCH_ON_IMAC", "0");
    auto session = makeSession();
    relay_.controllerLease = kLease;
    session->setWatchInputLease(kLease);
    // Setting the lease may send a mode of its own; clearing makes the count of one below belong
    // to the end of the lease.
    clearSent();
    session->setWatchInputLease(std::nullopt);
    // The same wait after which the previous test saw the watch come back, so the 0 is not just a
    // check made too early.
    MainQueue::pumped()->advance(0.1);
    EXPECT_EQ(relay_.comeBacks, 0);
    EXPECT_EQ(sentOf(MonitorPacketType::inputControlMode).size(), 1u);
}

TEST_F(SessionForward, TheSwipeKeyAndTheRoleReachTheReceiverOnlyWhenItsInputIsLive) {
    auto session = makeSession();
    session->pointer.inputControlRole.set(InputControlRole::off);
    session->setDesktopSwipeKey("command");
    // With the role off the receiver's input is not live, so the new key is not announced. The
    // change to "control" under receiverMaster is.
    EXPECT_TRUE(sentOf(MonitorPacketType::inputControlMode).empty());
    session->pointer.inputControlRole.set(InputControlRole::receiverMaster);
    session->setDesktopSwipeKey("control");
    ASSERT_EQ(sentOf(MonitorPacketType::inputControlMode).size(), 1u);
    EXPECT_EQ(lastMode(sentPackets()).desktopSwipeKey, "control");

    clearSent();
    session->setInputControlRole(InputControlRole::senderMaster);
    EXPECT_EQ(lastMode(sentPackets()).mode, "senderMaster");
    // The injection keeps its own copy of the role, read and written under its lock. If it were
    // not updated along with the mode message, it would go on acting on the old role.
    std::lock_guard lock(session->inbound.injection->lock);
    EXPECT_EQ(session->inbound.injection->role, InputControlRole::senderMaster);
}

TEST_F(SessionForward, ReverseScrollingIsPublishedAndStored) {
    auto session = makeSession();
    session->setReverseTrackpadScrolling(true);
    EXPECT_TRUE(session->pointer.reverseTrackpadScrolling.get());
    EXPECT_EQ(host_.defaults->value("app.tarnwick.preferences.reverseTrackpadScrolling.v2"), DefaultsValue(true));
}

TEST_F(SessionForward, TheDesktopVisitIsOnOnlyForAReceiverWithItWhileConnectedAndNotWatching) {
    using Setting = SessionInputRelayPort::DesktopVisitSetting;
    std::vector<Setting> settings;
    host_.neighbours.inputRelay.configureDesktopVisit = [&](const Setting& s) { settings.push_back(s); };
    struct Case {
        const char* name;
        std::optional<int64_t> version;
        bool connected, watching;
        Setting expected;
    };
    // The first flag needs a visit version of at least 1, a connection and no watching. The last
    // flag ignores watching: it stays true in the final row, while the visit itself is off.
    const Case cases[] = {
        {"receiver with visits", 1, true, false, {true, "command", true}},
        {"no visit version", std::nullopt, true, false, {false, "command", false}},
        {"version 0", 0, true, false, {false, "command", false}},
        {"disconnected", 1, false, false, {false, "command", false}},
        {"watching on the iMac", 1, true, true, {false, "command", true}},
    };
    for (const auto& c : cases) {
        auto session = makeSession();
        session->receiver.receiverDesktopVisitVersion = c.version;
        session->link.isConnected.set(c.connected);
        relay_.controllerLease = c.watching ? std::optional(SessionWatchLease{1, 1, 1, true}) : std::nullopt;
        // Building the session and changing the connection may already have configured the visit.
        // Clearing first means that the single setting below comes from the swipe key call, which
        // serves as the trigger.
        settings.clear();
        session->setDesktopSwipeKey("command");
        ASSERT_EQ(settings.size(), 1u) << c.name;
        EXPECT_EQ(settings[0], c.expected) << c.name;
    }
}

TEST_F(SessionForward, AskingSomethingFollowsThePromptRelay) {
    auto session = makeSession();
    int changes = 0;
    auto subscription = session->receiver.iMacAskingSomething.subscribe([&](const bool&) { ++changes; });
    // Each value comes twice, but the state starts at false, so just two of the four updates
    // change it: to true on the first and back to false on the third. The repeats must not notify
    // the subscribers.
    for (bool relaying : {true, true, false, false}) {
        relay_.relaying = relaying;
        session->updateIMacAskingSomething();
        EXPECT_EQ(session->receiver.iMacAskingSomething.get(), relaying);
    }
    EXPECT_EQ(changes, 2);
}
