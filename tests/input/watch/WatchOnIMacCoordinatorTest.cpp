// A watch-on-iMac episode against a hand-filled session port on a manual
// clock: the exchange of records, the step timers, the capture pause and its
// recovery, and what the card and the commands show.
#include <gtest/gtest.h>

#include <map>

#include "input/watch/WatchOnIMacCoordinator.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/MonitorPacket.hpp"

using namespace tarnwick;
using Coordinator = WatchOnIMacCoordinator;
using FinishKind = Coordinator::FinishReason::Kind;

namespace {

struct FakeSession {
    bool exists = true, connected = true, picture = true, accessibility = true, physicalScreen = true;
    bool sendWorks = true, relayWorks = true;
    std::optional<int> watchVersion = 1;
    std::vector<WatchWire::Message> sent;
    std::vector<std::function<void(bool)>> pauses;
    int resumes = 0, relays = 0, leaseReleases = 0;
    std::vector<std::string> teardowns;
    std::vector<std::pair<WatchViewPhase, bool>> cards;

    std::shared_ptr<WatchSessionPort> port() {
        auto p = std::make_shared<WatchSessionPort>();
        p->exists = [this] { return exists; };
        p->connected = [this] { return connected; };
        p->hasPicture = [this] { return picture; };
        p->watchVersion = [this] { return watchVersion; };
        p->receiverAccessibility = [this] { return accessibility; };
        p->hasPhysicalScreen = [this] { return physicalScreen; };
        p->receiverName = [] { return std::string("Den iMac"); };
        p->pauseCapture = [this](std::function<void(bool)> done) { pauses.push_back(std::move(done)); };
        p->resumeCapture = [this](std::function<void(bool)> done) {
            ++resumes;
            done(true);
        };
        p->sendPacket = [this](const Bytes& packet) {
            if (!sendWorks) return false;
            Bytes buffer = packet;
            auto framed = nextMonitorPacket(buffer, true);
            EXPECT_TRUE(framed);
            if (!framed) return false;
            EXPECT_EQ(framed->type, MonitorPacketType::watchControl);
            auto message = WatchWire::decode(framed->payload, WatchWire::Direction::command);
            EXPECT_TRUE(message);
            if (message) sent.push_back(*message);
            return true;
        };
        p->startRelay = [this](uint64_t, uint32_t) {
            ++relays;
            return relayWorks;
        };
        p->releaseInputLease = [this] { ++leaseReleases; };
        p->presentCard = [this](WatchViewPhase phase, const std::string&, bool visible) {
            cards.emplace_back(phase, visible);
        };
        p->teardown = [this](const std::string& reason) { teardowns.push_back(reason); };
        return p;
    }
};

class WatchOnIMacCoordinatorTest : public ::testing::Test {
public:
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("app.tarnwick.test.watch", true);
    std::map<uint64_t, FakeSession> sessions{{1, {}}, {2, {}}};
    bool enabled = true;
    uint32_t nextToken = 0x1111;
    std::shared_ptr<Coordinator> coordinator = Coordinator::make({
        [this](uint64_t id) -> std::shared_ptr<WatchSessionPort> {
            auto found = sessions.find(id);
            return found == sessions.end() ? nullptr : found->second.port();
        },
        queue, [this] { return enabled; }, [this] { return nextToken; }});

