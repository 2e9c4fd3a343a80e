// Display-mode commands: the token form, parsing, target sessions and running.
#include <gtest/gtest.h>

#include "service/IpcDisplayCommands.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(IpcDisplayCommands, ParsesActionsAndModes) {
    using E = IpcDisplayCommandError;
    using K = IpcDisplayCommandError::Kind;
    struct Case {
        std::string action;
        CommandParameters parameters;
        std::variant<DisplayMode, IpcDisplayCommandError> expected;
    };
    // Actions, parameter names and modes match in any letter case, and " Display-Mode " shows that
    // outer spaces and the separator don't count. A bad action is reported before a bad mode, with
    // its text untouched (" set mode "), while a bad mode comes back trimmed ("sideways"). A blank
    // mode counts as missing.
    const std::vector<Case> cases = {
        {"displaymode", {{"mode", " Mirror "}}, DisplayMode::mirror},
        {" Display-Mode ", {{"MODE", "iMac only"}}, DisplayMode::imacOnly},
        {"display_mode", {{"Mode", "IMAC_ONLY"}}, DisplayMode::imacOnly},
        {"displaymodes", {{"mode", "mirror"}}, E{K::unsupportedAction, "displaymodes"}},
        {" set mode ", {{"mode", "sideways"}}, E{K::unsupportedAction, " set mode "}},
        {"displaymode", {{"mode", " sideways "}}, E{K::unsupportedMode, "sideways"}},
        {"displaymode", {{"mode", "   "}}, E{K::missingMode, ""}},
        {"displaymode", {}, E{K::missingMode, ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(IpcDisplayCommands::parse(c.action, c.parameters), c.expected) << c.action;
    EXPECT_EQ(IpcDisplayCommands::parseDisplayMode(""), std::nullopt);
    EXPECT_EQ((E{K::unsupportedMode, "x"}).description(), "unsupportedMode(x)");
}

TEST(IpcDisplayCommands, TargetsAndOutcomes) {
    ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    const auto sessions = service->sessions.get();
    std::vector<DisplaySenderSession*> applied;
    // Only records which sessions were reached; the pointers stay valid because the list above
    // keeps the sessions alive.
    auto apply = [&](DisplaySenderSession& s, DisplayMode) { applied.push_back(&s); };
    using K = IpcDisplayCommandOutcome::Kind;
    // No session up: nothing to apply to.
    EXPECT_EQ(IpcDisplayCommands::run("displaymode", {{"mode", "extend"}}, sessions, apply).kind, K::noSession);
    // A session number reaches that session, up or not.
    EXPECT_EQ(IpcDisplayCommands::run("displaymode", {{"mode", "extend"}, {"SESSION", "2"}}, sessions, apply).kind, K::applied);
    // Session numbers count from one, so "2" is index 1. The single entry also shows that the
    // refused run before it applied nothing.
    EXPECT_EQ(applied, std::vector<DisplaySenderSession*>{sessions[1].get()});
    // One session is only marked streaming and the other only connected, so the run without a
    // number shows that either state is enough.
    sessions[0]->link.isStreaming.set(true);
    sessions[1]->link.isConnected.set(true);
    // A session value that is not a number matches none, rather than falling back to both sessions
    // that are up.
    EXPECT_EQ(IpcDisplayCommands::run("displaymode", {{"mode", "extend"}, {"session", "x"}}, sessions, apply).kind,
              K::noSession);
    applied.clear();
    EXPECT_EQ(IpcDisplayCommands::run("displaymode", {{"mode", "extend"}}, sessions, apply).kind, K::applied);
    EXPECT_EQ(applied.size(), 2u);
    // A parse error comes before any session is looked at.
    applied.clear();
    // The mode is missing and there is no ninth session; the outcome is refused, not noSession,
    // because of the missing mode.
    EXPECT_EQ(IpcDisplayCommands::run("displaymode", {{"session", "9"}}, sessions, apply).kind, K::refused);
    EXPECT_TRUE(applied.empty());
}
