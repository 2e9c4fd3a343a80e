// The lid tool's options, decisions and lines.

#include <gtest/gtest.h>

#include "lidwatch/LidWatchRules.hpp"

namespace tarnwick::lidwatch {
namespace {

using Args = std::vector<std::string>;

TEST(LidWatchOptions, MisuseIsRefused) {
    // Half a watch request is refused: the parent without the heartbeat file, an option missing
    // its value, or a parent that is not a number. A parent of 1 is refused too, although it is a
    // well-formed process id.
    for (const Args& args : {Args{}, Args{"--parent"}, Args{"--parent", "12"}, Args{"--bogus"},
                             Args{"--parent", "1", "--heartbeat", "/h"}, Args{"--parent", "x", "--heartbeat", "/h"},
                             Args{"--parent", "12", "--heartbeat", "/h", "--log"}}) {
        // The first list is empty, and front() on an empty vector is undefined, so the label needs
        // its own check.
        EXPECT_FALSE(parseOptions(args)) << (args.empty() ? "" : args.front());
    }
    const auto watch = parseOptions({"--parent", "4242", "--heartbeat", "/h", "--log", "/l", "--dry-run"});
    // The lines below dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->parent, 4242);
    EXPECT_TRUE(watch->dryRun);
    // Release mode needs no parent or heartbeat, and wins over them.
    EXPECT_TRUE(parseOptions({"--allow-sleep"}));
    // The parent of 1 that is refused above passes here, because release mode does not depend on
    // it.
    EXPECT_TRUE(parseOptions({"--parent", "1", "--allow-sleep"})->allowSleep);
}

TEST(LidWatchDecide, FirstRuleThatMatchesWins) {
    LidPoll fresh;
    // Every fact starts out good, so a row that spoils one of them shows which rule answered. The
    // age keeps its default, which the first row expects to count as fresh.
    fresh.parentAlive = fresh.heartbeatExists = fresh.heartbeatIsRegular = fresh.heartbeatIsMine = true;
    fresh.power = Power::ac;
    const struct {
        const char* name;
        std::function<void(LidPoll&)> change;
        // The three values are whether to hold, whether to exit, and why. Battery and unreadable
        // power give false, false: the hold is let go but the tool keeps watching, while a lost
        // app or heartbeat also ends it.
        LidDecision decision;
    } cases[] = {
        {"fresh on AC", [](LidPoll&) {}, {true, false, LidReason::holding}},
        {"6000 ms holds", [](LidPoll& p) { p.heartbeatAgeMs = 6000; }, {true, false, LidReason::holding}},
        {"6001 ms stopped", [](LidPoll& p) { p.heartbeatAgeMs = 6001; }, {false, true, LidReason::heartbeatStopped}},
        {"2 s ahead holds", [](LidPoll& p) { p.heartbeatAgeMs = -2000; }, {true, false, LidReason::holding}},
        {"2.001 s ahead stopped", [](LidPoll& p) { p.heartbeatAgeMs = -2001; },
         {false, true, LidReason::heartbeatStopped}},
        {"a link", [](LidPoll& p) { p.heartbeatIsRegular = false; }, {false, true, LidReason::heartbeatForeign}},
        {"another user's", [](LidPoll& p) { p.heartbeatIsMine = false; }, {false, true, LidReason::heartbeatForeign}},
        {"no heartbeat", [](LidPoll& p) { p.heartbeatExists = false; }, {false, true, LidReason::noHeartbeat}},
        {"app gone", [](LidPoll& p) { p.parentAlive = false; }, {false, true, LidReason::appGone}},
        {"stop beats all", [](LidPoll& p) { p.stopRequested = true; p.parentAlive = false; },
         {false, true, LidReason::stoppedByTheApp}},
        {"battery", [](LidPoll& p) { p.power = Power::battery; }, {false, false, LidReason::onBattery}},
        {"unreadable", [](LidPoll& p) { p.power = Power::unreadable; }, {false, false, LidReason::powerUnreadable}},
    };
    for (const auto& c : cases) {
        // Each row works on its own copy, otherwise the changes of earlier rows would add up and
        // an earlier rule would win.
        LidPoll poll = fresh;
        c.change(poll);
        EXPECT_EQ(lidDecide(poll), c.decision) << c.name;
    }
}

TEST(LidWatchDecide, HoldIsSentEveryPassAndAReleaseOnceWhenItBegins) {
    const LidDecision hold{true, false, LidReason::holding};
    const LidDecision battery{false, false, LidReason::onBattery};
    const LidDecision exit{false, true, LidReason::appGone};
    // The arguments are the present decision and the previous one. 1 asks for a hold, 0 for a
    // release, and nullopt for sending nothing.
    EXPECT_EQ(lidNextAction(hold, hold), 1);
    EXPECT_EQ(lidNextAction(battery, hold), 0);
    // On the first pass there is no previous decision, and the release is still sent.
    EXPECT_EQ(lidNextAction(battery, std::nullopt), 0);
    EXPECT_EQ(lidNextAction(battery, battery), std::nullopt);
    // Going from battery to exit sends 0 again: both let go, but the decision differs from the
    // previous one.
    EXPECT_EQ(lidNextAction(exit, battery), 0);
    EXPECT_FALSE(lidDecisionChanged(hold, hold));
    EXPECT_TRUE(lidDecisionChanged(battery, hold));
}

TEST(LidWatchLines, StateAndLogLines) {
    EXPECT_EQ(lidStateLine({true, false, LidReason::holding}, 420), "clamshell sleep off: holding (AC power, heartbeat 0.4 s old)");
    // A heartbeat up to 2 s in the future still holds, so a negative age can reach this line and
    // is shown as 0.0.
    EXPECT_EQ(lidStateLine({true, false, LidReason::holding}, -300), "clamshell sleep off: holding (AC power, heartbeat 0.0 s old)");
    EXPECT_EQ(lidStateLine({false, true, LidReason::stoppedByTheApp}, 0), "clamshell sleep on, exiting: stopped by the app");
    EXPECT_EQ(lidStateLine({false, false, LidReason::onBattery}, 0), "clamshell sleep on: on battery (watching)");
    EXPECT_EQ(lidReasonName(8), "unknown");
    const std::string line = lidLogLine("x", true, 0);
    // The last 27 characters are exactly the expected text with its newline, which leaves the time
    // stamp in front out of the comparison.
    EXPECT_EQ(line.substr(line.size() - 27), " x (dry run: nothing sent)\n");
    EXPECT_EQ(lidLogLine(std::string(600, 'a'), false, 0).size(), kLogLineLimit);
    // 10.5 s minus 9.9 s is 0.6 s. The nanosecond parts alone give -400 ms, which the whole second
    // between them brings to 600.
    EXPECT_EQ(heartbeatAgeMs(10, 500'000'000, 9, 900'000'000), 600);
}

TEST(LidWatchLines, ALineRepeatsTheLastOneWhenOnlyItsTimeDiffers) {
    const std::string failure = lidLogLine("the root domain did not open; nothing was changed", false, 1'000);
    const struct {
        const char* name;
        // What the log already ends with, compared below against the line about to be written.
        std::string tail;
        bool repeats;
    } rows[] = {
        {"the same failure earlier", lidLogLine("the root domain did not open; nothing was changed", false, 90'000'000), true},
        {"something else last", lidLogLine("start: pid 7, the app 6, heartbeat every 2000 ms, stale after 6000 ms", false, 0),
         false},
        {"the same text in a dry run", lidLogLine("the root domain did not open; nothing was changed", true, 0), false},
        {"an empty log", "", false},
        {"a line of someone else's", "the root domain did not open; nothing was changed\n", false},
    };
    for (const auto& row : rows) EXPECT_EQ(lidLineRepeats(row.tail, failure), row.repeats) << row.name;
}

}  // namespace
}  // namespace tarnwick::lidwatch