    FakeSession& one() { return sessions.at(1); }
    void status(uint8_t code, uint64_t session = 1, WatchWire::Result result = WatchWire::Result::ok,
                std::optional<uint32_t> generation = std::nullopt) {
        WatchWire::Message m;
        m.direction = WatchWire::Direction::status;
        m.code = code;
        m.result = result;
        m.token = nextToken;
        m.generation = generation.value_or(coordinator->generation());
        auto bytes = WatchWire::encode(m);
        ASSERT_TRUE(bytes);
        coordinator->receiveStatus(*bytes, session);
    }
    std::vector<uint8_t> sentCodes(uint64_t session = 1) {
        std::vector<uint8_t> codes;
        for (const auto& m : sessions.at(session).sent) codes.push_back(m.code);
        return codes;
    }
    // Begins, answers ready, lets the pause succeed and answers entered.
    void watch() {
        ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
        status(WatchWire::ready);
        ASSERT_EQ(one().pauses.size(), 1u);
        one().pauses.back()(true);
        status(WatchWire::entered);
        ASSERT_EQ(coordinator->phase(), Coordinator::Phase::watching);
    }
};

TEST_F(WatchOnIMacCoordinatorTest, FullEpisodeRunsPrepareEnterWatchAndReturn) {
    watch();
    EXPECT_EQ(sentCodes(), (std::vector<uint8_t>{WatchWire::prepare, WatchWire::enter}));
    EXPECT_EQ(one().relays, 1);
    EXPECT_EQ(one().cards.back(), std::make_pair(WatchViewPhase::watching, true));
    // Alive within 6 s keeps it, again and again.
    for (int i = 0; i < 3; ++i) {
        queue->advance(5.5);
        status(WatchWire::alive);
    }
    EXPECT_EQ(coordinator->phase(), Coordinator::Phase::watching);
    EXPECT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::returning);
    EXPECT_EQ(coordinator->viewPhase(), WatchViewPhase::returning);
    EXPECT_EQ(sentCodes().back(), WatchWire::comeBack);
    status(WatchWire::returned);
    EXPECT_EQ(coordinator->phase(), Coordinator::Phase::idle);
    EXPECT_EQ(coordinator->lastFinishReason()->kind, FinishKind::returned);
    EXPECT_EQ(coordinator->viewPhase(), WatchViewPhase::ready);
    EXPECT_EQ(one().resumes, 1);
    // A return the iMac made sends no end.
    EXPECT_EQ(sentCodes().back(), WatchWire::comeBack);
}

TEST_F(WatchOnIMacCoordinatorTest, SilenceWhileWatchingEndsTheEpisodeAndGivesTheCaptureBack) {
    watch();
    queue->advance(5.9);
    EXPECT_EQ(coordinator->phase(), Coordinator::Phase::watching);
    queue->advance(0.2);
    EXPECT_EQ(coordinator->phase(), Coordinator::Phase::idle);
    EXPECT_EQ((coordinator->lastFinishReason()),
              (Coordinator::FinishReason{FinishKind::timedOut, {}, Coordinator::Step::alive}));
    EXPECT_EQ(sentCodes().back(), WatchWire::end);
    EXPECT_EQ(sessions.at(1).sent.back().generation, coordinator->generation());
    EXPECT_EQ(one().resumes, 1);
    EXPECT_EQ(coordinator->viewPhase(), WatchViewPhase::failed);
    EXPECT_GE(one().leaseReleases, 1);
    EXPECT_EQ(one().cards.back(), std::make_pair(WatchViewPhase::failed, false));
}

TEST_F(WatchOnIMacCoordinatorTest, EachStepTimesOutOnItsOwnClock) {
    struct Case {
        const char* what;
        int answered;  // statuses answered before the silence
        double limit;
        Coordinator::Step step;
    };
    const Case cases[] = {{"no ready", 0, 5.0, Coordinator::Step::ready},
                          {"no entered", 1, 5.0, Coordinator::Step::enter}};
    for (const auto& c : cases) {
        ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started) << c.what;
        if (c.answered >= 1) {
            status(WatchWire::ready);
            one().pauses.back()(true);
        }
        queue->advance(c.limit - 0.1);
        EXPECT_NE(coordinator->phase(), Coordinator::Phase::idle) << c.what;
        queue->advance(0.2);
        EXPECT_EQ(coordinator->lastFinishReason(), (Coordinator::FinishReason{FinishKind::timedOut, {}, c.step}))
            << c.what;
        EXPECT_EQ(sentCodes().back(), WatchWire::end) << c.what;
    }
}

