// The controller on a manual clock with a scripted cable and session; the
// "[autoconnect] " lines it writes are the oracle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autoconnect/AutoConnect.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/autoconnect/ScriptedSession.hpp"

namespace tarnwick {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Link = InterfaceStore::Link;
using testing::ScriptedSession;

constexpr uint32_t kBridgeIndex = 7;
const Link kBridgeUp{"bridge0", kBridgeIndex, true, {"169.254.10.1"}};
const AutoConnectLookup::Peer kIMac{"iMac", std::nullopt, "169.254.10.2", kBridgeIndex};

// The parts handed to the controller are lambdas that read these members when they are called. A
// test can therefore change the cable, the Thunderbolt snapshot or the USB setting in mid-run
// without building a new controller, and nothing moves until the clock is advanced or an event is
// sent.
struct Controller : ::testing::Test {
    // Time starts at 1000 and moves only by advance(). The settling test counts in absolute times
    // from this value.
    ManualClock clock{1000};
    std::vector<Link> links;
    std::vector<std::string> peers;
    std::vector<std::string> lines;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<CableMonitor> monitor;
    std::shared_ptr<AutoConnect> autoConnect;
    // Left empty, a probe is swallowed: its callback is dropped and the bridge neither answers nor
    // refuses. Tests about handing back to the bridge set their own.
    BridgeProber prober;
    ThunderboltSnapshot thunderbolt;
    bool usbEnabled = false;
    bool prefersUSB = false;
    bool screensAsleepAtStart = false, screenLockedAtStart = false;
    std::optional<double> napAsked;  // seconds before now
    // Unset, the controller sees the USB addresses the monitor holds. Set, it sees this map
    // instead, so a test can offer an address the monitor does not know.
    std::optional<AutoConnectLookup::AddressMap> usbSnapshot;
    std::function<void()> standbyLinkChanged;
    int displaysRestored = 0;
    std::vector<DiscoveredReceiver> discovered;

    // Builds a fresh monitor as well as a controller. firstSession hands out whatever `session`
    // holds when it is asked, so a test that wants a new session replaces that member before it
    // calls this.
    std::shared_ptr<AutoConnect> make(bool testHost = false) {
        CableMonitor::System system;
        system.links = [this] { return links; };
        system.peers = [this] { return peers; };
        // The last argument runs the function it is given on the spot, so the effects of a refresh
        // are there when the call returns and the tests need no event loop.
        monitor = std::make_shared<CableMonitor>(system, clock.clock(), [](std::function<void()> f) { f(); });
        AutoConnect::Parts parts;
        parts.service.firstSession = [this] { return std::static_pointer_cast<AutoConnectSession>(session); };
        parts.monitor = monitor;
        parts.defaults = defaults;
        parts.clock = clock.clock();
        // Wall time and the monotonic clock are the same manual clock, so the age of a nap and the
        // debounces run on one time line.
        parts.wallClock = [this] { return clock.now(); };
        parts.testHost = testHost;
        parts.logSink = [this](const std::string& line) { lines.push_back(line); };
        parts.bridgeProber = [this](const std::string& host, const std::string& local, uint16_t port,
                                    std::function<void(bool)> done) {
            if (prober) prober(host, local, port, std::move(done));
        };
        parts.service.prefersUSB = [this] { return prefersUSB; };
        parts.service.discoveredReceivers = [this] { return discovered; };
        parts.restorePrimaryDisplay = [this] { ++displaysRestored; };
        parts.screensAreAsleep = [this] { return screensAsleepAtStart; };
        parts.screenIsLocked = [this] { return screenLockedAtStart; };
        parts.lastNapRequest = [this]() -> std::optional<double> {
            if (!napAsked) return std::nullopt;
            // The member holds an age and the controller wants a point in time. At 1004 an age of
            // 30 becomes 974, and the age stays 30 however far the clock has moved.
            return clock.now() - *napAsked;
        };
        parts.thunderboltSnapshot = [this] { return thunderbolt; };
        parts.usbEnabled = [this] { return usbEnabled; };
        parts.addressSnapshot = [this] { return usbSnapshot ? *usbSnapshot : monitor->usbAddresses(); };
        parts.watchStandbyLink = [this](std::function<void()> changed) {
            // The callback is kept so that a test can announce a standby link change itself. The
            // returned pointer only serves as a handle for the watch.
            standbyLinkChanged = std::move(changed);
            return std::make_shared<int>(0);
        };
        return AutoConnect::make(std::move(parts));
    }
    // Each test starts with a controller that is built but not started, so there is still room to
    // set members or to build another one first.
    void SetUp() override { autoConnect = make(); }

