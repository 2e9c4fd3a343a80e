// The off-main gate: input applied on the reader's queue never overtakes a
// packet still queued for the main queue, and input after a teardown from
// the receiver is dropped.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "session/SenderInboundGate.hpp"

using namespace tarnwick;

namespace {

using K = MonitorPacketType;

// Stands in for the session around the gate: a deque plays the main queue and each effect is
// appended to one list, so the order across both queues can be compared. A test calls gate() as
// the reader's queue would, looks at what took effect at once, then lets runMain do the waiting
// work. Records are scripted by their first payload byte, which must be entered before the gate
// opens them.
struct GateHarness {
    SecureSessionPhase phase = SecureSessionPhase::encrypted;
    // What each sealed record (named by its first payload byte) opens to.
    std::map<uint8_t, SenderInboundGate::OpenedRecord> records;
    // Nothing here runs by itself, so the state between queueing and running can be examined.
    std::deque<std::function<void()>> mainQueue;
    std::vector<std::string> events;  // in the order they took effect
    // Declared last and therefore destroyed first, while the members its hooks use are still
    // there.
    std::unique_ptr<SenderInboundGate> gate;

    // The hooks capture this, so a harness must stay where it was built and not be moved.
    GateHarness() {
        SenderInboundGate::Hooks hooks;
        hooks.phase = [this] { return phase; };
        // A record that was not scripted makes at() throw instead of opening to something empty.
        hooks.openRecord = [this](K, const Bytes& payload) { return records.at(payload.at(0)); };
        hooks.applyInput = [this](const Bytes& payload) { events.push_back("input " + std::string(payload.begin(), payload.end())); };
        hooks.toMain = [this](std::function<void()> work) { mainQueue.push_back(std::move(work)); };
        // Only a pairRecord starting with 0xEE fails, and it does so while the main queue's work
        // runs.
        hooks.route = [this](K kind, const Bytes& payload) {
            if (kind == K::pairRecord && payload.at(0) == 0xEE) throw std::runtime_error("bad record");
            events.push_back("main " + std::string(toString(kind)));
        };
        hooks.dispatch = [this](K kind, const Bytes&) { events.push_back("main " + std::string(toString(kind))); };
        hooks.secureOutcome = [this](int outcome, std::vector<SecureSessionPacket>) {
            events.push_back("outcome " + std::to_string(outcome));
        };
        hooks.failed = [this](std::exception_ptr) { events.push_back("failed"); };
        gate = std::make_unique<SenderInboundGate>(std::move(hooks));
    }
    // Each piece is taken off the queue before it runs, so work that queues more leaves the deque
    // in order, and the loop goes on until nothing is left.
    void runMain() {
        while (!mainQueue.empty()) {
            auto work = std::move(mainQueue.front());
            mainQueue.pop_front();
            work();
        }
    }
    static SecureSessionPacket input(const std::string& name) { return {K::inputEvent, Bytes(name.begin(), name.end())}; }
};

TEST(SenderInboundGate, InputNeverOvertakesACountedPacket) {
    GateHarness h;
    h.records[1] = {2, {}};                             // the record that establishes the channel
    h.records[2] = {0, {GateHarness::input("A")}};      // input right behind it
    h.records[3] = {0, {GateHarness::input("B"), {K::heartbeat, {}}}};
    h.gate->gate(K::pairRecord, Bytes{1});
    EXPECT_EQ(h.gate->waitingOnMain(), 1);
    // Record 2 appears below as "main pairRecord" and not as "input A": with record 1 still
    // waiting it is passed on as a record, not opened and applied here.
    h.gate->gate(K::pairRecord, Bytes{2});
    EXPECT_TRUE(h.events.empty()) << "the input waits behind the queued record";
    h.runMain();
    EXPECT_EQ(h.events, (std::vector<std::string>{"outcome 2", "main pairRecord"}));
    EXPECT_EQ(h.gate->waitingOnMain(), 0);
    // The same record is split: B takes effect during this call, while the heartbeat behind it
    // waits for runMain.
    h.gate->gate(K::pairRecord, Bytes{3});
    EXPECT_EQ(h.events.back(), "input B") << "with nothing queued, input is applied at once";
    h.runMain();
    EXPECT_EQ(h.events.back(), "main heartbeat");
}

TEST(SenderInboundGate, ClearPhasesSendEverythingToTheMainQueue) {
    for (auto phase : {SecureSessionPhase::off, SecureSessionPhase::plain, SecureSessionPhase::waitHello}) {
        GateHarness h;
        h.phase = phase;
        h.gate->gate(K::displayProfile, bytesOf("{}"));
        h.gate->gate(K::inputEvent, bytesOf("{}"));
        // In the off and plain phases the profile is queued without being counted, so just the
        // input holds a place. In waitHello both are counted, which gives 2.
        const bool clear = phase != SecureSessionPhase::waitHello;
        EXPECT_EQ(h.gate->waitingOnMain(), clear ? 1 : 2) << "input and packets the phase needs keep their place";
        EXPECT_TRUE(h.events.empty());
        h.runMain();
        EXPECT_EQ(h.events, (std::vector<std::string>{"main displayProfile", "main inputEvent"}));
    }
}

TEST(SenderInboundGate, InputAfterATeardownIsDropped) {
    GateHarness h;
    // One record covers both sides of the teardown: A comes before it and is applied, B comes
    // after it and is dropped although it arrived in the same record.
    h.records[1] = {0, {GateHarness::input("A"), {K::teardown, {}}, GateHarness::input("B")}};
    h.records[2] = {0, {GateHarness::input("C")}};
    h.gate->gate(K::pairRecord, Bytes{1});
    // Already true before the main queue has run, so input arriving in that gap is refused too.
    EXPECT_TRUE(h.gate->stopped());
    h.gate->gate(K::inputEvent, bytesOf("{}"));
    h.gate->gate(K::pairRecord, Bytes{2});
    h.runMain();
    EXPECT_EQ(h.events, (std::vector<std::string>{"input A", "main teardown"}));

    // Without sealing, the first input is still queued when the teardown arrives. It was accepted
    // earlier, so it must be delivered.
    GateHarness clear;
    clear.phase = SecureSessionPhase::plain;
    clear.gate->gate(K::inputEvent, bytesOf("1"));
    clear.gate->gate(K::teardown, bytesOf("{}"));
    clear.gate->gate(K::inputEvent, bytesOf("2"));
    clear.runMain();
    EXPECT_EQ(clear.events, (std::vector<std::string>{"main inputEvent", "main teardown"}))
        << "the teardown itself still goes on; the input after it does not";
}

TEST(SenderInboundGate, AFailingForwardedPacketFailsTheStreamAndReleasesItsPlace) {
    GateHarness h;
    h.phase = SecureSessionPhase::handshake;
    h.gate->gate(K::pairRecord, Bytes{0xEE});
    EXPECT_EQ(h.gate->waitingOnMain(), 1);
    // The exception has to end in the failed hook and not escape from the queue's work. The place
    // must be given back as well, or the count would stay at 1 and later input would keep waiting
    // behind a packet that is gone.
    h.runMain();
    EXPECT_EQ(h.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(h.gate->waitingOnMain(), 0);
}

}  // namespace
