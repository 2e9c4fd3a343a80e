/*
 * Runs a NudgeController against fakes: a sysfs tree in a temporary directory, a manual clock, a
 * fake network and an in-memory keychain. A test changes the tree, the streaming state or the Mac
 * state, then steps the controller with decide() or, where the step timer is on, by advancing the
 * clock. The controller reads the tree through registryReader and hands its datagrams to the
 * submission hook, which records them in sent and sentTo. What it sent, the decision it reports
 * and the log lines it wrote are then checked together. The 3 s wait before a first nudge sets how
 * long most runs last.
 */
#include <gtest/gtest.h>

#include "discovery/NudgeController.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/discovery/NudgeFixtures.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const std::string kKeyHex = "00112233445566778899aabbccddeeff";

// Member order matters: sysfs needs dir, and the initializer of store calls countingKeychain(),
// which copies keychain and so must find it already built. The callbacks capture this, so a
// fixture must stay where it was constructed and not be copied or moved.
struct ControllerFixture {
    TempDir dir;
    FakeSysfs sysfs{dir.path()};
    ManualClock clock;
    std::shared_ptr<FakeNudgeNetwork> network = std::make_shared<FakeNudgeNetwork>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    NudgeSecretStore keychain = NudgeSecretStore::inMemory();
    int keychainReads = 0;
    std::shared_ptr<NudgeKeyStore> store = std::make_shared<NudgeKeyStore>(defaults, countingKeychain());
    std::vector<Bytes> sent;
    std::vector<NudgeEndpoint> sentTo;
    // False makes registryReader return nullopt, which stands for a registry that cannot be read,
    // as opposed to one that shows no adapter.
    bool registryReadable = true;
    NudgeHold::Probe probe;
    std::shared_ptr<NudgeController> controller;

    std::function<void()> didWake;
    int wakeWatches = 0;

    // Without the step timer the test runs each step itself, as the app's
    // factory has it under a test host.
    explicit ControllerFixture(bool enabled = true, bool stepTimer = false) {
        NudgeController::Configuration c;
        c.store = store;
        c.enabled = enabled;
        c.stepTimer = stepTimer;
        // Reads the tree afresh at each call, so a setPort() or setXDomain() in a test counts from
        // the next step on.
        c.registryReader = [this]() -> std::optional<NudgeRegistry::Snapshot> {
            if (!registryReadable) return std::nullopt;
            return NudgeRegistry::read(sysfs.root());
        };
        c.clock = clock.clock();
        c.network = network;
        // Returns the value probe has at the time of the call, so a test can set it after the
        // controller is built.
        c.recoveryProbe = [this] { return probe; };
        // Keeps the handler so a test can play a wake by calling didWake. Ending the subscription
        // empties it, which lets a test see that the watch is over.
        c.observeWake = [this](std::function<void()> handler) {
            ++wakeWatches;
            didWake = std::move(handler);
            return Subscription([this] { didWake = nullptr; });
        };
        controller = NudgeController::make(c);
        // Builds the payload and reports back within the same call, so a request is in sent as
        // soon as it is submitted and no test has to wait. A maker that gives no payload records
        // nothing and reports false.
        controller->submission = [this](const NudgeEndpoint& e, NudgeController::PayloadMaker maker,
                                        std::function<void(bool)> done) {
            auto payload = maker();
            if (payload) {
                sent.push_back(*payload);
                sentTo.push_back(e);
            }
            done(payload.has_value());
        };
    }
    // Replaces read alone; the other operations stay those of keychain. The count goes up before
    // the lookup, so a read that finds nothing counts too.
    NudgeSecretStore countingKeychain() {
        NudgeSecretStore counting = keychain;
        counting.read = [this](const std::string& k) {
            ++keychainReads;
            return keychain.read(k);
        };
        return counting;
    }
    // One decision step a second for `seconds` seconds.
    void run(int seconds) {
        // The clock moves before the decision, so run(n) steps at 1 to n seconds from now. A step
        // at the present moment needs its own decide() first.
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1);
            controller->decide();
        }
    }
    void knowDen() {
        // A failed ASSERT in a helper leaves the helper, not the test that called it. The key is
        // saved before browsing starts, so Den has its credential when it is found.
        ASSERT_TRUE(store->save("service:Den", kKeyHex, 4242));
        network->results = {nudgeService("Den")};
        controller->updateBrowsing();
    }
};

}  // namespace

