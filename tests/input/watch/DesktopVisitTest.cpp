// The desktop visit: its 12-byte record both ways, and the controller over a
// stand-in relay tap and a manual clock: the swipe asks to enter, the iMac's
// "on desktop" starts the relay, no answer within 1.5 s withdraws the
// request, and answers that do not belong change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input/watch/DesktopVisitController.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/input/watch/StandInWatchTap.hpp"

using namespace tarnwick;
namespace M = DesktopVisitMessage;
using VisitState = DesktopVisitController::State;

namespace {

// The record is version, kind, argument, value, then the token with its highest byte first, so
// token 9 ends in seven zero bytes and a 9. The value parameter comes before the argument, though
// the bytes go the other way round.
Bytes answer(uint8_t kind, uint8_t value, uint64_t token, uint8_t version = 1, uint8_t argument = 0) {
    Bytes b{version, kind, argument, value};
    for (int shift = 56; shift >= 0; shift -= 8) b.push_back(uint8_t(token >> shift));
    return b;
}

// Runs one controller with hooks that write into these members. The hooks hold this object's
// address, so a Visit must stay where it was built and not be copied or moved.
struct Visit {
    double clock = 0;
    std::vector<std::pair<double, std::function<void()>>> timers;
    std::vector<Bytes> sent;
    std::vector<std::pair<std::set<uint16_t>, std::set<uint32_t>>> releases;
    std::vector<std::string> lines;
    int tapsMade = 0;
    // Read when the relay tap is made, so a test must set it before the "on desktop" answer
    // arrives.
    bool tapStarts = true;
    std::shared_ptr<tarnwick::testing::StandInWatchTap> lastTap;
    std::shared_ptr<WatchInputPolicy> policy;
    std::shared_ptr<DesktopVisitController> controller;

    Visit() {
        DesktopVisitController::Hooks h;
        h.sendPacket = [this](const Bytes& p) { sent.push_back(p); };
        h.makeRelayTap = [this](std::shared_ptr<WatchInputPolicy> p) {
            ++tapsMade;
            policy = std::move(p);
            lastTap = std::make_shared<tarnwick::testing::StandInWatchTap>();
            lastTap->startWorks = tapStarts;
            return lastTap;
        };
        h.sendRelease = [this](const auto& keys, const auto& buttons) { releases.emplace_back(keys, buttons); };
        // The token is fixed, so a test can write the matching answer beforehand, and a second
        // visit in the same fixture answers to the same token.
        h.nextToken = [] { return uint64_t{0x0102030405060708}; };
        h.now = [this] { return clock; };
        h.schedule = [this](std::function<void()> work, double seconds) { timers.emplace_back(clock + seconds, work); };
        h.log = [this](const std::string& state, const std::string& detail) { lines.push_back(state + " " + detail); };
        controller = DesktopVisitController::make(std::move(h));
        // Without this a swipe would send nothing, as the last test shows. Reading first keeps the
        // snapshot's other values as the controller set them.
        auto values = controller->snapshot()->read();
        values.available = true;
        controller->snapshot()->write(values);
    }
    void advance(double seconds) {
        clock += seconds;
        // The list is emptied before any work runs, so work that schedules more adds to the new
        // list and not to the one being walked. Such a timer waits for the next advance, even if
        // already due.
        for (auto& [at, work] : std::exchange(timers, {}))
            if (at <= clock) work();
            else timers.emplace_back(at, work);
    }
    // A payload the parser drops never reaches the controller, so tests using this cover both
    // stages together.
    void hear(const Bytes& payload) {
        if (auto m = M::parse(payload, M::Direction::answer)) controller->handleStatus(*m);
    }
    // The record is the last 12 bytes of the packet, whatever stands before it. A missing packet
    // throws from at() instead of reading past the end.
    Bytes payloadOf(size_t i) const { return Bytes(sent.at(i).end() - 12, sent.at(i).end()); }
};

}  // namespace

