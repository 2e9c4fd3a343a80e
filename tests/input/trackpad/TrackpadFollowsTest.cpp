/*
 * Drives the TrackpadFollows controller step by step and checks what it asks of the iMac, what it
 * asks of Bluetooth and which state it reports. Time comes from a PumpedQueue that serves as both
 * clock and timer, so waits of seconds pass by advance(). Requests leave through sender(), which
 * unpacks them into sent; answers enter through status(). The hand-over tests start with
 * liveWithPairedPad() and go on with answerRelease(), which replies to the release request that
 * the first one provoked. The last part covers the night test, started by a trigger file and
 * recorded in rows.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "input/trackpad/TrackpadFollows.hpp"
#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/TestSupport.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {
namespace {
using TrackpadFollowsWire::Method;
using FollowState = TrackpadFollowState;

constexpr const char* kPad = "A1-B2-C3-D4-E5-F6";
// The same address as kPad in lower case without separators. The map of paired devices uses this
// form, while messages and Bluetooth calls carry the form the iMac sent.
constexpr const char* kPadKey = "a1b2c3d4e5f6";

// Bluetooth that records each call and answers as the test scripts it;
// answers come on the main queue, as the real layer's do.
class FakeBluetooth final : public TrackpadBluetooth {
public:
    explicit FakeBluetooth(std::shared_ptr<PumpedQueue> q) : q_(std::move(q)) {}
    BluetoothAccess accessValue = BluetoothAccess::allowed;
    // Maps the normalised address to whether the device is connected here.
    std::map<std::string, bool> paired;
    bool openOK = true, pairOK = true;
    bool holdOpens = false;  // keep open answers until the test releases them
    std::vector<Done> heldOpens;
    std::vector<std::string> calls;

    BluetoothAccess access() override { return accessValue; }
    // Answers inside the call, as close() and remove() do; only open() and pair() go through the
    // queue.
    void pairedDevices(std::function<void(std::map<std::string, bool>)> done) override { done(paired); }
    // The call is recorded before the answer is decided, so count() sees attempts that hang or
    // fail too. openOK is copied at this moment, and changing it later does not alter an answer
    // already queued.
    void open(const std::string& address, Done done) override {
        calls.push_back("open " + address);
        if (holdOpens) return heldOpens.push_back(std::move(done));
        q_->async([done, ok = openOK] { done(ok); });
    }
    void close(const std::string& address, Done done) override {
        calls.push_back("close " + address);
        done(true);
    }
    void pair(const std::string& address, Done done) override {
        calls.push_back("pair " + address);
        q_->async([done, ok = pairOK] { done(ok); });
    }
    void remove(const std::string& address, Done done) override {
        calls.push_back("remove " + address);
        done(true);
    }
    // There is no callback to answer. The two variants are recorded under different words so a
    // test can tell whether the pairing was to be removed as well.
    void drop(const std::string& address, bool remove, double) override {
        calls.push_back(std::string(remove ? "drop+remove " : "drop ") + address);
    }
    // Compares whole entries, so "drop" with an address does not count "drop+remove" with the same
    // address.
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

private:
    std::shared_ptr<PumpedQueue> q_;
};

class TrackpadFollowsTest : public ::testing::Test {
protected:
    TrackpadFollowsTest() {
        defaults->set(TrackpadFollowsModels::kSwitchKey, DefaultsValue(true));
        TrackpadFollowsHooks hooks;
        hooks.defaults = defaults;
        hooks.bluetooth = bluetooth;
        // The queue gives both the time and the timers; with two separate sources, advance() would
        // not move deadlines and retries together.
        hooks.now = [q = q] { return q->now(); };
        hooks.schedule = [q = q](double s, std::function<void()> b) { q->asyncAfter(s, std::move(b)); };
        hooks.pictureIsLive = [this] { return live; };
        hooks.ridesCable = [] { return true; };
        hooks.pointerFromIMac = [this] { return fromIMac; };
        hooks.log = [this](const std::string& line) { logs.push_back(line); };
        hooks.lab = lab;
        hooks.holdSleep = [this] {
            ++sleepLocksTaken;
            // The lock is a dummy object whose deleter counts. The release is therefore noticed
            // when the controller lets go of its last reference, without a call of its own.
            return std::shared_ptr<void>(new int(0), [this](void* p) {
                delete static_cast<int*>(p);
                ++sleepLocksReleased;
            });
        };
        follows = TrackpadFollows::make(std::move(hooks));
    }

    // Hooks with storage and Bluetooth only. Tests that build their own controller add a clock, a
    // timer or lab files where they need them.
    TrackpadFollowsHooks plainHooks() const {
        TrackpadFollowsHooks hooks;
        hooks.defaults = defaults;
        hooks.bluetooth = bluetooth;
        return hooks;
    }
    // Unpacks each packet as the iMac would and keeps its JSON. The packet is const and
    // nextMonitorPacket takes a buffer it may change, hence the copy.
    TrackpadFollows::Send sender() {
        return [this](const Bytes& packet) {
            Bytes buffer = packet;
            auto framed = nextMonitorPacket(buffer, true);
            ASSERT_TRUE(framed);
            EXPECT_EQ(framed->type, MonitorPacketType::pointerHome);
            sent.push_back(nlohmann::json::parse(framed->payload.begin(), framed->payload.end()));
        };
    }
    void status(const nlohmann::json& body) {
        const std::string text = body.dump();
        follows->handleStatus(Bytes(text.begin(), text.end()));
        // Runs what the status set off, including queued answers to open and pair. That is why
        // tests can check the final state right after status() returns.
        q->runUntilIdle();
    }
    static nlohmann::json device(const char* address, const char* kind, bool connected, const char* model = "pad") {
        return {{"address", address}, {"kind", kind}, {"connected", connected}, {"model", model}};
    }
    // Attached, live, the iMac lists the one paired trackpad (not connected here).
    void liveWithPairedPad() {
        // Filled before attaching, so the device already counts as paired here when the list
        // arrives. With access allowed, this helper ends with a release request waiting for its
        // answer.
        bluetooth->paired[kPadKey] = false;
        follows->attach(1, sender());
        follows->pictureWentLive();
        q->runUntilIdle();
        status({{"op", "list"}, {"seq", 1}, {"result", "ok"}, {"devices", {device(kPad, "trackpad", true)}}});
    }
    const nlohmann::json& lastSent() const { return sent.back(); }
    // Repeats the number of the last request, without which the controller takes no notice. The
    // last request must be a release; the check fails the test otherwise.
    void answerRelease(const char* result = "ok", const char* reason = "") {
        ASSERT_EQ(lastSent()["op"], "release");
        status({{"op", "release"}, {"seq", lastSent()["seq"]}, {"result", result}, {"reason", reason}});
    }

    std::vector<std::string> rows() const {
        std::istringstream in(testing::readFile(lab.results));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // The order of these members matters: lab needs dir, bluetooth needs q, and follows comes last
    // so that it is destroyed first, while everything its hooks refer to still exists.
    testing::TempDir dir;
    TrackpadFollowsLab::Files lab{dir / "Tarnwick.trackpad-switch-test", dir / "Tarnwick.trackpad-switch.tsv"};
    std::shared_ptr<PumpedQueue> q = std::make_shared<PumpedQueue>("trackpad-test", true);
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<FakeBluetooth> bluetooth = std::make_shared<FakeBluetooth>(q);
    // Read through a hook whenever the controller asks, so a test sets it to false before it calls
    // pictureStopped().
    bool live = true;
    std::optional<PointerHomeNudge::Device> fromIMac;
    std::vector<std::string> logs;
    std::vector<nlohmann::json> sent;
    int sleepLocksTaken = 0, sleepLocksReleased = 0;
    std::shared_ptr<TrackpadFollows> follows;
};

TEST_F(TrackpadFollowsTest, AttachAsksForTheListOnlyWhenSwitchAndReceiverAllowIt) {
    struct Case {
        bool switchOn;
        std::optional<int64_t> pointerHome;
        bool sends;
    };
    // A receiver offers the feature with 1 or more; 0 or no value means it does not. The switch on
    // this side must be on as well.
    const Case cases[] = {{true, 1, true}, {true, 2, true}, {false, 1, false}, {true, 0, false}, {true, std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.switchOn << " " << c.pointerHome.value_or(-1));
        sent.clear();
        defaults->set(TrackpadFollowsModels::kSwitchKey, DefaultsValue(c.switchOn));
        auto controller = TrackpadFollows::make(plainHooks());
        std::vector<Bytes> packets;
        controller->attach(c.pointerHome, [&](const Bytes& p) { packets.push_back(p); });
        // Nothing pumps the queue here, so the request has to leave within attach() itself.
        ASSERT_EQ(packets.size(), c.sends ? 1u : 0u);
        if (!c.sends) continue;
        // Compared byte for byte, which also fixes the alphabetical order of the keys and the
        // first number, 1.
        const std::string expected = R"({"address":"","method":"A","op":"list","seq":1,"v":1})";
        EXPECT_EQ(packets[0], makeMonitorPacket(MonitorPacketType::pointerHome,
                                                Bytes(expected.begin(), expected.end())));
        EXPECT_EQ(static_cast<int>(MonitorPacketType::pointerHome), 0x4B);
    }
}

TEST_F(TrackpadFollowsTest, HandOverByAConnectsHereAndRemembersTheMethod) {
    liveWithPairedPad();
    // The state is already connecting while the iMac has yet to answer the release.
    EXPECT_EQ(follows->state.get(), FollowState::connecting);
    EXPECT_EQ(lastSent()["method"], "A");
    EXPECT_EQ(lastSent()["address"], kPad);
    answerRelease();
    EXPECT_EQ(bluetooth->count(std::string("open ") + kPad), 1);
    EXPECT_EQ(follows->state.get(), FollowState::onThisMac);
    // The entry goes under "pad", the model that device() fills in by default.
    EXPECT_EQ(TrackpadFollowsModels::entry("pad", *defaults), (TrackpadFollowsModels::Entry{Method::a, 0}));
    EXPECT_EQ(logs.back(), "the trackpad is on this Mac (method A)");
}

TEST_F(TrackpadFollowsTest, FailedOpensRetryThenFallBackToBThenGiveUp) {
    // Opens fail throughout this test, while pairing still succeeds, so B gets past its pairing
    // step and fails on the opens.
    bluetooth->openOK = false;
    liveWithPairedPad();
    answerRelease();
    q->advance(9.9);
    // Opens at 0, 0.5, … 9.5: twenty tries, none after the age reaches the limit.
    EXPECT_EQ(bluetooth->count(std::string("open ") + kPad), 20);
    // Takes the clock to 10.1 s, past the 10 s limit of A. No method is remembered for this model,
    // so the controller asks for a second release, this time by B.
    q->advance(0.2);
    ASSERT_EQ(lastSent()["method"], "B");
    ASSERT_EQ(lastSent()["op"], "release");
    answerRelease();
    // Pairing is asked for once and not repeated with each open.
    EXPECT_EQ(bluetooth->count(std::string("pair ") + kPad), 1);
    q->advance(10.1);
    EXPECT_EQ(lastSent()["op"], "takeBack");
    EXPECT_EQ(lastSent()["method"], "B");
    // The failures of A and B make one double failure together, and no method is remembered.
    EXPECT_EQ(TrackpadFollowsModels::entry("pad", *defaults), (TrackpadFollowsModels::Entry{std::nullopt, 1}));
    EXPECT_EQ(follows->state.get(), FollowState::switchFailed);
    EXPECT_EQ(bluetooth->count(std::string("close ") + kPad), 1);  // after B only: A's failure falls back
    EXPECT_TRUE(follows->canMove.get());

    // The user's retry goes A then B again; a second double failure stops offering the move.
    follows->retryMove();
    q->runUntilIdle();
    answerRelease();
    q->advance(10.1);
    // Answers the release for B: the retry starts over with A, and each method has its own 10 s.
    answerRelease();
    q->advance(10.1);
    // The count went from 1 to 2. At 1 the move was still offered; at 2 it is not.
    EXPECT_EQ(TrackpadFollowsModels::entry("pad", *defaults), (TrackpadFollowsModels::Entry{std::nullopt, 2}));
    EXPECT_FALSE(follows->canMove.get());
}

TEST_F(TrackpadFollowsTest, TheIMacsRefusalFailsTheMoveWithItsWords) {
    TrackpadFollowsModels::record(Method::a, "pad", *defaults);  // remembered: no fallback
    liveWithPairedPad();
    answerRelease("fail", "");
    // A refusal ends the move before any open is tried.
    EXPECT_EQ(bluetooth->count(std::string("open ") + kPad), 0);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "moving the trackpad here by A failed: imac refused"), logs.end());
    EXPECT_EQ(lastSent()["op"], "takeBack");
    // The take-back names the method that was tried, although the device never left the iMac.
    EXPECT_EQ(lastSent()["method"], "A");
    EXPECT_EQ(follows->state.get(), FollowState::switchFailed);
    // Only A was tried, so this is no double failure: the method stays remembered and the count
    // stays 0.
    EXPECT_EQ(TrackpadFollowsModels::entry("pad", *defaults), (TrackpadFollowsModels::Entry{Method::a, 0}));
}

TEST_F(TrackpadFollowsTest, AStatusWithoutTheRequestsNumberIsNoAnswer) {
    liveWithPairedPad();
    // Number 0 does not belong to the waiting request, so even an "ok" leaves the move where it
    // was.
    status({{"op", "release"}, {"seq", 0}, {"result", "ok"}});
    EXPECT_EQ(bluetooth->count(std::string("open ") + kPad), 0);
    EXPECT_EQ(follows->state.get(), FollowState::connecting);
    // Listed as no longer connected to the iMac counts as letting go, whatever the result says.
    status({{"op", "release"}, {"seq", lastSent()["seq"]}, {"result", "busy"}, {"devices", {device(kPad, "trackpad", false)}}});
    EXPECT_EQ(follows->state.get(), FollowState::onThisMac);
}

TEST_F(TrackpadFollowsTest, CurrentDevicePrefersPairedThenTrackpadThenConnected) {
    struct Case {
        nlohmann::json devices;
        std::vector<std::string> pairedKeys;
        std::optional<std::string> chosen;
    };
    // Each row sets one preference against the next. A paired mouse beats a connected trackpad
    // that is not paired; of two paired trackpads the connected one wins; between equals the first
    // in the list is taken. A keyboard is never chosen, even when paired and connected.
    const Case cases[] = {
        {{device("aa:aa:aa:aa:aa:01", "mouse", false), device("aa:aa:aa:aa:aa:02", "trackpad", true)},
         {"aaaaaaaaaa01"}, "aa:aa:aa:aa:aa:01"},
        {{device("aa:aa:aa:aa:aa:01", "trackpad", false), device("aa:aa:aa:aa:aa:02", "trackpad", true)},
         {"aaaaaaaaaa01", "aaaaaaaaaa02"}, "aa:aa:aa:aa:aa:02"},
        {{device("aa:aa:aa:aa:aa:01", "mouse", true), device("aa:aa:aa:aa:aa:02", "mouse", true)}, {},
         "aa:aa:aa:aa:aa:01"},
        {{device("aa:aa:aa:aa:aa:01", "keyboard", true)}, {"aaaaaaaaaa01"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devices.dump());
        auto controller = TrackpadFollows::make(plainHooks());
        // The fake is shared by all cases, so the pairings of the previous one have to go first.
        bluetooth->paired.clear();
        for (const auto& k : c.pairedKeys) bluetooth->paired[k] = false;
        controller->attach(1, [](const Bytes&) {});
        // Carries no number and is taken all the same: unlike the answer to a release, a list need
        // not match a request.
        const std::string text = nlohmann::json{{"op", "list"}, {"devices", c.devices}}.dump();
        controller->handleStatus(Bytes(text.begin(), text.end()));
        auto chosen = controller->currentDevice();
        EXPECT_EQ(chosen ? std::optional(chosen->address) : std::nullopt, c.chosen);
    }
}

TEST_F(TrackpadFollowsTest, DeviceKindComesFromThePointerHomeRecordWithoutAKnownDevice) {
    // The keyboard in the list below is not a candidate, so the kind can only come from this hook.
    fromIMac = PointerHomeNudge::Device::mouse;
    follows->attach(1, sender());
    status({{"op", "list"}, {"devices", {device(kPad, "keyboard", true)}}});
    EXPECT_EQ(follows->deviceKind.get(), PointerHomeNudge::Device::mouse);
    EXPECT_EQ(follows->state.get(), FollowState::notPaired);
}

TEST_F(TrackpadFollowsTest, SleepGivesADeviceTakenByBBackAndWakeStartsAgain) {
    // With B remembered the move starts with B at once, and one answered release brings the device
    // here.
    TrackpadFollowsModels::record(Method::b, "pad", *defaults);
    liveWithPairedPad();
    answerRelease();
    ASSERT_EQ(follows->state.get(), FollowState::onThisMac);
    sent.clear();
    follows->willSleep();
    // What B paired here is unpaired again on the way back; a device taken by A is only dropped,
    // as the next test shows.
    EXPECT_EQ(bluetooth->count(std::string("drop+remove ") + kPad), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(lastSent()["op"], "takeBack");
    EXPECT_EQ(lastSent()["method"], "B");
    EXPECT_EQ(logs.back(), "the trackpad goes back to the iMac: this Mac sleeps");
    follows->didWake();
    // The new start comes 3 s after waking: nothing yet at 2.9 s, a release at 3.1 s.
    q->advance(2.9);
    EXPECT_EQ(lastSent()["op"], "takeBack");
    q->advance(0.2);
    EXPECT_EQ(lastSent()["op"], "release");
}

TEST_F(TrackpadFollowsTest, SleepWaitsForTheGiveBackWhileTheDeviceIsHere) {
    // No device is paired at this point, so the live picture starts no move and takes no lock.
    follows->attach(1, sender());
    follows->pictureWentLive();
    q->runUntilIdle();
    EXPECT_EQ(sleepLocksTaken, 0) << "no device here: sleep need not wait";
    liveWithPairedPad();
    answerRelease();
    ASSERT_EQ(follows->state.get(), FollowState::onThisMac);
    // The lock is taken once although the device passes through both connecting and onThisMac.
    EXPECT_EQ(sleepLocksTaken, 1) << "one lock over the whole move and hold";
    follows->willSleep();
    EXPECT_EQ(bluetooth->count(std::string("drop ") + kPad), 1);
    EXPECT_EQ(lastSent()["op"], "takeBack");
    // The lock is let go between 1.4 s and 1.6 s after willSleep(), not when the drop is
    // requested.
    q->advance(1.4);
    EXPECT_EQ(sleepLocksReleased, 0) << "the machine waits while the device closes";
    q->advance(0.2);
    EXPECT_EQ(sleepLocksReleased, 1);
    EXPECT_FALSE(follows->holdsSleepLock());

    // Back on wake; a stopped picture gives the device back and the lock at once.
    follows->didWake();
    q->advance(3.1);
    answerRelease();
    ASSERT_EQ(follows->state.get(), FollowState::onThisMac);
    // The lock from before the sleep was given up, so the new move takes a second one.
    EXPECT_EQ(sleepLocksTaken, 2);
    live = false;
    follows->pictureStopped();
    EXPECT_EQ(sleepLocksReleased, 2);
}

TEST_F(TrackpadFollowsTest, ALostCableLinkReleasesWithoutTakeBackAndItsReturnStartsAgain) {
    liveWithPairedPad();
    answerRelease();
    ASSERT_EQ(follows->state.get(), FollowState::onThisMac);
    sent.clear();
    follows->linkChanged(false);
    // The device is closed within linkChanged(false); the queue is not pumped in between.
    EXPECT_EQ(bluetooth->count(std::string("close ") + kPad), 1);
    EXPECT_TRUE(sent.empty()) << "the iMac cannot hear a take-back over a lost link";
    follows->linkChanged(true);
    // The link's return waits 3 s before it asks again, the same delay as after waking.
    q->advance(2.9);
    EXPECT_TRUE(sent.empty());
    q->advance(0.2);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(lastSent()["op"], "release");
}

TEST_F(TrackpadFollowsTest, StoppedPictureSendsTakeBackThenIgnoresStatuses) {
    liveWithPairedPad();
    answerRelease();
    live = false;
    follows->pictureStopped();
    EXPECT_EQ(lastSent()["op"], "takeBack");
    EXPECT_EQ(bluetooth->count(std::string("close ") + kPad), 1);
    const size_t before = sent.size();
    // The pad is listed as not connected to the iMac, which in a running move would count as
    // letting go. With the picture stopped it must not lead to a request.
    status({{"op", "list"}, {"devices", {device(kPad, "trackpad", false)}}});
    EXPECT_EQ(sent.size(), before);
    EXPECT_EQ(follows->state.get(), FollowState::onIMac);
}

TEST_F(TrackpadFollowsTest, AConnectionThatComesAfterItsMoveIsClosedAgain) {
    // With A remembered there is no fallback to B, so the timeout ends the whole move.
    TrackpadFollowsModels::record(Method::a, "pad", *defaults);
    bluetooth->holdOpens = true;
    liveWithPairedPad();
    answerRelease();
    q->advance(10.1);  // the move times out while the open hangs
    ASSERT_EQ(lastSent()["op"], "takeBack");
    // While one open is unanswered no further one is started, so there is a single answer to
    // release.
    ASSERT_EQ(bluetooth->heldOpens.size(), 1u);
    // The connection succeeds after the iMac was told to take the device back. Left open, it would
    // keep the trackpad here against that request.
    bluetooth->heldOpens[0](true);
    EXPECT_EQ(logs.back(), "the trackpad's connection came after its move had ended: closed again");
    // One close came from the failed move, the second from the late connection.
    EXPECT_EQ(bluetooth->count(std::string("close ") + kPad), 2);
}

TEST_F(TrackpadFollowsTest, WithoutAccessNoHandOverStarts) {
    bluetooth->accessValue = BluetoothAccess::denied;
    liveWithPairedPad();
    // Asking for the list is allowed without Bluetooth access; only the move is held back.
    for (const auto& request : sent) EXPECT_EQ(request["op"], "list");
    // Reported as not paired although the fake lists the pad, since without access the pairing is
    // not taken into account.
    EXPECT_EQ(follows->state.get(), FollowState::notPaired);
}

TEST_F(TrackpadFollowsTest, NightTestRunsItsRoundTripsAndWritesARowPerLeg) {
    liveWithPairedPad();
    answerRelease();
    ASSERT_EQ(follows->state.get(), FollowState::onThisMac);
    // Two rounds make four legs. The device is here, so the first leg goes to the iMac and the
    // last one brings it back.
    std::ofstream(lab.trigger) << "2\n";
    q->advance(2.0);  // the tick finds the trigger
    // The last request tells which way the current leg goes. A takeBack is answered with the pad
    // connected to the iMac again, a release with a plain "ok". The 3 s after it let the next leg
    // begin.
    for (int leg = 0; leg < 4; ++leg) {
        SCOPED_TRACE(leg);
        if (lastSent()["op"] == "takeBack")
            status({{"op", "takeBack"}, {"seq", lastSent()["seq"]}, {"result", "ok"},
                    {"devices", {device(kPad, "trackpad", true)}}});
        else
            answerRelease();
        q->advance(3.0);
    }
    const auto written = rows();
    ASSERT_EQ(written.size(), 4u);
    const char* directions[] = {"toIMac", "toMac", "toIMac", "toMac"};
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i]);
        // The time and the number in the fourth field vary, so only their form is checked;
        // direction, method and result must match exactly.
        EXPECT_TRUE(::testing::internal::RE::PartialMatch(
            written[i], ::testing::internal::RE(std::string("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z\t") +
                                                directions[i] + "\tA\t[0-9]+\tok$")));
    }
    EXPECT_FALSE(std::filesystem::exists(lab.trigger));
    EXPECT_EQ(logs.back(), "night test ended");
    EXPECT_EQ(follows->state.get(), FollowState::onThisMac);
}

TEST_F(TrackpadFollowsTest, NightTestRefusesWhatItCannotRun) {
    struct Case {
        const char* trigger;
        bool access;
        const char* row;
    };
    const Case cases[] = {
        {"abc", true, "\ttoMac\tA\t0\tfail:bad trigger file"},
        {"101", true, "\ttoMac\tA\t0\tfail:bad trigger file"},
        {"3", false, "\ttoMac\tA\t0\tfail:no bluetooth permission"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // Each case expects exactly one row, so the rows of the previous case are deleted.
        std::filesystem::remove(lab.results);
        bluetooth->accessValue = c.access ? BluetoothAccess::allowed : BluetoothAccess::denied;
        bluetooth->openOK = false;
        // Remembering A keeps the failed hand-over from going on to B, so one answered release and
        // 10.1 s are enough.
        TrackpadFollowsModels::record(Method::a, "pad", *defaults);
        TrackpadFollowsHooks hooks = plainHooks();
        hooks.now = [q = q] { return q->now(); };
        hooks.schedule = [q = q](double s, std::function<void()> b) { q->asyncAfter(s, std::move(b)); };
        hooks.pictureIsLive = [] { return true; };
        hooks.lab = lab;
        follows = TrackpadFollows::make(std::move(hooks));
        liveWithPairedPad();
        // Without access no release is ever sent, and answerRelease() would fail on its own check.
        if (c.access) {
            answerRelease();
            q->advance(10.1);  // the hand-over fails: the device stays on the iMac
        }
        std::ofstream(lab.trigger) << c.trigger;
        q->advance(2.0);
        const auto written = rows();
        ASSERT_EQ(written.size(), 1u);
        // The device is still on the iMac, so the refused test is noted with direction toMac, zero
        // in the number field and the reason after "fail:".
        EXPECT_TRUE(written.back().ends_with(c.row)) << written.back();
        // The trigger is removed after a refusal too; if it stayed, the next tick would find it
        // again.
        EXPECT_FALSE(std::filesystem::exists(lab.trigger));
        EXPECT_FALSE(follows->nightTestRuns());
    }
}

TEST(TrackpadFollowsRows, FailuresAreWrittenOnOneLine) {
    using namespace std::chrono;
    const auto date = sys_days{year{2026} / 12 / 17} + hours{3} + minutes{4} + seconds{5} + milliseconds{67};
    // A negative number is written as 0, and 67 ms as "067". The newline and tab in the reason
    // become spaces, because either one would break the row into more lines or fields.
    EXPECT_EQ(TrackpadFollows::resultRow(date, TrackpadFollowsLab::Direction::toIMac, Method::b, -3, "imac no\nway\there"),
              "2026-12-17T03:04:05.067Z\ttoIMac\tB\t0\tfail:imac no way here\n");
}

}  // namespace
}  // namespace tarnwick