TEST(NudgeController, OneNapRequestPerOutageOnAFakeSysfsTree) {
    LogRecorder log("nudge");
    ControllerFixture f;
    f.knowDen();
    f.sysfs.setPort(1, true);
    // This step at 0 s starts the count of the iMac's absence, hence "absent 0 s" in the first log
    // line and the nudge at 3 s.
    f.controller->decide();
    f.run(200);
    EXPECT_EQ(log.count("[nudge] not nudging: adapter on port 1 in Thunderbolt mode, iMac absent 0 s (nudges at 3 s)"), 1u);
    EXPECT_EQ(log.count("[nudge] adapter on port 1 in Thunderbolt mode, no iMac for 3 s: nudging (round 1 of 4)"), 1u);
    EXPECT_EQ(log.count("nudging (round 2 of 4)"), 1u);  // at 135 s: a new decision, but no second request
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(log.count("[nudge] sent nap request to service:Den"), 1u);
    EXPECT_EQ(f.sentTo[0].name, "Den");
    // The request is signed with Den's key and asks for a nap.
    const Bytes& request = f.sent[0];
    // 32 signed bytes and a 32-byte tag. Byte 7 is the low byte of the big-endian request word in
    // bytes 4 to 7.
    ASSERT_EQ(request.size(), 64u);
    EXPECT_EQ(stringOf(ByteView(request).first(4)), "TKN1");
    EXPECT_EQ(request[7], 1);  // idle time unknown
    Bytes tag = hmacSha256(*nudgeKeyData(kKeyHex), ByteView(request).first(32));
    EXPECT_EQ(Bytes(request.begin() + 32, request.end()), tag);
    // Reached at 200 s, after two of the four rounds, so nudgesDone does not mean the schedule is
    // used up: round 3 would come at 437 s.
    EXPECT_EQ(f.controller->wakeState(), CableWakeState::nudgesDone);
    EXPECT_TRUE(NudgeController::lastNapRequestAt().has_value());

    // Unplugging ends the outage; a new plug is a new outage with one more request.
    f.sysfs.setPort(1, false);
    f.run(15);  // long enough for the hold to let go of the short flaps
    f.sysfs.setPort(1, true);
    f.run(10);
    EXPECT_EQ(f.sent.size(), 2u);
}

TEST(NudgeController, NudgingTurnedOffSendsNothing) {
    Environment::set("TK_NUDGE", "0");
    bool enabled = nudgeEnabledByEnvironment();
    Environment::unset("TK_NUDGE");
    ASSERT_FALSE(enabled);
    // Just the exact text "0" among these turns nudging off; "false" and "00" leave it on.
    for (const char* value : {"false", "00"}) {
        Environment::set("TK_NUDGE", value);
        EXPECT_TRUE(nudgeEnabledByEnvironment()) << value;
    }
    Environment::unset("TK_NUDGE");

    LogRecorder log("nudge");
    ControllerFixture f(enabled);
    f.knowDen();
    f.sysfs.setPort(1, true);
    f.controller->setStreaming(false);
    f.controller->setMacState(true, false, true);
    f.run(30);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_FALSE(f.controller->timerRunning());
    // Compares the whole log: thirty steps give the reason once, and the Mac state change adds no
    // line of its own.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[nudge] not nudging: nudging is turned off"});
}

