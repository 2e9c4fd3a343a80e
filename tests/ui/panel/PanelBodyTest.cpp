// The panel's body choice, its one session row, its header pill, the rows
// that start leaving and what a row click does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/panel/PanelBody.hpp"

namespace tarnwick {
namespace {

using Kind = PanelBody::Kind;

// Fills in just the id and phase and leaves the other fields at their defaults. A test then sets
// only the field whose effect it wants to see.
PanelSession session(const std::string& id, PanelPhase phase) {
    PanelSession s;
    s.id = id;
    s.phase = phase;
    return s;
}

// Each case pits situations against each other and names the one that must win. The one-letter ids
// show which session was picked as well as which kind.
TEST(PanelBodyTest, ChoosesTheWeightiestSituation) {
    auto streaming = session("a", PanelPhase::streaming);
    auto locked = streaming;
    // This one value is all that separates the locked session from the streaming one, and it moves
    // the expected kind from live to imacLocked.
    locked.receiverCondition = 0x01;
    auto imacOnly = streaming;
    imacOnly.arrangement = PanelArrangement::imacOnly;
    // Copied from the locked session so that both conditions hold at once. The case expects
    // imacLocked, so the lock outranks the arrangement.
    auto imacOnlyLocked = locked;
    imacOnlyLocked.arrangement = PanelArrangement::imacOnly;
    auto filesOpen = session("f", PanelPhase::idle);
    filesOpen.driveFilesOpen = true;
    auto asking = streaming;
    asking.iMacAsking = true;
    // Asking counts only together with streaming: this idle session sets the same flag and must
    // still come out as plain ready.
    auto askingIdle = session("q", PanelPhase::idle);
    askingIdle.iMacAsking = true;
    // Has the same phase as the ordinary problem session, so the cable issue alone must turn the
    // result into localNetwork.
    auto denied = session("n", PanelPhase::problem);
    denied.cableIssue = CableGuide::Issue::localNetworkDenied;
    const auto problem = session("p", PanelPhase::problem);
    const auto connecting = session("c", PanelPhase::connecting);
    const auto ready = session("r", PanelPhase::idle);
    struct Case {
        const char* name;
        std::vector<PanelSession> sessions;
        std::optional<TarnPermission> permission;
        Kind kind;
        // An empty id means that the body must carry no session, as in the two cases without
        // sessions.
        std::string sessionID;
    } cases[] = {
        {"no sessions", {}, {}, Kind::noIMac, ""},
        {"no sessions, recording missing", {}, TarnPermission::screenRecording, Kind::noIMac, ""},
        {"recording beats live", {streaming}, TarnPermission::screenRecording, Kind::screenRecording, "a"},
        {"accessibility changes nothing", {streaming}, TarnPermission::accessibility, Kind::live, "a"},
        {"local network without a denied cable", {ready}, TarnPermission::localNetwork, Kind::ready, "r"},
        {"denied local network", {streaming, denied}, {}, Kind::localNetwork, "n"},
        {"asking while streaming", {asking}, {}, Kind::imacAsking, "a"},
        {"asking while idle", {askingIdle}, {}, Kind::ready, "q"},
        {"iMac only", {imacOnly}, {}, Kind::imacOnly, "a"},
        {"iMac only and locked", {imacOnlyLocked}, {}, Kind::imacLocked, "a"},
        {"locked", {locked}, {}, Kind::imacLocked, "a"},
        {"files open beat live", {streaming, filesOpen}, {}, Kind::filesOpen, "f"},
        {"files open beat connecting", {connecting, filesOpen}, {}, Kind::filesOpen, "f"},
        {"a problem beats files open", {filesOpen, problem}, {}, Kind::problem, "p"},
        {"connecting first, streaming second", {connecting, streaming}, {}, Kind::connecting, "c"},
        {"live", {ready, streaming}, {}, Kind::live, "a"},
        {"ready", {ready, session("s", PanelPhase::idle)}, {}, Kind::ready, "r"},
    };
    for (const auto& c : cases) {
        // Weight decides before list order: with ready "r" listed ahead of streaming "a", the body
        // is live for "a". List order settles a tie, so of two idle sessions "r" and "s" the first
        // one wins. A missing permission does not always win either: screen recording beats a live
        // session but gives way to noIMac when the list is empty.
        const PanelBody body = choosePanelBody(c.sessions, c.permission);
        EXPECT_EQ(body.kind, c.kind) << c.name;
        // A body without a session is read as an empty id, which avoids dereferencing an empty
        // optional and lets every case share one comparison.
        EXPECT_EQ(body.session ? body.session->id : std::string(), c.sessionID) << c.name;
    }
}

TEST(PanelBodyTest, PillTextAndTone) {
    PanelCopy copy(DisplaySenderLanguage::english);
    using T = PanelStatusTone;
    EXPECT_EQ(panelHeaderStatus(Kind::noIMac, copy), (PanelHeaderStatus{copy.noIMac, T::neutral}));
    EXPECT_EQ(panelHeaderStatus(Kind::connecting, copy), (PanelHeaderStatus{copy.connecting, T::wait}));
    EXPECT_EQ(panelHeaderStatus(Kind::imacLocked, copy), (PanelHeaderStatus{copy.imacLockedPill, T::wait}));
    // Files open borrows the live text but keeps the wait tone, so text and tone have to be
    // checked as a pair.
    EXPECT_EQ(panelHeaderStatus(Kind::filesOpen, copy), (PanelHeaderStatus{copy.live, T::wait}));
    EXPECT_EQ(panelHeaderStatus(Kind::live, copy), (PanelHeaderStatus{copy.live, T::live}));
    EXPECT_EQ(panelHeaderStatus(Kind::localNetwork, copy), (PanelHeaderStatus{copy.attention, T::bad}));
    // Guards the comparisons above, which would also hold if both sides were empty strings.
    EXPECT_FALSE(copy.noIMac.empty());
    // A connect that waits at the keyring's prompt says so; a connect that dials does not.
    PanelSession waiting;
    waiting.phase = PanelPhase::connecting;
    waiting.waitingForKeyring = true;
    // Passes the whole body instead of just its kind, because the keyring flag lives in the
    // session and the kind alone cannot tell the two connects apart.
    EXPECT_EQ(panelHeaderStatus(PanelBody{Kind::connecting, waiting}, copy),
              (PanelHeaderStatus{copy.waitingForKeyring, T::wait}));
    waiting.waitingForKeyring = false;
    EXPECT_EQ(panelHeaderStatus(PanelBody{Kind::connecting, waiting}, copy), (PanelHeaderStatus{copy.connecting, T::wait}));
}

// The first call meets every condition. Each later call spoils exactly one of them, so a failure
// points to the condition that was ignored.
TEST(PanelBodyTest, WatchCardNeedsTheSwitchAFeatureATargetAndAPhaseBeyondReady) {
    const PanelWatch watching{PanelWatchPhase::watching, "Den", true};
    const PanelWatch ready{PanelWatchPhase::ready, "Den", true};
    const PanelWatch featureOff{PanelWatchPhase::watching, "Den", false};
    EXPECT_TRUE(showsWatchCard(true, watching, std::string("a")));
    EXPECT_FALSE(showsWatchCard(false, watching, std::string("a")));
    EXPECT_FALSE(showsWatchCard(true, ready, std::string("a")));
    EXPECT_FALSE(showsWatchCard(true, featureOff, std::string("a")));
    EXPECT_FALSE(showsWatchCard(true, watching, std::nullopt));
    EXPECT_FALSE(showsWatchCard(true, std::nullopt, std::string("a")));
}

TEST(PanelBodyTest, WatchPillFillsTheNameOnce) {
    const auto file = std::filesystem::path(::testing::TempDir()) / "panel-watch-en.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the store created next can read the file.
    std::ofstream(file) << R"({"sender.protected_video.failed": "%{name} could not play",
                               "sender.protected_video.watching_title": "Watching on %{name}"})";
    LocalizationStore store([file](std::string_view) { return LocalizationStore::CandidateList{file}; });
    // The name is itself the placeholder text. Filled once, the template gives "%{name} could not
    // play"; code that kept replacing until no placeholder was left would never finish. The "Den"
    // case below proves that filling happens at all.
    const auto failed = panelWatchStatus({PanelWatchPhase::failed, "%{name}", true}, DisplaySenderLanguage::english, store);
    EXPECT_EQ(failed, (PanelHeaderStatus{"%{name} could not play", PanelStatusTone::bad}));
    const auto watching = panelWatchStatus({PanelWatchPhase::watching, "Den", true}, DisplaySenderLanguage::english, store);
    EXPECT_EQ(watching, (PanelHeaderStatus{"Watching on Den", PanelStatusTone::live}));
}

