// The prompt relay: the iMac's questions as the wire allows them, the exact
// report, and the controller's relay over a stand-in tap: started for an
// open question meant for this computer, ended without a word when the
// question closes, reported back when the relay ends here, and never when
// another relay already carries the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/watch/PromptRelayController.hpp"
#include "input/watch/PromptRelayMessage.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/input/watch/StandInWatchTap.hpp"

using namespace tarnwick;
using Question = PromptRelayMessage::Question;

namespace {

std::optional<Question> parse(const std::string& text) {
    return PromptRelayMessage::parseQuestion(Bytes(text.begin(), text.end()));
}

using StandInTap = tarnwick::testing::StandInWatchTap;

// Runs one controller whose hooks record into these members. The hooks hold this object's address,
// so a Prompt must not be copied or moved.
struct Prompt {
    // Both flags are read when a hook is called, not when the controller is made, so a test can
    // set them after construction but before the question.
    bool tapStarts = true, otherOwner = false;
    int tapsMade = 0, changes = 0, releasesOfMac = 0;
    std::shared_ptr<StandInTap> lastTap;
    std::shared_ptr<WatchInputPolicy> policy;
    std::vector<std::pair<int64_t, bool>> reports;
    std::vector<std::pair<std::set<uint16_t>, std::set<uint32_t>>> releases;
    std::vector<std::string> lines;
    // Members are initialised in the order they are declared, so this stays last: the records the
    // hooks write to exist before the controller does.
    std::shared_ptr<PromptRelayController> controller = PromptRelayController::make(hooks());

    PromptRelayController::Hooks hooks() {
        PromptRelayController::Hooks h;
        h.makeRelayTap = [this](std::shared_ptr<WatchInputPolicy> p) {
            ++tapsMade;
            policy = std::move(p);
            lastTap = std::make_shared<StandInTap>();
            lastTap->startWorks = tapStarts;
            return lastTap;
        };
        h.sendControl = [this](int64_t seq, bool relay) { reports.emplace_back(seq, relay); };
        h.releaseMacSyntheticInput = [this] { ++releasesOfMac; };
        h.sendRelease = [this](const auto& keys, const auto& buttons) { releases.emplace_back(keys, buttons); };
        h.otherOwnerRelaying = [this] { return otherOwner; };
        h.changed = [this] { ++changes; };
        h.log = [this](const std::string& line) { lines.push_back(line); };
        return h;
    }
};

}  // namespace

TEST(PromptRelayMessage, QuestionsAreTakenOnlyAsTheWireAllows) {
    EXPECT_EQ(parse(R"({"v":1,"seq":7,"open":1,"relay":1})"), (Question{7, true, true, std::nullopt}));
    // A whole number written as 3.0 is taken as 3, while 7.5 is dropped below. The why text is
    // optional and is kept as it came.
    EXPECT_EQ(parse(R"({"v":1,"seq":3.0,"open":1,"relay":0,"why":"local"})"), (Question{3, true, false, "local"}));
    EXPECT_EQ(parse(R"({"v":1.0,"seq":2147483647,"open":0,"relay":0})"), (Question{2147483647, false, false, std::nullopt}));
    // The sequence number must lie in 1 to 2147483647, and open must be the number 0 or 1: true, 2
    // or a missing member drops the question. A why that is not text drops it too, though the
    // member itself may be absent.
    const char* dropped[] = {
        R"({"v":1,"seq":7,"open":0,"relay":1})",  // relay only with open
        R"({"v":2,"seq":7,"open":1,"relay":1})",
        R"({"v":1,"seq":0,"open":1,"relay":1})",
        R"({"v":1,"seq":2147483648,"open":1,"relay":1})",
        R"({"v":1,"seq":7,"open":true,"relay":1})",
        R"({"v":1,"seq":7,"open":1,"relay":1,"why":5})",
        R"({"v":1,"seq":7.5,"open":1,"relay":1})",
        R"({"v":1,"seq":"7","open":1,"relay":1})",
        R"({"v":1,"seq":7,"open":2,"relay":0})",
        R"({"v":1,"seq":7,"relay":0})",
        R"([1,7,1,1])",
        R"({"v":1,"seq":7,"open":1,"relay":1)",
    };
    for (const char* text : dropped) EXPECT_FALSE(parse(text)) << text;
    // The text is valid apart from its length: 41 bytes before the padding, 220 of padding and 2
    // after it make 263.
    std::string padded = R"({"v":1,"seq":7,"open":1,"relay":1,"why":")" + std::string(220, 'x') + "\"}";
    EXPECT_FALSE(parse(padded)) << "over 256 bytes";
}

TEST(PromptRelayMessage, TheReportIsExactAndOnlyForAReceiverThatRelays) {
    const auto report = PromptRelayMessage::makeReport(7, true, 1);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, makeMonitorPacket(MonitorPacketType::promptRelay, bytesOf("{\"relay\":1,\"seq\":7,\"v\":1}")));
    // The last argument describes the receiver and is not written out: with 2 the report still
    // says "v":1.
    EXPECT_EQ(*PromptRelayMessage::makeReport(12, false, 2),
              makeMonitorPacket(MonitorPacketType::promptRelay, bytesOf("{\"relay\":0,\"seq\":12,\"v\":1}")));
    // A receiver value that is absent or 0 gives no report, and neither does a sequence number
    // outside the range allowed for questions.
    EXPECT_FALSE(PromptRelayMessage::makeReport(7, true, std::nullopt));
    EXPECT_FALSE(PromptRelayMessage::makeReport(7, true, 0));
    EXPECT_FALSE(PromptRelayMessage::makeReport(0, true, 1));
    EXPECT_FALSE(PromptRelayMessage::makeReport(2147483648, true, 1));
}