TEST_F(WatchOnIMacCoordinatorTest, SecondToggleWhilePreparingCancelsWithTheSameIdentifiers) {
    ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
    EXPECT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::cancelled);
    ASSERT_EQ(sentCodes(), (std::vector<uint8_t>{WatchWire::prepare, WatchWire::end}));
    EXPECT_EQ(one().sent[0].token, one().sent[1].token);
    EXPECT_EQ(one().sent[0].generation, one().sent[1].generation);
    EXPECT_EQ(coordinator->viewPhase(), WatchViewPhase::ready);
    // Nothing was paused, so nothing is resumed; a second finish does nothing.
    EXPECT_EQ(one().resumes, 0);
    coordinator->finish({FinishKind::userCancelled});
    EXPECT_EQ(coordinator->finishCount(), 1);
    EXPECT_EQ(sentCodes().size(), 2u);
}

TEST_F(WatchOnIMacCoordinatorTest, BeginRefusesWithTheReasonShown) {
    struct Case {
        const char* what;
        std::function<void(FakeSession&)> change;
        Coordinator::ToggleOutcome outcome;
        WatchViewPhase view;
    };
    const Case cases[] = {
        {"no picture", [](FakeSession& s) { s.picture = false; }, Coordinator::ToggleOutcome::notStreaming,
         WatchViewPhase::ready},
        {"no watch version", [](FakeSession& s) { s.watchVersion.reset(); },
         Coordinator::ToggleOutcome::needsReceiverUpdate, WatchViewPhase::updateReceiver},
        {"watch version 2", [](FakeSession& s) { s.watchVersion = 2; }, Coordinator::ToggleOutcome::needsReceiverUpdate,
         WatchViewPhase::updateReceiver},
        {"no accessibility", [](FakeSession& s) { s.accessibility = false; },
         Coordinator::ToggleOutcome::needsReceiverAccessibility, WatchViewPhase::permissionRequired},
        {"lid closed", [](FakeSession& s) { s.physicalScreen = false; },
         Coordinator::ToggleOutcome::needsPhysicalScreen, WatchViewPhase::openLid},
    };
    for (const auto& c : cases) {
        FakeSession& s = sessions[7];
        s = FakeSession{};
        c.change(s);
        EXPECT_EQ(coordinator->toggle(7), c.outcome) << c.what;
        EXPECT_EQ(coordinator->viewPhase(), c.view) << c.what;
        EXPECT_TRUE(s.sent.empty()) << c.what;
        EXPECT_EQ(coordinator->phase(), Coordinator::Phase::idle) << c.what;
    }
    enabled = false;
    EXPECT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::unavailable);
    EXPECT_TRUE(one().sent.empty());
}

TEST_F(WatchOnIMacCoordinatorTest, PrepareThatCannotGoOutShowsFailed) {
    one().sendWorks = false;
    EXPECT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::notStreaming);
    EXPECT_EQ(coordinator->lastFinishReason()->kind, FinishKind::sendFailed);
    EXPECT_EQ(coordinator->viewPhase(), WatchViewPhase::failed);
}

TEST_F(WatchOnIMacCoordinatorTest, StatusesOutOfTurnOrForAnotherEpisodeAreIgnored) {
    ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
    EXPECT_EQ(coordinator->toggle(2), Coordinator::ToggleOutcome::busy);
    status(WatchWire::entered);  // before enter went out
    status(WatchWire::ready, 2);  // from another session
    status(WatchWire::ready, 1, WatchWire::Result::ok, coordinator->generation() + 1);  // another generation
    EXPECT_EQ(coordinator->phase(), Coordinator::Phase::preparing);
    EXPECT_TRUE(one().pauses.empty());
    status(WatchWire::ready);
    status(WatchWire::ready);  // while entering
    EXPECT_EQ(one().pauses.size(), 1u);
    status(WatchWire::entered);  // the pause has not answered: enter not sent yet
    EXPECT_EQ(coordinator->phase(), Coordinator::Phase::entering);
    EXPECT_EQ(one().relays, 0);
}