TEST(NudgeController, DecisionsForLinksKeysRegistryAndStreaming) {
    LogRecorder log("nudge");
    ControllerFixture f;
    // Port 3 is plugged in before port 1, so naming port 1 below cannot come from the order of
    // arrival.
    f.sysfs.setPort(3, true);
    f.sysfs.setPort(1, true);
    f.controller->decide();
    EXPECT_EQ(log.count("[nudge] not nudging: no key saved for this iMac yet"), 1u);
    f.knowDen();
    f.run(4);
    EXPECT_EQ(f.controller->lastDecision()->port, 1);  // the lowest port is named

    f.sysfs.setXDomain(true);
    // The first of these steps is the first to see the link. The ninth, in the run(1) below, comes
    // 8 s after it, and there linked turns into linkedWithoutIP.
    f.run(8);
    EXPECT_EQ(f.controller->lastDecision()->kind, NudgeController::Decision::Kind::linked);
    f.run(1);
    EXPECT_EQ(f.controller->lastDecision()->kind, NudgeController::Decision::Kind::linkedWithoutIP);

    f.registryReadable = false;
    f.run(2);
    // Two steps ran with the same reason and logged it once.
    EXPECT_EQ(log.count("[nudge] not nudging: the Thunderbolt registry could not be read"), 1u);
    EXPECT_TRUE(f.controller->outage().blind);

    f.controller->streamingChanged(true);
    f.run(3);
    EXPECT_EQ(log.count("[nudge] not nudging: a session is streaming"), 1u);
    EXPECT_EQ(f.controller->endpointCount(), 1u);  // browsing only stops through the running timer
}

TEST(NudgeController, RecoveryHoldKeepsTheRequestBackForThirtySeconds) {
    LogRecorder log("nudge");
    ControllerFixture f;
    f.knowDen();
    f.probe = {true, true};
    f.sysfs.setPort(2, true);
    f.controller->decide();
    f.run(20);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(log.count("[nudge] holding the nap request: auto-connect is bringing the picture back and the USB cable can carry it"), 1u);
    // The checks at 20 s and 40 s lie on either side of the end of the 30 s hold. The request seen
    // at 40 s is the one kept back, as round 2 is not due before 135 s.
    f.run(20);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(log.count("[nudge] the hold is over after 30 s: sending the nap request it kept back"), 1u);
}

TEST(NudgeController, MacStateGoesOnlyWhereItChangesSomething) {
    LogRecorder log("nudge");
    ControllerFixture f;
    f.knowDen();
    // Port 70000 is above 65535, so the save is refused and Loft can be found on the network
    // without having a key to sign with.
    ASSERT_TRUE(f.store->save("service:Loft", kKeyHex, 70000) == false);
    f.network->results.push_back(nudgeService("Loft"));  // no usable credential
    f.network->publish();
    f.controller->setMacState(false, false, true);
    EXPECT_TRUE(f.sent.empty());  // awake and unlocked is news only after asleep or locked
    f.controller->setMacState(true, false, true);
    ASSERT_EQ(f.sent.size(), 1u);
    // 12 is 4 + 8: the plain state word is 4, as the awake and unlocked message below shows, and
    // asleep adds 8.
    EXPECT_EQ(f.sent[0][7], 12);
    f.controller->setMacState(false, false, true);
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1][7], 4);
    EXPECT_EQ(log.count("[nudge] told service:Den this Mac is asleep"), 1u);
    EXPECT_EQ(log.count("[nudge] told service:Den this Mac is awake and unlocked"), 1u);
}

TEST(NudgeController, UpdateNowAskReadsTheAnswerOnce) {
    LogRecorder log("nudge");
    ControllerFixture f;
    ASSERT_TRUE(f.store->save("service:Den", kKeyHex, 4242));
    // The spaces around the 1 are ignored, so Den offers an update; Old says 0 and does not.
    f.network->results = {nudgeService("Den", {{"update", bytesOf(" 1 ")}}), nudgeService("Old", {{"update", bytesOf("0")}})};
    f.controller->updateBrowsing();
    EXPECT_FALSE(f.controller->canOfferUpdate("service:Den"));  // Mac state unknown
    f.controller->setMacState(false, false, true);
    EXPECT_TRUE(f.controller->canOfferUpdate("service:Den"));
    EXPECT_FALSE(f.controller->canOfferUpdate("service:Old"));

    std::function<void(std::optional<Bytes>)> answer;
    Bytes request;
    // Stores the reply handler instead of calling it, so the test decides when the answer comes
    // and can deliver a second one.
    f.controller->updateTransport = [&](const NudgeEndpoint&, Bytes datagram, std::function<void(std::optional<Bytes>)> h) {
        request = datagram;
        answer = h;
    };
    std::vector<std::optional<NudgeAnswer::Verdict>> verdicts;
    ASSERT_TRUE(f.controller->sendRequest("service:Den", [&](auto v) { verdicts.push_back(v); }));
    ASSERT_EQ(request.size(), 64u);
    EXPECT_EQ(request[7], 32);
    // Bytes 16 to 31 of the request are its nonce. The answer must be made with the same nonce and
    // key or it would be refused.
    Bytes nonce(request.begin() + 16, request.begin() + 32);
    answer(NudgeAnswer::make({NudgeAnswer::Verdict::fromByte(8), 0, std::nullopt, std::nullopt}, *nudgeKeyData(kKeyHex), nonce, false));
    // A second reply, here an empty one, must not reach the caller: verdicts still holds one
    // entry.
    answer(std::nullopt);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0]->kind, NudgeAnswer::Verdict::Case::updateStarted);
    EXPECT_EQ(log.count("[nudge] Update Now: asked service:Den; it answered updateStarted"), 1u);
}