TEST(PromptRelayController, AnOpenQuestionRelaysUntilItCloses) {
    Prompt p;
    p.controller->handleQuestion(7, true, true);
    EXPECT_EQ(p.controller->state(), PromptRelayController::State::relaying);
    // The relay is reported once it runs, under the question's own number, and this Mac's
    // synthetic input is released once as it starts.
    EXPECT_EQ(p.reports, (std::vector<std::pair<int64_t, bool>>{{7, true}}));
    EXPECT_EQ(p.releasesOfMac, 1);
    EXPECT_EQ(p.lines.back(), "[prompt] question 7: this Mac's keyboard and trackpad work on the iMac");
    // The count is kept because a repeated question must not even add a log line; the tap's start
    // count shows that it was not started again.
    const auto lines = p.lines.size();
    p.controller->handleQuestion(7, true, true);  // the same again: nothing at all
    EXPECT_EQ(p.lines.size(), lines);
    EXPECT_EQ(p.lastTap->starts, 1);
    {
        // Its moves keep this computer's pointer still, as the desktop visit's do.
        std::lock_guard state(p.policy->lock());
        // Set by hand for the routing check alone and put back below, so the closing question
        // meets the policy as it was before.
        p.policy->isWatching_ = true;
        WatchTapEvent move;
        move.type = WatchTapEvent::mouseMoved;
        EXPECT_EQ(p.policy->route(move).kind, WatchInputPolicy::RouteResult::Kind::remote);
        p.policy->isWatching_ = false;
        // Leaves a modifier counted as forwarded, so the check below that nothing is released has
        // something that could have been released.
        p.policy->forwardedModifiers_ = {56};
    }
    p.controller->handleQuestion(7, false, false);
    EXPECT_EQ(p.controller->state(), PromptRelayController::State::idle);
    EXPECT_EQ(p.reports.size(), 1u) << "a closed question is not answered";
    EXPECT_TRUE(p.releases.empty()) << "nor are keys released for it";
    EXPECT_EQ(p.lastTap->stops, 1);
    EXPECT_EQ(p.lines.back(), "[prompt] question 7 closed");
    // The next question reuses the stopped tap.
    p.controller->handleQuestion(8, true, true);
    EXPECT_EQ(p.tapsMade, 1);
    // The new report carries 8, so the number follows the question even though the tap is the old
    // one.
    EXPECT_EQ(p.reports.back(), (std::pair<int64_t, bool>{8, true}));
}

TEST(PromptRelayController, ARelayEndingHereReleasesAndReportsAndOldHooksDoNothing) {
    // Each way of ending gets its own Prompt, because a relay ends only once and the counts below
    // start from zero.
    for (const char* how : {"tap lost", "permission lost", "return chord"}) {
        Prompt p;
        p.controller->handleQuestion(4, true, true);
        // Kept so that its hook can be called again after the relay has ended.
        auto firstTap = p.lastTap;
        {
            // The guard's block closes before a hook is called, so the controller's ending does
            // not run with this lock held by the test.
            std::lock_guard state(p.policy->lock());
            p.policy->forwardedModifiers_ = {55};
            p.policy->forwardedButtons_ = {0};
        }
        // Made a std::string so that == compares the words and not the pointers. One of the three
        // lines fires per pass; the first two come from the tap, the last from the policy.
        const std::string h = how;
        if (h == "tap lost") p.lastTap->onTapLost();
        if (h == "permission lost") p.lastTap->onPermissionLost();
        if (h == "return chord") p.policy->onReturnRequested();
        ASSERT_EQ(p.releases.size(), 1u) << how;
        EXPECT_EQ(p.releases[0].first, std::set<uint16_t>{55}) << how;
        // Unlike a question closed by the iMac, an ending on this side is reported, with false, so
        // the iMac learns that the input has gone back.
        EXPECT_EQ(p.reports.back(), (std::pair<int64_t, bool>{4, false})) << how;
        EXPECT_EQ(p.lines.back(), "[prompt] question 4: the input is back on this Mac") << how;
        EXPECT_EQ(p.controller->state(), PromptRelayController::State::idle) << how;
        firstTap->onTapLost();  // late: nothing more
        // Two reports in all: true when the relay started and false when it ended. The late call
        // adds neither a report nor a release.
        EXPECT_EQ(p.reports.size(), 2u) << how;
    }
}

TEST(PromptRelayController, NoRelayWhileAnotherOwnerRelaysOrTheTapRefuses) {
    Prompt busy;
    busy.otherOwner = true;
    busy.controller->handleQuestion(3, true, true);
    EXPECT_EQ(busy.lines.back(), "[prompt] question 3 open; another relay already carries this Mac's input");
    // The other owner is asked about before a tap is made, and without a relay nothing is
    // reported.
    EXPECT_EQ(busy.tapsMade, 0);
    EXPECT_TRUE(busy.reports.empty());

    Prompt refused;
    refused.tapStarts = false;
    refused.controller->handleQuestion(5, true, true);
    EXPECT_EQ(refused.lines.back(), "[prompt] question 5 open; this Mac's input tap would not start");
    // A tap that will not start leaves the controller idle and unreported, since true is sent only
    // for a relay that runs.
    EXPECT_EQ(refused.controller->state(), PromptRelayController::State::idle);
    EXPECT_TRUE(refused.reports.empty());
    // The same controller still takes the next question after the failed start. With relay false
    // the question is only logged.
    refused.controller->handleQuestion(6, true, false);
    EXPECT_EQ(refused.lines.back(), "[prompt] question 6 open, not this Mac's to answer");
}