TEST(DesktopVisitMessage, AnswersAreTakenOnlyAsTheTableAllows) {
    const uint64_t t = 9;
    EXPECT_EQ(M::parse(answer(M::onDesktop, 0, t), M::Direction::answer), (M::Message{M::onDesktop, 0, 0, t}));
    EXPECT_EQ(M::parse(answer(M::refused, 4, t), M::Direction::answer), (M::Message{M::refused, 0, 4, t}));
    EXPECT_TRUE(M::parse(answer(M::keyState, 1, t), M::Direction::answer));
    Bytes eleven = answer(M::onDesktop, 0, t);
    eleven.pop_back();
    Bytes thirteen = answer(M::onDesktop, 0, t);
    thirteen.push_back(0);
    // Each row breaks one rule: version 2, a byte short, a byte over, token 0, a refusal reason
    // outside 1 to 4 (0 and 5), key state 2, a nonzero argument, and the kind 5.
    const Bytes dropped[] = {answer(M::onDesktop, 0, t, 2), eleven, thirteen, answer(M::onDesktop, 0, 0),
                             answer(M::refused, 0, t), answer(M::refused, 5, t), answer(M::keyState, 2, t),
                             answer(M::onStream, 0, t, 1, 1), answer(5, 0, t)};
    for (const auto& b : dropped) EXPECT_FALSE(M::parse(b, M::Direction::answer)) << b.size();
    // Requests: enter needs a direction and a modifier byte, leave nothing else.
    EXPECT_TRUE(M::makeRequest({M::enter, 2, 2, t}));
    // Direction 3 is refused, while 2 passed above. A leave must have direction 0 and a nonzero
    // token.
    EXPECT_FALSE(M::makeRequest({M::enter, 3, 0, t}));
    EXPECT_FALSE(M::makeRequest({M::leave, 1, 0, t}));
    EXPECT_FALSE(M::makeRequest({M::leave, 0, 0, 0}));
    // The word is matched in capitals too. One lookup gives both the modifier mask and the byte
    // that an enter request carries.
    EXPECT_EQ(M::visitKey("COMMAND").mask, 0x100000u);
    EXPECT_EQ(M::visitKey("COMMAND").wireByte, 2);
    EXPECT_EQ(M::visitKey("shift").wireByte, 0) << "a word outside the table is option";
}