TEST_F(WatchOnIMacCoordinatorTest, EndingsByStatusAndFailure) {
    struct Case {
        const char* what;
        std::function<void(WatchOnIMacCoordinatorTest&)> run;
        Coordinator::FinishReason reason;
        WatchViewPhase view;
        bool endSent;
        int resumes;
    };
    using R = WatchWire::Result;
    const Case cases[] = {
        {"returned while preparing", [](auto& t) { t.status(WatchWire::returned); }, {FinishKind::refused, R::invalid},
         WatchViewPhase::failed, false, 0},
        {"refused for accessibility",
         [](auto& t) { t.status(WatchWire::refused, 1, R::accessibility); }, {FinishKind::refused, R::accessibility},
         WatchViewPhase::permissionRequired, false, 0},
        {"pause failed",
         [](auto& t) {
             t.status(WatchWire::ready);
             t.one().pauses.back()(false);
         },
         {FinishKind::pauseFailed}, WatchViewPhase::failed, true, 1},
        {"relay failed",
         [](auto& t) {
             t.one().relayWorks = false;
             t.status(WatchWire::ready);
             t.one().pauses.back()(true);
             t.status(WatchWire::entered);
         },
         {FinishKind::relayFailed}, WatchViewPhase::failed, true, 1},
        {"permission lost", [](auto& t) { t.coordinator->permissionLost(1); }, {FinishKind::permissionLost},
         WatchViewPhase::permissionRequired, true, 0},
    };
    for (const auto& c : cases) {
        sessions[1] = FakeSession{};
        ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started) << c.what;
        c.run(*this);
        EXPECT_EQ(coordinator->lastFinishReason(), c.reason) << c.what;
        EXPECT_EQ(coordinator->viewPhase(), c.view) << c.what;
        EXPECT_EQ(sentCodes().back() == WatchWire::end, c.endSent) << c.what;
        EXPECT_EQ(one().resumes, c.resumes) << c.what;
    }
}

TEST_F(WatchOnIMacCoordinatorTest, SessionStopWhileEnteringSendsNothingAndCancelsTheRecovery) {
    ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
    status(WatchWire::ready);
    coordinator->sessionStopped(1);
    EXPECT_EQ(coordinator->lastFinishReason()->kind, FinishKind::disconnected);
    EXPECT_EQ(sentCodes(), (std::vector<uint8_t>{WatchWire::prepare}));
    one().pauses.back()(true);  // the late pause answer neither sends enter nor resumes
    EXPECT_EQ(sentCodes().size(), 1u);
    EXPECT_EQ(one().resumes, 0);
    EXPECT_FALSE(coordinator->holdsSession(1));

    // A recovery still waiting for its pause is cancelled by the session's stop.
    sessions[1] = FakeSession{};
    ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
    status(WatchWire::ready);
    EXPECT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::cancelled);
    EXPECT_TRUE(coordinator->holdsSession(1));
    coordinator->sessionStopped(1);
    one().pauses.back()(true);
    EXPECT_EQ(one().resumes, 0);
    EXPECT_FALSE(coordinator->holdsSession(1));
}

TEST_F(WatchOnIMacCoordinatorTest, RecoveryTearsDownASessionThatLostItsLink) {
    ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
    status(WatchWire::ready);
    one().connected = false;
    one().pauses.back()(true);  // enter cannot go out
    EXPECT_EQ(coordinator->lastFinishReason()->kind, FinishKind::sendFailed);
    EXPECT_EQ(one().teardowns, std::vector<std::string>{"sender_internal_stop"});
    EXPECT_EQ(one().resumes, 0);
}

TEST_F(WatchOnIMacCoordinatorTest, ClaimDisplayTakesAGenerationAndOnlyWhenIdle) {
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
        coordinator->toggle(1);
    }
    EXPECT_EQ(coordinator->generation(), 2u);
    EXPECT_TRUE(coordinator->claimDisplay(2));
    EXPECT_EQ(sessions.at(2).sent.back().code, WatchWire::claimDisplay);
    EXPECT_EQ(coordinator->generation(), 3u);
    ASSERT_EQ(coordinator->toggle(1), Coordinator::ToggleOutcome::started);
    EXPECT_FALSE(coordinator->claimDisplay(2));
    EXPECT_EQ(sessions.at(2).sent.size(), 1u);
}

}  // namespace