TEST(PanelBodyTest, RowsThatStopStreamingStartLeaving) {
    // Only "a" goes from streaming to a listed session that no longer streams. "b" still streams,
    // "c" never did, and "d" streamed but is gone from the later list, so it must not be reported.
    const std::vector<PanelSession> before = {session("a", PanelPhase::streaming), session("b", PanelPhase::streaming),
                                              session("c", PanelPhase::idle), session("d", PanelPhase::streaming)};
    const std::vector<PanelSession> after = {session("a", PanelPhase::idle), session("b", PanelPhase::streaming),
                                             session("c", PanelPhase::idle)};
    EXPECT_EQ(sessionsStartingToLeave(before, after), (std::set<PanelSessionID>{"a"}));
    // EXPECT_EQ compares doubles exactly, so a value that passed through float would fail here.
    EXPECT_EQ(panelLeavingSeconds(false), 0.95);
    EXPECT_EQ(panelLeavingSeconds(true), 0.2);
}

// A body shows one session's row at most: the section's, or the row above
// the asking and locked cards (plain for a locked iMac); no other card does.
TEST(PanelBodyTest, TheOneRowOfEachBody) {
    // The same streaming session serves every kind, so the expected row follows from the kind and
    // not from the session's phase.
    const auto s = session("a", PanelPhase::streaming);
    struct Case {
        Kind kind;
        bool row, plain;
    } cases[] = {
        {Kind::noIMac, false, false},    {Kind::screenRecording, false, false}, {Kind::localNetwork, false, false},
        {Kind::imacAsking, true, false}, {Kind::imacOnly, false, false},        {Kind::problem, false, false},
        {Kind::imacLocked, true, true},  {Kind::filesOpen, false, false},       {Kind::connecting, true, false},
        {Kind::live, true, false},       {Kind::ready, true, false},
    };
    for (const auto& c : cases) {
        // Adds the kind's number to any failure message, since the loop's checks share the same
        // source lines.
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto row = panelBodyRow({c.kind, s});
        // Stops the test on a mismatch, so the kinds after the failing one are not checked in that
        // run.
        ASSERT_EQ(row.has_value(), c.row);
        if (row) {
            EXPECT_EQ(*row, (PanelBodyRow{s, c.plain}));
        }
        EXPECT_EQ(panelBodyRow({c.kind, std::nullopt}), std::nullopt) << "no session, no row";
    }
}

// A click starts a connection from rest or after a problem, and ends one that is live or still
// being set up. A leaving row ignores clicks.
TEST(PanelBodyTest, RowClickByPhase) {
    EXPECT_EQ(panelRowClick(PanelRowPhase::ready), PanelRowClick::connect);
    EXPECT_EQ(panelRowClick(PanelRowPhase::problem), PanelRowClick::connect);
    EXPECT_EQ(panelRowClick(PanelRowPhase::connecting), PanelRowClick::disconnect);
    EXPECT_EQ(panelRowClick(PanelRowPhase::live), PanelRowClick::disconnect);
    EXPECT_EQ(panelRowClick(PanelRowPhase::leaving), PanelRowClick::nothing);
}

}  // namespace
}  // namespace tarnwick