TEST(DesktopVisitController, ASwipeAsksToEnterAndOnDesktopStartsTheRelay) {
    Visit v;
    v.controller->key = "control";
    v.controller->handleSwipe(DesktopVisitDirection::next);
    ASSERT_EQ(v.sent.size(), 1u);
    // Read as version 1, enter, direction 2 for next, modifier byte 1 for control, then the token
    // from its highest byte.
    EXPECT_EQ(v.sent[0], makeMonitorPacket(MonitorPacketType::desktopVisit,
                                           Bytes{1, 1, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
    v.controller->handleSwipe(DesktopVisitDirection::next);  // while entering: nothing
    EXPECT_EQ(v.sent.size(), 1u);
    v.hear(answer(M::onDesktop, 0, 0x0102030405060708));
    EXPECT_EQ(v.controller->state(), VisitState::visiting);
    EXPECT_EQ(v.lastTap->starts, 1);
    EXPECT_TRUE(v.controller->snapshot()->read().visiting);
    v.advance(2.0);  // the enter's time-out is stale once visiting
    EXPECT_EQ(v.controller->state(), VisitState::visiting);

    // The iMac holds the key: it counts as held; the same swipe ends the visit.
    v.hear(answer(M::keyState, 1, 0x0102030405060708));
    EXPECT_TRUE(v.controller->snapshot()->read().extraKeyHeld);
    {
        // The policy is shared with the tap, so its sets are touched under its lock. Key 59 now
        // counts as pressed on the iMac, and leaving has to let it go.
        std::lock_guard state(v.policy->lock());
        v.policy->forwardedModifiers_ = {59};
    }
    // The visit was entered with next, yet previous ends it: while visiting, this direction leaves
    // as well.
    v.controller->handleSwipe(DesktopVisitDirection::previous);
    EXPECT_EQ(v.controller->state(), VisitState::leaving);
    ASSERT_EQ(v.releases.size(), 1u);
    EXPECT_EQ(v.releases[0].first, std::set<uint16_t>{59});
    // Leave is kind 2 with direction and modifier both 0, and it repeats the token of the enter it
    // ends.
    EXPECT_EQ(v.payloadOf(1), (Bytes{1, 2, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    v.hear(answer(M::onStream, 0, 0x0102030405060708));
    // Leaving is finished only by the iMac's answer. The held key is cleared with it, so the next
    // visit does not start with a key counted as held.
    EXPECT_EQ(v.controller->state(), VisitState::idle);
    EXPECT_FALSE(v.controller->snapshot()->read().extraKeyHeld);
    // The next visit reuses the parked tap.
    v.controller->handleSwipe(DesktopVisitDirection::next);
    v.hear(answer(M::onDesktop, 0, 0x0102030405060708));
    EXPECT_EQ(v.tapsMade, 1);
}

TEST(DesktopVisitController, NoAnswerWithinTheTimeWithdrawsTheRequest) {
    Visit v;
    v.controller->handleSwipe(DesktopVisitDirection::previous);
    // The request was made at 0 and its timer is due at 1.5, so 1.4 is still inside the wait and
    // 1.6 is past it.
    v.advance(1.4);
    EXPECT_EQ(v.controller->state(), VisitState::entering);
    v.advance(0.2);
    EXPECT_EQ(v.controller->state(), VisitState::idle);
    // The second packet is a leave with the same token: giving up also tells the iMac that the
    // request is withdrawn.
    ASSERT_EQ(v.sent.size(), 2u);
    EXPECT_EQ(v.payloadOf(1), (Bytes{1, 2, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(v.lines.back(), "idle timeout");
}

TEST(DesktopVisitController, AnswersThatDoNotBelongChangeNothing) {
    Visit v;
    v.controller->handleSwipe(DesktopVisitDirection::next);
    const uint64_t token = 0x0102030405060708;
    Bytes eleven = answer(M::onDesktop, 0, token);
    eleven.pop_back();
    Bytes thirteen = answer(M::onDesktop, 0, token);
    thirteen.push_back(0);
    // The wrong token and the key state pass the parser, so there it is the controller that must
    // ignore them; the other rows are dropped before it.
    for (const Bytes& b : {answer(M::onDesktop, 0, token + 1), answer(M::onDesktop, 0, token, 2), eleven, thirteen,
                           answer(M::refused, 0, token), answer(M::refused, 5, token),
                           answer(M::keyState, 1, token)}) {
        v.hear(b);
        EXPECT_EQ(v.controller->state(), VisitState::entering) << b.size();
    }
    // No tap is made until a matching "on desktop" arrives.
    EXPECT_EQ(v.tapsMade, 0);
    // Reason 4 is the highest allowed and the token matches, so this refusal counts and its number
    // ends up in the log line.
    v.hear(answer(M::refused, 4, token));
    EXPECT_EQ(v.controller->state(), VisitState::idle);
    EXPECT_EQ(v.lines.back(), "idle refused 4");
}

TEST(DesktopVisitController, ARelayThatWillNotStartLeavesAndAStoppedLinkSendsNothing) {
    Visit v;
    v.tapStarts = false;
    v.controller->handleSwipe(DesktopVisitDirection::next);
    v.hear(answer(M::onDesktop, 0, 0x0102030405060708));
    // The iMac already shows its desktop at this point, so a failed tap start asks to leave rather
    // than going straight to idle.
    EXPECT_EQ(v.controller->state(), VisitState::leaving);
    EXPECT_EQ(v.payloadOf(1)[1], M::leave);

    Visit gone;
    gone.controller->handleSwipe(DesktopVisitDirection::next);
    gone.hear(answer(M::onDesktop, 0, 0x0102030405060708));
    gone.controller->connectionStopped();
    EXPECT_EQ(gone.controller->state(), VisitState::idle);
    // The one packet is the enter: with the link stopped, no leave is sent and no answer is waited
    // for.
    EXPECT_EQ(gone.sent.size(), 1u);
    EXPECT_FALSE(gone.controller->snapshot()->read().available);
    gone.controller->handleSwipe(DesktopVisitDirection::next);
    EXPECT_EQ(gone.sent.size(), 1u) << "no visit while unavailable";
}