TEST(NudgeController, WithItsStepTimerItStepsAndAWakeNudgesAgain) {
    LogRecorder log("nudge");
    ControllerFixture f(/*enabled=*/true, /*stepTimer=*/true);
    f.knowDen();
    f.sysfs.setPort(1, true);
    f.controller->setStreaming(false);
    EXPECT_TRUE(f.controller->timerRunning());
    EXPECT_EQ(f.wakeWatches, 1);
    // No decide() is needed, as advancing the manual clock fires the timer. The request falls due
    // 3 s after the adapter is first seen, well within these 5 s.
    f.clock.advance(5);  // the timer's steps at 1...5 s
    EXPECT_EQ(f.sent.size(), 1u);

    f.controller->streamingChanged(true);
    f.clock.advance(2);
    EXPECT_EQ(f.controller->endpointCount(), 0u);  // no browsing while streaming
    f.controller->streamingChanged(false);
    f.clock.advance(5);
    EXPECT_EQ(f.sent.size(), 1u);  // the streaming reset finished the episode
    // Calling an empty std::function throws, so the test stops here if no wake handler was
    // registered.
    ASSERT_TRUE(f.didWake);
    f.didWake();
    EXPECT_EQ(log.count("[nudge] this Mac woke with the adapter in and no iMac: nudging again"), 1u);
    f.clock.advance(4);
    EXPECT_EQ(f.sent.size(), 2u);  // streaming marked the outage linked: this is a new one
    f.controller.reset();
    EXPECT_FALSE(f.didWake);  // the watch ends with the controller
}

TEST(NudgeController, KeychainIsReadOnceNotAtEveryStep) {
    ControllerFixture f;
    // Den's credential was saved by an earlier run of the app.
    ASSERT_TRUE(NudgeKeyStore(f.defaults, f.keychain).save("service:Den", kKeyHex, 4242));
    f.network->results = {nudgeService("Den")};
    f.sysfs.setPort(1, true);
    f.controller->updateBrowsing();
    f.run(30);
    // The single read is the first one by f.store, which did not save this key itself. With
    // knowDen() the count would be 0, because a store remembers the key it saves.
    EXPECT_EQ(f.keychainReads, 1);
    EXPECT_FALSE(f.sent.empty()) << "the cached key is the one used";
}

TEST(NudgeController, TheFactoryNotTheControllerDecidesAboutATestHost) {
    auto store = std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
    auto network = std::make_shared<FakeNudgeNetwork>();
    auto underTest = NudgeController::defaultConfiguration(store, network);
    EXPECT_FALSE(underTest.stepTimer);
    EXPECT_EQ(underTest.network, nullptr);
    // Without this variable the same call gives the app's form, with the timer on and the network
    // passed through. It is set again at once because the environment belongs to the whole process
    // and later tests would see the change.
    Environment::unset("XCTestConfigurationFilePath");
    auto app = NudgeController::defaultConfiguration(store, network);
    Environment::set("XCTestConfigurationFilePath", "");
    EXPECT_TRUE(app.stepTimer);
    EXPECT_EQ(app.network, network);

    // The inert form stays inert when streaming is set.
    auto controller = NudgeController::make(underTest);
    // The same call leaves the timer running in the step timer test, so it is the one to try on
    // the inert form.
    controller->setStreaming(false);
    EXPECT_FALSE(controller->timerRunning());
}