    // The lists are changed first and then refreshed, so the monitor reads the new state now and
    // not at its own next look.
    void plugBridge() {
        links = {kBridgeUp};
        peers = {"D1"};
        monitor->refresh();
    }
    void unplugBridge() {
        // The bridge stays in the list, inactive and without addresses, and the peer goes with it.
        // An unplugged cable does not make the interface vanish.
        links = {{"bridge0", kBridgeIndex, false, {}}};
        peers = {};
        monitor->refresh();
    }
    // Cable up, Bonjour answered, the session dialled and streaming.
    void streamOverBridge() {
        // The order matters: the controller has to run before the cable appears, and the link-up
        // debounce of 1 s has to pass before a Bonjour answer can lead to a dial.
        autoConnect->start();
        plugBridge();
        clock.advance(1);
        autoConnect->cablePeersFound({kIMac});
        // A fatal assertion needs a function returning void, and it leaves only this helper; the
        // test that called it goes on.
        ASSERT_EQ(session->dials, 1);
        session->setState(true, true);
    }
    // The cable up, the iMac dialled, connected without a stream for 8 s: a retry is pending.
    void dialWithoutAStream() {
        autoConnect->start();
        plugBridge();
        clock.advance(1);
        autoConnect->cablePeersFound({kIMac});
        session->setState(true, false);
        // The clock stops right at the watchdog. The retry it scheduled is due 2 s later and has
        // not run when the helper returns.
        clock.advance(8);
    }
    // Compares whole lines, not parts of them, so a wrong number or a changed suffix counts as not
    // logged.
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    std::vector<std::string> linesSince(size_t from) const { return {lines.begin() + long(from), lines.end()}; }
};

TEST_F(Controller, BridgeUpFindsTheIMacDialsAndSavesThePairAtTheStreamStart) {
    autoConnect->start();
    plugBridge();
    clock.advance(0.9);
    EXPECT_EQ(session->dials, 0);  // the 1 s debounce
    clock.advance(0.1);
    autoConnect->cablePeersFound({kIMac});
    EXPECT_TRUE(logged("Bonjour found the saved Display at 169.254.10.2 from 169.254.10.1")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(logged("connecting to 169.254.10.2 from 169.254.10.1 (desktopMirror, native5k)"));
    EXPECT_EQ(session->dials, 1);
    // The pair is wiped after the dial, so the record read back below can only have been written
    // when the stream started.
    defaults->removeObject(kAutoConnectCablePairKey);
    session->setState(true, true);
    auto saved = loadIdentityDictionary(*defaults, kAutoConnectCablePairKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["receiver"], "169.254.10.2");
    EXPECT_EQ((*saved)["local"], "169.254.10.1");
    EXPECT_EQ((*saved)["transport"], "thunderboltBridge");
    EXPECT_EQ((*saved)["service"], "service:iMac");
}

TEST_F(Controller, NoStreamWithinEightSecondsDisconnectsAndRetries) {
    autoConnect->start();
    plugBridge();
    clock.advance(1);
    autoConnect->cablePeersFound({kIMac});
    // Connected without a picture. The watchdog counts from the dial, which happened at this same
    // clock time: 7.9 s must pass quietly and the next 0.1 s must end the session.
    session->setState(true, false);
    clock.advance(7.9);
    EXPECT_FALSE(logged("no stream after 8 s: disconnect, retry in 2 s"));
    clock.advance(0.1);
    EXPECT_TRUE(logged("no stream after 8 s: disconnect, retry in 2 s")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(session->connected);
}

TEST_F(Controller, AShortDropWhileStreamingReconnectsAtOnce) {
    streamOverBridge();
    unplugBridge();
    clock.advance(2);  // the down debounce
    EXPECT_FALSE(session->streaming);
    clock.advance(1);
    plugBridge();
    clock.advance(2);  // the up debounce, moved on once by the USB gate closing again
    // The gap runs from the unplugging to the link counting as up again: 2 s and 1 s unplugged,
    // plus the up debounce of 1 s, or 2 s when it is started over once. Hence 4.0 or 5.0 s.
    EXPECT_THAT(lines, Contains(::testing::MatchesRegex(
                           "stream/session interrupted by link flap \\([45]\\.0 s\\); reconnecting immediately")))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(logged("reconnecting after link flap: connect"));
}

TEST_F(Controller, AShortDropWithNothingLiveWaitsForASteadyLink) {
    autoConnect->start();
    plugBridge();
    clock.advance(1);
    unplugBridge();
    // Long enough for the 2 s down debounce, so the link counts as lost. No peer was ever
    // reported, so there was no stream to bring back, which is what sets this drop apart from the
    // one that reconnects at once.
    clock.advance(2.5);
    plugBridge();
    clock.advance(1);
    EXPECT_TRUE(logged("waiting for 90 s of steady link before reconnecting (the receiver was probably asleep)"))
        << ::testing::PrintToString(lines);
    // Only lines written from here on are searched, and the steps of 89.9 s and 0.1 s pin the wait
    // to 90 s.
    const size_t mark = lines.size();
    clock.advance(89.9);
    EXPECT_THAT(linesSince(mark), Not(Contains(HasSubstr("cable link steady"))));
    clock.advance(0.1);
    EXPECT_THAT(linesSince(mark), Contains("cable link steady for 90 s: connect"));
}

TEST_F(Controller, TwoDirectDialsWithoutAStreamPauseDirectDialling) {
    // The stored Thunderbolt pair is what allows a dial with no Bonjour answer; this test never
    // reports a peer, so each dial it sees is a direct one.
    storeIdentityDictionary(*defaults, kAutoConnectThunderboltPairKey,
                            {{"receiver", "169.254.10.2"}, {"local", "169.254.10.1"}, {"transport", "thunderboltBridge"}});
    autoConnect->start();
    plugBridge();
    clock.advance(1);
    const std::string direct = "dialling the saved Thunderbolt Display at 169.254.10.2 from 169.254.10.1 at once (no Bonjour wait)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), direct), 1);
    // The 8 s watchdog ends the first dial and the first back-off is 2 s, so the second direct
    // dial falls exactly at the end of this step.
    clock.advance(8 + 2);  // no stream, then the retry dials directly again
    EXPECT_EQ(std::count(lines.begin(), lines.end(), direct), 2) << ::testing::PrintToString(lines);
    // The second failure waits 4 s. The retry does run, but after two direct dials without a
    // picture it looks for a peer and finds none, so neither count may move.
    clock.advance(8 + 4);  // paused: the retry waits for Bonjour instead
    EXPECT_EQ(std::count(lines.begin(), lines.end(), direct), 2);
    EXPECT_EQ(session->dials, 2);
}

TEST_F(Controller, LockUnlockAndWake) {
    // Leaves a retry pending, which the lock has to cancel; the line below is expected to name
    // that cancellation.
    dialWithoutAStream();
    autoConnect->screenLockChanged(true);
    EXPECT_TRUE(logged("screen locked: cancel retry")) << ::testing::PrintToString(lines);
    autoConnect->screenLockChanged(false);
    EXPECT_TRUE(logged("screen unlocked: connect"));
    autoConnect->macDidWake();
    // The first wake started a recovery that still runs. A second one must join it and not begin
    // again, which the folded line shows.
    autoConnect->macDidWake();
    EXPECT_TRUE(logged("link interrupted (wake): the Mac woke"));
    EXPECT_TRUE(logged("link interruption (wake) folded into the recovery that is already running"));
}

TEST_F(Controller, PictureReturnAfterTheScreensWake) {
    streamOverBridge();
    autoConnect->screensSleepChanged(true);
    // Written straight to the field and not through setState, so the loss is there to be found
    // when the screens wake.
    session->streaming = false;  // the picture went while the screens slept
    autoConnect->screensSleepChanged(false);
    // The time is taken from the screens' wake to the returning picture and printed with two
    // decimals, hence "2.50 s".
    clock.advance(2.5);
    autoConnect->pictureReturned();
    EXPECT_TRUE(logged("picture returned by itself in 2.50 s")) << ::testing::PrintToString(lines);
}

TEST_F(Controller, StartingWithTheScreensAsleepAndLockedConnectsNothing) {
    screensAsleepAtStart = screenLockedAtStart = true;
    autoConnect = make();
    links = {kBridgeUp};
    peers = {"D1"};
    autoConnect->start();
    EXPECT_TRUE(logged("starting with the screens asleep, locked")) << ::testing::PrintToString(lines);
    clock.advance(5);
    autoConnect->cablePeersFound({kIMac});
    EXPECT_EQ(session->dials, 0);
    // Either condition alone holds the connect back. With the wake first the screen is still
    // locked, so it is the unlock that finds nothing left in the way and connects.
    autoConnect->screensSleepChanged(false);
    autoConnect->screenLockChanged(false);
    EXPECT_TRUE(logged("screen unlocked: connect")) << ::testing::PrintToString(lines);
}

TEST_F(Controller, ATestHostNeverStarts) {
    // The controller from SetUp shares `lines` but was never started, so the whole log has to be
    // the single refusal line.
    auto underTest = make(true);
    underTest->start();
    EXPECT_EQ(lines, std::vector<std::string>{
                         "a test copy of the app never auto-connects: not started (no cable, link or Bonjour watch)"});
    plugBridge();
    clock.advance(5);
    EXPECT_EQ(session->dials, 0);
}

TEST_F(Controller, TheBridgeAnsweringTwiceAfterTenQuietSecondsHandsBack) {
    storeIdentityDictionary(*defaults, kAutoConnectThunderboltPairKey,
                            {{"receiver", "169.254.10.2"}, {"local", "169.254.10.1"}, {"transport", "thunderboltBridge"}});
    std::vector<double> probes;
    prober = [&](const std::string& host, const std::string& local, uint16_t port, std::function<void(bool)> done) {
        // The probe has to go to the stored pair's receiver and from its local address; no peer is
        // reported in this test, so the controller has no other source for them.
        EXPECT_EQ(host + " " + local + " " + std::to_string(port), "169.254.10.2 169.254.10.1 54321");
        probes.push_back(clock.now());
        done(true);
    };
    // streaming over the USB cable
    const Link usbCable{"usb0", 9, true, {"169.254.20.1"}};
    // The scripted session is given its cable and addresses by hand. No dial takes place for it,
    // which is why the dial count at the end is 1 and not 2.
    session->transport = TransportKind::usbCable;
    links = {usbCable};
    autoConnect->start();
    clock.advance(4);  // the USB cable counts once Thunderbolt has been gone for 3 s
    session->receiver = "169.254.20.2";
    session->local = "169.254.20.1";
    session->setState(true, true);
    // the Thunderbolt bridge comes back
    const double plugged = clock.now();
    links = {kBridgeUp, usbCable};
    peers = {"D1"};
    monitor->refresh();
    const std::string handBack = "link interrupted (cable): the Thunderbolt bridge answered twice after ten quiet seconds";
    // The first probe comes no earlier than 10 s after the bridge's return and the second 2 s
    // after that. At 11.5 s only one answer can be in, so the stream must still be on USB; one
    // second later the second answer has arrived.
    clock.advance(11.5);
    ASSERT_FALSE(probes.empty()) << ::testing::PrintToString(lines);
    EXPECT_GE(probes.front() - plugged, 10);  // nothing counts in the quiet ten seconds
    EXPECT_FALSE(logged(handBack));
    clock.advance(1);
    EXPECT_TRUE(logged(handBack)) << ::testing::PrintToString(lines);
    // the next attempt dials the Thunderbolt target
    EXPECT_EQ(session->transport, TransportKind::thunderboltBridge);
    EXPECT_EQ(session->receiver, "169.254.10.2");
    EXPECT_EQ(session->dials, 1);
}

TEST_F(Controller, ABridgeChangeBetweenTheAnswersRestartsTheHandBackSeries) {
    storeIdentityDictionary(*defaults, kAutoConnectThunderboltPairKey,
                            {{"receiver", "169.254.10.2"}, {"local", "169.254.10.1"}, {"transport", "thunderboltBridge"}});
    // Holding the answers back lets the test decide whether an answer lands before or after a link
    // change.
    std::vector<std::function<void(bool)>> pending;  // probe answers, given by the test
    prober = [&](const std::string&, const std::string&, uint16_t, std::function<void(bool)> done) {
        pending.push_back(std::move(done));
    };
    const Link usbCable{"usb0", 9, true, {"169.254.20.1"}};
    session->transport = TransportKind::usbCable;
    links = {usbCable};
    autoConnect->start();
    clock.advance(4);
    session->receiver = "169.254.20.2";
    session->local = "169.254.20.1";
    session->setState(true, true);
    links = {kBridgeUp, usbCable};
    peers = {"D1"};
    monitor->refresh();
    const std::string handBack = "link interrupted (cable): the Thunderbolt bridge answered twice after ten quiet seconds";
    auto answerAll = [&] {
        // The list is taken out before the answers run, because an answer may lead to a new probe,
        // and that would append to the list being walked. The clear() puts the moved-from vector
        // into a known state.
        auto answers = std::move(pending);
        pending.clear();
        for (auto& done : answers) done(true);
    };
    clock.advance(10);
    ASSERT_EQ(pending.size(), 1u) << "the first probe after ten quiet seconds";
    answerAll();  // the first answer of the series
    clock.advance(1);
    // A second Thunderbolt peer shows up: a link change, so the series starts again.
    peers = {"D1", "D2"};
    monitor->refresh();
    const double changed = clock.now();
    clock.advance(1);
    answerAll();  // in flight across the change: it does not count
    // One second has passed since the change and eight more follow, so the last answer of this
    // loop comes at 9 s, still inside the quiet ten.
    for (int second = 0; second < 8; ++second) {
        clock.advance(1);
        answerAll();
    }
    EXPECT_FALSE(logged(handBack)) << "no answer counts within ten seconds of the change";
    // The 20 s bound ends the loop if the hand-back never comes; the check after it then fails
    // instead of the test hanging.
    while (!logged(handBack) && clock.now() - changed < 20) {
        clock.advance(1);
        answerAll();
    }
    EXPECT_TRUE(logged(handBack)) << ::testing::PrintToString(lines);
    // Quiet until 10 s, first answer then, second at 12 s. A smaller value would mean that an
    // answer from before the change had been counted.
    EXPECT_GE(clock.now() - changed, 12) << "ten quiet seconds after the change, then two answers 2 s apart";
}

TEST_F(Controller, TheBridgeReturningUnderAUSBStreamRestartsItOnlyAfterANapThisMacAskedFor) {
    struct Case {
        std::optional<double> napAsked;
        bool restarts;
    };
    const std::string afterNap =
        "link interrupted (cable): the Thunderbolt link returned after the nap this Mac asked for";
    // The limit is 90 s and includes it: 90 restarts the stream, 91 does not, and neither does a
    // Mac that asked for no nap.
    for (const Case& c : {Case{std::nullopt, false}, Case{30, true}, Case{90, true}, Case{91, false}}) {
        lines.clear();
        // Session and controller are replaced in this order, as the new controller has to be
        // handed the new session. The lines are cleared too, or the restart logged by an earlier
        // case would satisfy a later one.
        session = std::make_shared<ScriptedSession>();
        autoConnect = make();
        napAsked = c.napAsked;
        const Link usbCable{"usb0", 9, true, {"169.254.20.1"}};
        session->transport = TransportKind::usbCable;
        links = {usbCable};
        peers = {};
        autoConnect->start();
        clock.advance(4);
        session->pointAt({"169.254.20.2", "169.254.20.1", TransportKind::usbCable, std::nullopt, std::nullopt, false});
        session->setState(true, true);
        links = {kBridgeUp, usbCable};
        peers = {"D1"};
        monitor->refresh();
        const std::string nap = c.napAsked ? std::to_string(*c.napAsked) : "none";
        EXPECT_EQ(logged(afterNap), c.restarts) << "nap " << nap << ::testing::PrintToString(lines);
        // A restart ends the scripted stream, so streaming has to be the exact opposite of the
        // expected restart. This catches a line that is logged without anything being done.
        EXPECT_EQ(session->streaming, !c.restarts) << "nap " << nap;
    }
}

TEST_F(Controller, ARefusingReceiverIsRetriedEverySecondAndAUserStopHolds) {
    autoConnect->start();
    plugBridge();
    clock.advance(1);
    autoConnect->cablePeersFound({kIMac});
    // Calling an empty std::function throws, so the test makes sure the controller has installed
    // its callback before it plays the refusal.
    ASSERT_TRUE(session->watcher.refused);
    session->watcher.refused();
    EXPECT_TRUE(logged("the iMac app isn't listening yet: retry in 1 s")) << ::testing::PrintToString(lines);
    // A refusal is retried after 1 s, while a dial that brings no picture waits 2 s at first.
    clock.advance(1);
    EXPECT_TRUE(logged("retry: connect"));
    autoConnect->userStoppedSession(session->id());
    EXPECT_TRUE(autoConnect->waitingForUser());
    const int dials = session->dials;
    // The longest back-off is 30 s, so a retry left over from any stage of it would have shown by
    // now.
    clock.advance(30);  // no retry and no idle restart while the person's stop holds
    EXPECT_EQ(session->dials, dials);
}

TEST_F(Controller, ADeadBridgeIsLoggedAndCountedTowardsARepair) {
    thunderbolt.hasPeerLink = true;  // a peer linked, its bridge never up
    autoConnect->start();
    clock.advance(1);  // the first cable tick sees the dead bridge
    const std::string dead = "a Thunderbolt peer is linked but its network link is dead; the iMac helper owns the repair";
    // Seconds since the dead bridge was first seen, with the value expected then. It stays 0 until
    // 20 s, reads 20 from there through 319 s, and moves on to 320 at 320 s, so the steps lie 300
    // s apart.
    const std::vector<std::pair<double, int>> repairAt = {{7, 0}, {19, 0}, {20, 20}, {319, 20}, {320, 320}};
    double at = 0;
    for (auto [seconds, repair] : repairAt) {
        // The table holds absolute times and the clock wants differences: the steps are 7, 12, 1,
        // 299 and 1 s.
        clock.advance(seconds - at);
        at = seconds;
        EXPECT_EQ(autoConnect->cableRepairSeconds(), repair) << "after " << seconds << " s";
    }
    EXPECT_EQ(autoConnect->thunderboltHealth(), ThunderboltHealth::State::linkedWithoutIP);
    // The count covers the whole 320 s, so a dead bridge is told once and not at every cable tick.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), dead), 1) << ::testing::PrintToString(lines);
    // A bridge that comes up has to wipe the count at the next tick, so a later fault starts again
    // from 0.
    thunderbolt.bridgeActive = true;
    clock.advance(1);
    EXPECT_EQ(autoConnect->cableRepairSeconds(), 0);
    EXPECT_EQ(autoConnect->thunderboltHealth(), ThunderboltHealth::State::ok);
}

// The cable guide waits for the cable to settle: 5 s without a change of the
// monitor's state, the state found at the start counting as the first. The USB
// cable becoming allowed 3 s after the bridge went is a change of its own.
TEST_F(Controller, TheCableSettlesAfterFiveQuietSeconds) {
    plugBridge();  // the bridge is up when the monitor starts: nothing changes by itself
    autoConnect->start();
    EXPECT_FALSE(autoConnect->cableSettled());
    clock.advance(4.9);
    EXPECT_FALSE(autoConnect->cableSettled());
    clock.advance(0.2);
    EXPECT_TRUE(autoConnect->cableSettled());
    // The changes fall at 1005.1, 1008.0, 1010.9, 1013.8 and 1016.7, and the even ones unplug, so
    // the bridge ends up gone. The spacing of 2.9 s also stays below the 3 s after which USB
    // becomes allowed, so no extra change slips in.
    for (int change = 0; change < 5; ++change) {
        if (change % 2 == 0) unplugBridge();
        else plugBridge();
        EXPECT_FALSE(autoConnect->cableSettled()) << "change " << change;
        clock.advance(2.9);
        EXPECT_FALSE(autoConnect->cableSettled()) << "a change every 2.9 s keeps it unsettled";
    }
    // The bridge went at 1016.7 and stays gone: the monitor's reconcile at
    // 1020 finds the USB cable allowed, and the quiet time starts again there.
    clock.advance(1021.8 - clock.now());
    ASSERT_TRUE(monitor->state.usbAllowed());
    EXPECT_FALSE(autoConnect->cableSettled()) << "5.1 s after the bridge went";
    // 4.9 s after the change at 1020; the 0.2 s that follow bring it to 5.1 s and past the limit.
    clock.advance(1024.9 - clock.now());
    EXPECT_FALSE(autoConnect->cableSettled());
    clock.advance(0.2);
    EXPECT_TRUE(autoConnect->cableSettled());
}

// Why auto-connect dials, handed to the pairing pre-check: the first row of
// the reason table that applies.
// The capture profile the session had when it went down comes back with the
// next picture, once; a stream start with nothing saved leaves it alone.
TEST_F(Controller, TheCaptureProfileBeforeAReconnectComesBackWithThePicture) {
    streamOverBridge();
    EXPECT_EQ(session->profilesApplied, 0) << "nothing was saved before the first stream";
    const AutoConnectSession::CaptureProfile before{DisplayCapturePreset::crisp2160p60,
                                                    DisplayCaptureSource::extendedDesktop, true};
    // The profile has to be in place before the session goes down, since the controller takes it
    // from the session at that moment.
    session->profile = before;
    session->setState(false, false);
    session->profile = AutoConnectSession::CaptureProfile{};  // a reconnect starts from other settings
    session->setState(true, true);
    EXPECT_EQ(session->profilesApplied, 1);
    EXPECT_EQ(session->profile, before);
    session->profile = AutoConnectSession::CaptureProfile{};
    // Here the picture goes while the connection stays. The profile saved earlier was used up by
    // the first return, so nothing may be applied to this one.
    session->setState(true, false);
    session->setState(true, true);
    EXPECT_EQ(session->profilesApplied, 1) << "the saved profile is given back once";
}

// A session that stopped itself because its link's route or address changed
// is an address-change interruption: the recovery dials at once, with reason 9.
TEST_F(Controller, ALinkPathChangeRecoversAtOnceWithTheAddressChangeReason) {
    streamOverBridge();
    const int dials = session->dials;
    // Set before the state change, because the flag tells the controller how to read the end: with
    // it an interruption to recover from, without it an ended session that waits 2 s for a retry.
    session->stoppedForPathChange = true;
    session->setState(false, false);
    EXPECT_TRUE(logged("link interrupted (addressChange): the link's address changed"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(logged("session ended: retry in 2 s")) << ::testing::PrintToString(lines);
    if (session->dials == dials) autoConnect->cablePeersFound({kIMac});  // unless the saved pair was dialled at once
    EXPECT_EQ(session->dials, dials + 1) << ::testing::PrintToString(lines);
    ASSERT_FALSE(session->checkedReasons.empty());
    // The reasons pile up over the dials of a test, so the last entry belongs to the recovery's
    // dial.
    EXPECT_EQ(session->checkedReasons.back(), 9);
}

TEST_F(Controller, ACableDownGivesThisComputersDisplayItsPictureBack) {
    streamOverBridge();
    EXPECT_EQ(displaysRestored, 0);
    unplugBridge();
    clock.advance(1.9);
    EXPECT_EQ(displaysRestored, 0) << "not before the down debounce";
    clock.advance(0.1);
    EXPECT_THAT(lines, Contains(::testing::StartsWith("cable disconnected ("))) << ::testing::PrintToString(lines);
    // One cable loss restores the display once, and only after the full 2 s, so a brief flicker of
    // the link does not touch it.
    EXPECT_EQ(displaysRestored, 1);
}

// The cable nudges' probe: auto-connect recovers while a lookup, a dial's
// watchdog, a retry or a link recovery runs; USB can carry the picture while
// the cable monitor holds a USB link address.
TEST_F(Controller, TheNudgeRecoveryProbeFollowsTheLookupAndTheUSBAddresses) {
    autoConnect->start();
    // The first value says whether auto-connect is recovering, the second whether USB could carry
    // the picture.
    EXPECT_EQ(autoConnect->nudgeRecoveryProbe(), (NudgeHold::Probe{false, false}));
    plugBridge();
    clock.advance(1);
    ASSERT_TRUE(autoConnect->lookupRunning());
    EXPECT_TRUE(autoConnect->nudgeRecoveryProbe().recovering);
    autoConnect->cablePeersFound({kIMac});
    session->setState(true, true);
    EXPECT_FALSE(autoConnect->nudgeRecoveryProbe().recovering) << "streaming: nothing to recover";
    // The USB cable joins an active bridge. usbCanCarry follows the address the monitor holds,
    // whichever cable the stream is using.
    links = {kBridgeUp, {"usb0", 9, true, {"169.254.20.1"}}};
    monitor->refresh();
    EXPECT_TRUE(autoConnect->nudgeRecoveryProbe().usbCanCarry);
}

// The first pass matches the selection by the receiver's UUID and address; the
// second by the address the session dials; a UUID selection alone names nothing.
TEST_F(Controller, TheSavedCablePairNamesTheServiceOfAReceiverChosenByItsUUID) {
    const std::string uuid = "6A1E8F2C-0000-4000-8000-00000000BEEF";
    DiscoveredReceiver den;
    den.receiverUUID = uuid;
    // The announced form with ".local." has to come out as "service:Den", the same key that a
    // selection by name gives.
    den.serviceName = "Den.local.";
    den.preferredIP = "169.254.10.2";
    den.thunderboltIP = "169.254.10.2";
    // A copy of den with its identifying fields replaced, so it matches neither the selection nor
    // the dialled address. It stands first in the lists, so taking simply the first receiver would
    // give "Attic" and fail.
    DiscoveredReceiver other = den;
    other.receiverUUID = "";
    other.serviceName = "Attic";
    other.preferredIP = "192.168.1.9";
    other.thunderboltIP = "";
    struct Case {
        const char* name;
        std::vector<DiscoveredReceiver> receivers;
        std::string selected;
        std::optional<std::string> service;
    };
    const std::vector<Case> cases = {
        {"the selection's UUID and address", {other, den}, uuid + "|169.254.10.2", "service:Den"},
        {"the dialled address", {other, den}, uuid + "|169.254.99.9", "service:Den"},
        {"no receiver discovered", {}, uuid + "|169.254.10.2", std::nullopt},
        {"a name selection", {}, "Den|169.254.10.2", "service:Den"},
    };
    streamOverBridge();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        discovered = c.receivers;
        session->selected = c.selected;
        // The pair is saved when a stream starts, so the picture is taken away and brought back to
        // have it written anew for this case.
        session->setState(true, false);
        session->setState(true, true);
        auto saved = loadIdentityDictionary(*defaults, kAutoConnectCablePairKey);
        ASSERT_TRUE(saved);
        const auto found = saved->find("service");
        // An absent key and an expected nullopt have to compare equal: with only a UUID to go by,
        // the record must carry no service at all.
        EXPECT_EQ(found == saved->end() ? std::nullopt : std::optional(found->second), c.service);
    }
}

// Auto-connect's waiting-for-the-person flag is published: a watcher hears the
// person's stop and the next stream's start.
TEST_F(Controller, WaitingForThePersonIsPublished) {
    streamOverBridge();
    int heard = 0;
    auto watch = autoConnect->watchPublished([&] { ++heard; });
    autoConnect->userStoppedSession(session->id());
    // The person's stop and the session's end that follows it together make one notification,
    // since the second does not change the flag again.
    session->setState(false, false);
    EXPECT_TRUE(autoConnect->waitingForUserState().get());
    EXPECT_EQ(heard, 1);
    session->setState(true, true);
    EXPECT_FALSE(autoConnect->waitingForUserState().get());
    EXPECT_EQ(heard, 2);
    // The replug advice reaches the same watcher, so whoever listens has to read the values to
    // learn which one changed.
    autoConnect->iMacAdvisesReplug.set(true);
    EXPECT_EQ(heard, 3);
}

TEST_F(Controller, TheDialReasonIsTheFirstRowThatApplies) {
    using Interruption = LinkRecovery::Interruption;
    AutoConnectLookup::Target usb, bridge;
    usb.receiver = "169.254.20.2";
    usb.local = "169.254.20.1";
    usb.transport = TransportKind::usbCable;
    bridge.receiver = "169.254.10.2";
    bridge.local = "169.254.10.1";
    bridge.transport = TransportKind::thunderboltBridge;
    struct Case {
        const char* name;
        AutoConnectLookup::Target target;
        bool failoverKept;
        std::optional<Interruption> interruption;
        bool attemptRunning;
        int reason;
    };
    // Order of precedence: a USB dial while a failover target is kept gives 11 even right after a
    // wake. Wake (6) and address change (9) count on their own. A cable drop or a bridge reset
    // gives 7 only while a recovery attempt runs, otherwise 0.
    const Case cases[] = {
        {"nothing happened", bridge, false, std::nullopt, false, 0},
        {"a USB dial with a failover target, right after a wake", usb, true, Interruption::wake, true, 11},
        {"a bridge dial with a failover target kept", bridge, true, std::nullopt, false, 0},
        {"after a wake", bridge, false, Interruption::wake, false, 6},
        {"after an address change", usb, false, Interruption::addressChange, true, 9},
        {"a cable drop with a recovery attempt running", bridge, false, Interruption::cable, true, 7},
        {"a bridge reset with a recovery attempt running", bridge, false, Interruption::bridgeReset, true, 7},
        {"a cable drop with no attempt running", bridge, false, Interruption::cable, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three inputs are written afresh in each round, including back to empty, so nothing
        // carries over from the case before.
        autoConnect->keepFailoverTargetForTesting(c.failoverKept ? std::optional(usb) : std::nullopt);
        auto& recovery = autoConnect->linkRecoveryForTesting();
        recovery.interruption = c.interruption;
        recovery.attempt = c.attemptRunning ? LinkRecovery::Attempt(LinkRecovery::Discovering{})
                                            : LinkRecovery::Attempt(LinkRecovery::None{});
        EXPECT_EQ(autoConnect->dialReason(c.target), c.reason);
    }
}

// A lookup the person starts while the Thunderbolt link is unhealthy may use
// the USB cable at once, the USB setting off, until the lookup ends; without
// it the cable waits 3 s after the bridge went.
TEST_F(Controller, APersonStartedLookupMayUseUSBWhileThunderboltIsUnhealthy) {
    const Link deadBridge{"bridge0", kBridgeIndex, false, {}};
    const Link usbCable{"usb0", 9, true, {"169.254.20.1"}};
    struct Case {
        const char* name;
        std::vector<Link> links;
        // The two ways a person's lookup can end here: it finds the iMac and dials, or the person
        // stops it. Either has to take the USB permission away again.
        std::function<void(Controller&)> end;
    };
    const Case cases[] = {
        {"Bonjour finds the iMac on the USB cable", {deadBridge, usbCable},
         [](Controller& t) {
             ASSERT_TRUE(t.autoConnect->lookupRunning());
             t.autoConnect->cablePeersFound({{"iMac", std::nullopt, "169.254.20.2", 9}});
             EXPECT_EQ(t.session->dials, 1);
             EXPECT_EQ(t.session->transport, TransportKind::usbCable);
         }},
        {"the person stops the session", {deadBridge},
         [](Controller& t) {
             ASSERT_TRUE(t.autoConnect->lookupRunning());
             t.autoConnect->userStoppedSession(t.session->id());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session = std::make_shared<ScriptedSession>();
        autoConnect = make();
        // The peer without an active bridge is what makes the link unhealthy; with neither, the
        // click would have no reason to open USB.
        peers = {"D1"};  // a peer linked, its bridge not active
        links = c.links;
        autoConnect->start();
        EXPECT_EQ(autoConnect->currentThunderboltHealth(), ThunderboltHealth::State::linkedWithoutIP);
        // The usual gate is still shut, as the bridge has only just been seen gone. Without this
        // check the permission after the click could not be credited to the click.
        EXPECT_FALSE(autoConnect->usbAllowed());
        autoConnect->userRequestedLookup();
        EXPECT_TRUE(autoConnect->usbAllowed()) << "while the person's lookup runs";
        c.end(*this);
        EXPECT_FALSE(autoConnect->lookupRunning());
        EXPECT_FALSE(autoConnect->usbAllowed()) << "the person's lookup ended";
        // The ordinary route is independent of the click: once the bridge has been gone for 3 s
        // the cable is allowed anyway.
        clock.advance(3);
        EXPECT_TRUE(autoConnect->usbAllowed()) << "3 s after the bridge went";
    }
    plugBridge();
    EXPECT_EQ(autoConnect->currentThunderboltHealth(), ThunderboltHealth::State::ok);
    autoConnect->userRequestedLookup();
    EXPECT_FALSE(autoConnect->usbAllowed()) << "a healthy bridge keeps the USB cable out";
}

// The person's connect starts afresh: a pending retry goes, a pairing block
// the person answers with the click is lifted, and the lookup dials at once.
TEST_F(Controller, ThePersonsConnectStartsAFreshLookup) {
    dialWithoutAStream();
    ASSERT_TRUE(logged("no stream after 8 s: disconnect, retry in 2 s")) << ::testing::PrintToString(lines);
    // The block is held in two places, the controller and the session, and the click has to clear
    // both, or the next dial could be held by the one left over.
    session->publishPairingBlock(PairingBlock::named(PairingBlock::Case::needsPairing, "Den"));
    ASSERT_TRUE(autoConnect->pairingBlock());
    const int dials = session->dials;
    autoConnect->userRequestedLookup();
    EXPECT_TRUE(logged("user requested a fresh cable lookup: connect")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(autoConnect->pairingBlock());
    EXPECT_FALSE(session->hasPairingBlock());
    autoConnect->cablePeersFound({kIMac});
    EXPECT_EQ(session->dials, dials + 1);
    const size_t mark = lines.size();
    // The cancelled retry would have been due exactly now, as no time has passed since the
    // watchdog scheduled it.
    clock.advance(2);
    EXPECT_THAT(linesSince(mark), Not(Contains(HasSubstr("retry")))) << "the pending retry went with the click";
}

TEST_F(Controller, UnderATestHostThePersonsConnectStartsNothing) {
    autoConnect = make(true);
    // start() already refuses under a test host. The click gets a refusal of its own, so the
    // person's action does not vanish without a word in the log.
    autoConnect->start();
    autoConnect->userRequestedLookup();
    EXPECT_TRUE(logged("a test copy of the app never auto-connects: the click starts nothing"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(autoConnect->lookupRunning());
    EXPECT_EQ(session->dials, 0);
}

// A connection auto-connect dialled that ends before any picture counts as a
// failure: the back-off retry follows. Only while auto-connect may prepare.
TEST_F(Controller, AConnectionEndedBeforeAPictureIsRetried) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "the screen locked" : "the screen unlocked");
        lines.clear();
        session = std::make_shared<ScriptedSession>();
        autoConnect = make();
        autoConnect->start();
        plugBridge();
        clock.advance(1);
        autoConnect->cablePeersFound({kIMac});
        ASSERT_EQ(session->dials, 1);
        // Locked only after the dial has gone out, so the difference between the two rounds lies
        // in how the end is handled and not in whether a dial was made.
        if (locked) autoConnect->screenLockChanged(true);
        ASSERT_TRUE(session->watcher.connectionEndedBeforePicture);
        session->watcher.connectionEndedBeforePicture();
        const std::string ended =
            "connection ended before a picture (active true, paused false, steady link pending false, cable up true)";
        // Locked, neither the description nor the retry may be logged. Unlocked, the end counts as
        // a first failure and waits 2 s.
        EXPECT_EQ(logged(ended), !locked) << ::testing::PrintToString(lines);
        EXPECT_EQ(logged("connection ended before a picture: retry in 2 s"), !locked);
    }
}

// The person's stop, the person's answer to a pairing block and an early end
// name their session: auto-connect acts on those of the session it follows
// and leaves another session's alone.
TEST_F(Controller, ThePersonsEventsActOnlyForTheFollowedSession) {
    struct Case {
        const char* name;
        std::function<void(Controller&, const std::string& sessionID)> event;
        std::function<bool(Controller&)> acted;
    };
    const Case cases[] = {
        {"the person stops the session",
         [](Controller& t, const std::string& id) { t.autoConnect->userStoppedSession(id); },
         [](Controller& t) { return t.autoConnect->waitingForUser(); }},
        {"the person answers the pairing block",
         [](Controller& t, const std::string& id) {
             // Published inside the event, because the block has to exist before the answer to it
             // can mean anything.
             t.session->publishPairingBlock(PairingBlock::named(PairingBlock::Case::needsPairing, "Den"));
             ASSERT_TRUE(t.autoConnect->pairingBlock());
             t.autoConnect->userActedOnPairing(id);
         },
         [](Controller& t) {
             // An answer has worked only when three things hold: the controller's block is gone,
             // the session's is gone, and a connect was logged.
             return !t.autoConnect->pairingBlock() && !t.session->hasPairingBlock() &&
                    t.logged("the user acted on pairing: connect");
         }},
        {"the connection ends before a picture",
         [](Controller& t, const std::string& id) { t.autoConnect->connectionEndedBeforePicture(id); },
         [](Controller& t) { return t.logged("connection ended before a picture: retry in 2 s"); }},
    };
    for (const auto& c : cases) {
        // Each id gets a new session and controller, so an event meant for the other session
        // cannot leave something behind that the next round would take for its own result.
        for (const std::string id : {"session-2", "session-1"}) {
            SCOPED_TRACE(std::string(c.name) + " of " + id);
            lines.clear();
            session = std::make_shared<ScriptedSession>();
            autoConnect = make();
            autoConnect->start();
            plugBridge();
            clock.advance(1);
            autoConnect->cablePeersFound({kIMac});
            ASSERT_EQ(session->dials, 1);
            c.event(*this, id);
            // The expectation is derived from the session's own id: the event must take effect for
            // that one and do nothing for the other.
            EXPECT_EQ(c.acted(*this), id == session->id()) << ::testing::PrintToString(lines);
        }
    }
}

// While a watch on the iMac holds the session, auto-connect leaves its link
// alone: no lookup, no recovery, no word about the Thunderbolt health.
TEST_F(Controller, AWatchOnTheIMacKeepsAutoConnectOffTheLink) {
    session->watching = true;
    thunderbolt.hasPeerLink = true;  // a peer linked, its bridge never up
    autoConnect->start();
    plugBridge();
    clock.advance(1);
    EXPECT_TRUE(logged("lookup cancelled without a connect (a paused watch on the iMac holds the connection)"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(autoConnect->lookupRunning());
    session->setState(true, false);  // the watch's connection, no picture on this side
    autoConnect->macDidWake();
    clock.advance(10);  // long enough for the dead bridge to be told
    EXPECT_THAT(lines, Not(Contains(HasSubstr("link interrupted")))) << ::testing::PrintToString(lines);
    EXPECT_FALSE(logged("a Thunderbolt peer is linked but its network link is dead; the iMac helper owns the repair"));
    EXPECT_TRUE(session->connected);

    // The same wake call as above, with only the hold removed, so the earlier silence can be put
    // down to the watch.
    session->watching = false;  // the watch ends: the wake is a recovery again
    autoConnect->macDidWake();
    EXPECT_THAT(lines, Contains(HasSubstr("link interrupted (wake)")));

    // The watch asked that its link not be recovered: no wake recovery, and
    // an attempt stands aside as after the person's stop.
    session->watchInhibits = true;
    session->setState(true, false);
    // An interruption was logged a moment ago, so only lines from here on can show whether this
    // wake is left alone.
    const size_t mark = lines.size();
    clock.advance(10);
    autoConnect->macDidWake();
    EXPECT_THAT(linesSince(mark), Not(Contains(HasSubstr("link interrupted")))) << ::testing::PrintToString(lines);
    session->setState(false, false);
    autoConnect->userRequestedLookup();
    EXPECT_FALSE(autoConnect->lookupRunning());
    // The refused attempt leaves the policy as if the person had stopped the session, so it keeps
    // standing aside until something clears that.
    EXPECT_TRUE(autoConnect->policy().userStopped);
    EXPECT_TRUE(autoConnect->waitingForUser());
}

// While the iMac's receiver app updates, auto-connect holds: the pending
// retry goes, nothing dials, not even the person's connect; the update's end
// connects again.
TEST_F(Controller, AnIMacUpdateHoldsAutoConnectUntilItIsOver) {
    dialWithoutAStream();
    const std::string updating = "Tarnwick Display on the iMac is updating (Update Now): cancel retry";
    autoConnect->setIMacUpdating(true);
    // The repeated report must change nothing; the count of one shows that the hold is entered
    // once.
    autoConnect->setIMacUpdating(true);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), updating), 1) << ::testing::PrintToString(lines);
    const int dials = session->dials;
    // Longer than the 2 s of the retry that was pending, so a retry that had survived the hold
    // would have dialled.
    clock.advance(30);
    autoConnect->userRequestedLookup();
    EXPECT_FALSE(autoConnect->lookupRunning()) << "the attempt holds for the update";
    EXPECT_TRUE(autoConnect->policy().paused);
    // No lookup is running, so an answer that arrives now has nothing to complete and must not
    // start a dial.
    autoConnect->cablePeersFound({kIMac});
    EXPECT_EQ(session->dials, dials);
    autoConnect->setIMacUpdating(false);
    EXPECT_TRUE(logged("the iMac's update is over or has had its time: connect")) << ::testing::PrintToString(lines);
    // The connect at the end of the hold starts a lookup, and the same answer that was ignored
    // before now leads to a dial.
    autoConnect->cablePeersFound({kIMac});
    EXPECT_EQ(session->dials, dials + 1);
}

// The setting switched off while a lookup runs, even one the person asked
// for: the lookup ends, and an answer that comes later dials nothing. Back
// on, auto-connect connects.
TEST_F(Controller, TheSettingOffEndsTheLookup) {
    autoConnect->start();
    plugBridge();
    // The click starts its lookup without waiting for the debounce, so there is something to end
    // when the setting goes off 0 s after the cable came.
    autoConnect->userRequestedLookup();
    ASSERT_TRUE(autoConnect->lookupRunning());
    autoConnect->setEnabled(false);
    EXPECT_FALSE(autoConnect->lookupRunning());
    clock.advance(1);  // the link-up debounce runs out
    autoConnect->cablePeersFound({kIMac});
    EXPECT_EQ(session->dials, 0);
    // The link stayed up all the while, so switching on is enough to connect and no new cable
    // event is needed.
    autoConnect->setEnabled(true);
    EXPECT_TRUE(logged("setting on: connect")) << ::testing::PrintToString(lines);
    autoConnect->cablePeersFound({kIMac});
    EXPECT_EQ(session->dials, 1);
}

TEST_F(Controller, AnAdapterThatAnswersNoDeviceHandsTheBridgeStreamToTheUSBCable) {
    // An adapter in Thunderbolt mode in port 2 with nothing behind it; the
    // session streams over the bridge, and a USB cable is plugged in as well.
    thunderbolt.ports = {{2, {"CIO"}, 0}};
    thunderbolt.treeDepth = 0;
    usbEnabled = true;
    links = {{"usb0", 9, true, {"169.254.20.1"}}};
    session->receiver = "169.254.10.2";
    session->local = "169.254.10.1";
    // Set on the fields before start(), so the controller meets a bridge stream that is already
    // running and never dials it.
    session->connected = session->streaming = true;
    autoConnect->start();
    const std::string adapter = "the Thunderbolt adapter in USB-C port 2 is in Thunderbolt mode but answers no device";
    clock.advance(4);
    EXPECT_FALSE(logged(adapter));  // five quiet seconds first
    // 4 s is inside the five quiet seconds and 6 s is past them, so the fault has to appear
    // between the two checks.
    clock.advance(2);
    EXPECT_EQ(autoConnect->thunderboltHealth(), ThunderboltHealth::State::adapterNotResponding);
    EXPECT_EQ(autoConnect->quietThunderboltPort(), 2);
    EXPECT_TRUE(logged(adapter)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(logged("link interrupted (cable): the Thunderbolt adapter answers no device"));
    clock.advance(10);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), adapter), 1) << "logged once while the fault lasts";
    // Back to health, then the fault again: it is told again.
    thunderbolt.treeDepth = 1;
    // One healthy tick is enough to forget the fault. The 6 s that follow cover a fresh quiet
    // period, after which the line is expected a second time.
    clock.advance(1);
    thunderbolt.treeDepth = 0;
    clock.advance(6);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), adapter), 2) << ::testing::PrintToString(lines);
}

TEST_F(Controller, TheAdapterFaultLeavesAUSBStreamAndAnUpBridgeAlone) {
    struct Case {
        const char* name;
        TransportKind transport;
        bool bridgeUp;
        // The line that explains why nothing was moved; null where the case expects no such line.
        const char* guard;
    };
    for (const Case& c : {Case{"a USB stream", TransportKind::usbCable, false,
                                "moveToUSBCableIfPresent returned: session.transportKind != .thunderboltBridge"},
                           Case{"a bridge still fully up", TransportKind::thunderboltBridge, true, nullptr}}) {
        lines.clear();
        session = std::make_shared<ScriptedSession>();
        autoConnect = make();
        // Emptied first, so that no state of the earlier case is left beside the port and tree
        // depth set below.
        thunderbolt = {};
        thunderbolt.ports = {{2, {"CIO"}, 0}};
        thunderbolt.treeDepth = 0;
        usbEnabled = true;
        links = {{"usb0", 9, true, {"169.254.20.1"}}};
        if (c.bridgeUp) {
            links.push_back(kBridgeUp);
            peers = {"D1"};
        }
        session->transport = c.transport;
        autoConnect->start();
        clock.advance(1);  // the link settles, then the stream runs
        session->setState(true, true);
        clock.advance(6);
        // Both cases really do have the fault, so the stream staying put comes from the cable in
        // use and not from a fault that went unnoticed.
        EXPECT_EQ(autoConnect->thunderboltHealth(), ThunderboltHealth::State::adapterNotResponding) << c.name;
        EXPECT_THAT(lines, Not(Contains(HasSubstr("the Thunderbolt adapter answers no device")))) << c.name;
        if (c.guard) {
            EXPECT_TRUE(logged(c.guard)) << c.name << ::testing::PrintToString(lines);
        }
        EXPECT_TRUE(session->streaming) << c.name << ::testing::PrintToString(lines);
    }
}

TEST_F(Controller, APairingPreCheckHoldsOnlyTheDialsAutoConnectStartsItself) {
    struct Case {
        const char* name;
        bool personAsked;
        std::optional<PairingBlock> block;
        int dials;
    };
    const auto needsPairing = PairingBlock::named(PairingBlock::Case::needsPairing, "Den");
    for (const Case& c : {Case{"unpaired, unasked", false, needsPairing, 0}, Case{"paired, unasked", false, std::nullopt, 1},
                          Case{"unpaired, asked by the person", true, needsPairing, 1}}) {
        lines.clear();
        // Fresh defaults keep a cable pair stored by an earlier case from being dialled in this
        // one.
        defaults = UserDefaults::ephemeral();
        session = std::make_shared<ScriptedSession>();
        session->preCheck = c.block;
        autoConnect = make();
        autoConnect->start();
        plugBridge();
        // The click looks up at once, whereas the unasked path has to sit out the 1 s link-up
        // debounce before an answer counts.
        if (c.personAsked) autoConnect->userRequestedLookup();
        else clock.advance(1);
        autoConnect->cablePeersFound({kIMac});
        EXPECT_EQ(session->dials, c.dials) << c.name << ::testing::PrintToString(lines);
        EXPECT_EQ(session->checkedReasons, c.personAsked ? std::vector<int>{} : std::vector<int>{0})
            << c.name << ": only an unasked dial is checked, here with nothing interrupted";
        // The controller holds a block exactly when it did not dial. After a click the pre-check
        // is not even asked, so no block arises although the receiver is unpaired.
        EXPECT_EQ(autoConnect->pairingBlock().has_value(), c.dials == 0) << c.name;
        if (c.dials > 0) continue;
        clock.advance(30);  // the block holds: no retry, no idle restart
        EXPECT_EQ(session->dials, 0) << c.name << ::testing::PrintToString(lines);
    }
}

TEST_F(Controller, TheStandbyLinkCountsOnlyWithTheUSBSettingOn) {
    for (bool setting : {false, true}) {
        lines.clear();
        autoConnect = make();
        usbEnabled = setting;
        // An empty map, not an unset one: it overrides the monitor, so the controller starts out
        // seeing no USB address at all.
        usbSnapshot = AutoConnectLookup::AddressMap{};
        autoConnect->start();
        clock.advance(4);  // Thunderbolt gone for 3 s: the USB cable may be used either way
        ASSERT_TRUE(standbyLinkChanged);
        // `links` stays empty, so the monitor knows nothing of this address. Whether it counts
        // depends on the USB setting alone.
        usbSnapshot = AutoConnectLookup::AddressMap{{9, {"169.254.20.1"}}};  // seen by the standby link only
        standbyLinkChanged();
        // rfind with position 0 asks whether the line starts with the text; the rest of the line
        // is left open.
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("cable connected", 0) == 0; }),
                  setting)
            << "setting " << setting << ::testing::PrintToString(lines);
    }
}

