// The automation's operations in the app: commands reach the session's own
// operations (cable test, display mode), and the scheme handler's entry is written under the XDG
// data folder and registered with the desktop's tools when they are there.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/AutomationWiring.hpp"
#include "display/DisplayModeController.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Waits in real time for a file that another process writes.
bool waitForFile(const std::filesystem::path& file, const std::function<bool(const std::string&)>& done) {
    // Polls every 20 ms for at most ten seconds. The file's mere existence isn't enough: `done`
    // judges the whole text, so a file caught half written is read again on the next round.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < until;) {
        if (std::filesystem::exists(file) && done(readFile(file))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Points an environment variable elsewhere for one test.
class ScopedVariable {
public:
    // The old value is read before the body overwrites it. `old_` is looked up through `name_`,
    // not through the parameter, which has already been moved from by then.
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)), old_(Environment::get(name_)) {
        Environment::set(name_, value);
    }
    // A variable that was not set before is unset again rather than left empty, as the two can
    // mean different things to a reader of the environment.
    ~ScopedVariable() {
        if (old_) Environment::set(name_, *old_);
        else Environment::unset(name_);
    }

private:
    // Must stay declared ahead of `old_`: members are initialised in declaration order, and `old_`
    // is read with this name.
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(AutomationWiring, CommandsReachTheSessionsOwnOperations) {
    ServiceFixture f;
    wireAutomationOperations(f.setup.ports);
    auto service = f.start();
    auto session = service->sessions.get().at(0);
    session->link.receiverIP.set("10.0.0.2");
    session->link.localInterfaceIP.set("10.0.0.1");
    int dials = 0;
    // Counts the dial that the cable test asks for.
    session->link.testDial = [&] { ++dials; };
    AutomationPorts ports;
    auto automation = DisplaySenderAutomation::make(service, ports);

    automation->performAction("cabletest", {}, AutomationOrigin::launchArgument);
    EXPECT_TRUE(session->link.isCableTesting.get());
    EXPECT_EQ(dials, 1) << "a disconnected session dials for its cable test";

    struct Case {
        const char* mode;
        DisplayCaptureSource source;
    };
    // Extend and imacOnly both expect the extended desktop as source, so the source alone can't
    // tell them apart; the stored mode strings checked below do.
    for (const auto& c : {Case{"mirror", DisplayCaptureSource::desktopMirror}, Case{"extend", DisplayCaptureSource::extendedDesktop},
                          Case{"imacOnly", DisplayCaptureSource::extendedDesktop}}) {
        SCOPED_TRACE(c.mode);
        automation->performAction("displaymode", {{"mode", c.mode}, {"session", "1"}}, AutomationOrigin::launchArgument);
        EXPECT_EQ(session->capture.captureSource.get(), c.source);
        EXPECT_EQ(f.defaults->stringForKey(DisplayModeManager::displayModeKey), std::optional<std::string>(c.mode));
        // A new manager over the same defaults finds the mode under the session's pairing record,
        // so it was stored for that record as well as under the general key.
        EXPECT_EQ(DisplayModeManager(f.defaults).lastMode(session->wiring.pairingRecordID), displayModeFromString(c.mode));
    }
    f.pump();
}

TEST(AutomationWiring, ChoosingExtendOrMirrorEndsIMacOnlyHeldOrAwaitedForThisSession) {
    struct Case {
        const char* name;
        const char* mode;
        bool current, pending, otherSession;
        // The reasons expected from the turn-off hook, in order; an empty list means that it must
        // not be called.
        std::vector<std::string> turnedOff;
    };
    const std::vector<Case> cases = {
        {"held for it, mirror", "mirror", true, false, false, {"chose Mirror"}},
        {"awaited for it, extend", "extend", false, true, false, {"chose Extend"}},
        {"held for another session", "extend", true, false, true, {}},
        {"not on", "mirror", false, false, false, {}},
        {"choosing iMac only again", "imacOnly", true, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture f;
        wireAutomationOperations(f.setup.ports);
        // The hooks are set before the service starts, but the session's id is known only
        // afterwards. They share this string, which is filled in once the session exists.
        auto ids = std::make_shared<std::string>();
        std::vector<std::string> turnedOff;
        auto& handOff = f.setup.sessionHost.neighbours.services.handOff;
        const bool current = c.current, pending = c.pending, other = c.otherSession;
        handOff.iMacOnlySessionID = [=]() -> std::optional<std::string> {
            if (!current) return std::nullopt;
            // With `otherSession` set, iMac only is on but under an id that isn't this session's,
            // so choosing extend here must leave it alone.
            return other ? std::string("another") : *ids;
        };
        handOff.iMacOnlyPendingFor = [=]() -> std::optional<std::string> {
            if (!pending) return std::nullopt;
            return other ? std::string("another") : *ids;
        };
        handOff.turnIMacOnlyOff = [&](const std::string& reason) { turnedOff.push_back(reason); };
        auto service = f.start();
        auto session = service->sessions.get().at(0);
        *ids = session->wiring.id;
        AutomationPorts ports;
        auto automation = DisplaySenderAutomation::make(service, ports);
        automation->performAction("displaymode", {{"mode", c.mode}, {"session", "1"}}, AutomationOrigin::launchArgument);
        // Compares the whole list, so a second call fails as surely as a missing one or another
        // reason.
        EXPECT_EQ(turnedOff, c.turnedOff);
        f.pump();
    }
}

TEST(AutomationWiring, TheSchemeHandlerIsWrittenAndRegisteredOnceWithTheToolsThatAreThere) {
    TempDir data, tools;
    const auto calls = tools / "calls";
    for (const char* tool : {"xdg-mime", "update-desktop-database"}) {
        const auto script = tools / tool;
        std::ofstream(script) << "#!/bin/sh\necho \"" << tool << " $*\" >> '" << calls.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    ScopedVariable dataHome("XDG_DATA_HOME", data.path().string());
    // Only the scripts' folder is on the path, so the desktop's real tools are not found and the
    // machine's own registrations stay untouched.
    ScopedVariable path("PATH", tools.path().string());
    const auto entry = data / "applications" / "app.tarnwick.Tarnwick-url.desktop";

    EXPECT_TRUE(registerURLSchemeHandler());
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_NE(readFile(entry).find("MimeType=x-scheme-handler/tarnwick;\n"), std::string::npos);
    const std::string expected = "xdg-mime default app.tarnwick.Tarnwick-url.desktop x-scheme-handler/tarnwick\n"
                                 "update-desktop-database " + (data / "applications").string() + "\n";
    // The tools write from processes of their own, so their lines may come after the call has
    // returned. Requiring equality keeps the wait going while only the first line is there.
    EXPECT_TRUE(waitForFile(calls, [&](const std::string& text) { return text == expected; })) << readFile(calls);
    EXPECT_FALSE(registerURLSchemeHandler()) << "an unchanged entry is not registered again";

    // Names a folder that was never created, so neither tool is found. At the end of the test this
    // is undone first, then `path` puts the original value back.
    ScopedVariable noTools("PATH", (tools / "none").string());
    EXPECT_TRUE(schemeRegistrationCommands(entry).empty());
    // With the entry gone the next call has to write it again, so its false result comes from the
    // missing tools and not from an unchanged entry.
    std::filesystem::remove(entry);
    EXPECT_FALSE(registerURLSchemeHandler()) << "a desktop without the tools is skipped quietly";
    EXPECT_TRUE(std::filesystem::exists(entry)) << "the entry is written all the same";
}