TEST_F(Controller, TheLinkManagersUSBPreferenceTakesTheUSBAnswerOverTheBridgesOne) {
    struct Case {
        bool prefersUSB;
        // The clock is moved on by this much after both answers are in. Without the preference the
        // bridge is dialled straight away, so 0 will do.
        double answeredAt;  // seconds into the lookup when the dial goes out
        TransportKind transport;
    };
    for (const Case& c : {Case{false, 0, TransportKind::thunderboltBridge}, Case{true, 8, TransportKind::usbCable}}) {
        lines.clear();
        defaults = UserDefaults::ephemeral();
        session = std::make_shared<ScriptedSession>();
        autoConnect = make();
        prefersUSB = c.prefersUSB;
        usbEnabled = true;
        links = {kBridgeUp, {"usb0", 9, true, {"169.254.20.1"}}};
        peers = {"D1"};
        autoConnect->start();
        clock.advance(1);
        // Both cables answer under the same service in one report, so it is the preference that
        // decides between them and not which answer came first.
        autoConnect->cablePeersFound({kIMac, {"iMac", std::nullopt, "169.254.20.2", 9}});
        clock.advance(c.answeredAt);
        EXPECT_EQ(session->dials, 1) << "prefers USB " << c.prefersUSB << ::testing::PrintToString(lines);
        EXPECT_EQ(session->transport, c.transport) << "prefers USB " << c.prefersUSB;
    }
}

TEST(AutoConnectSettings, SwitchReaders) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_TRUE(readAutoConnectOnCable(*defaults));
    // A stored text is not taken for a switch position: "no" leaves the setting on, as if nothing
    // were stored, and only the boolean false turns it off.
    defaults->set(kAutoConnectOnCableKey, "no");
    EXPECT_TRUE(readAutoConnectOnCable(*defaults));
    defaults->set(kAutoConnectOnCableKey, false);
    EXPECT_FALSE(readAutoConnectOnCable(*defaults));
    // Of these texts only "0" turns the direct dial off. "false" and "no" leave it on, so the
    // variable must not be read as a general yes or no.
    for (auto [text, on] : std::vector<std::pair<std::string, bool>>{{"0", false}, {"false", true}, {"", true}, {"no", true}})
        EXPECT_EQ(directThunderboltDialFromEnvironment(text), on) << text;
}

}  // namespace
}  // namespace tarnwick
