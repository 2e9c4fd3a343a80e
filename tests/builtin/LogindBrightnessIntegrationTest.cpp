// iMac-only mode on route mirror over the Linux system display, with logind
// from python3-dbusmock on a private bus and a backlight in a temporary
// folder: the panel is dimmed through its session's SetBrightness, logind's
// refusal is logged as one with logind's reason, and where logind has no
// session to ask, the backlight file is written instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "builtin/IMacOnly.hpp"
#include "builtin/fake/FakeBuiltinPanel.hpp"
#include "builtin/linux/LogindBrightness.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// Turns iMac-only mode on and off over a mocked logind and a backlight folder, then compares the
// log line, the brightness file and the calls that logind received. Each row gets its own bus,
// mock and rig, so no brightness or call carries over to the next. The bus has to be up first,
// since both the mock and the session's brightness setter take its address. The rig writes the
// backlight files before it makes the mode, which finds a brightness of 60 out of 100.
constexpr uint32_t kPanel = 1, kIMac = 2;
constexpr const char* kLogindPath = "/org/freedesktop/login1";
// logind resolves "auto" to the caller's own session, so no session id has to be looked up.
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";

struct MirrorRig {
    testing::TempDir dir;
    std::shared_ptr<FakeBuiltinPanel> panel = std::make_shared<FakeBuiltinPanel>();
    std::shared_ptr<ScriptedDisplayConfiguration> config = std::make_shared<ScriptedDisplayConfiguration>();
    std::vector<std::string> lines;

    std::filesystem::path brightnessFile() const { return dir / "backlight" / "panel0" / "brightness"; }

    std::shared_ptr<IMacOnly> make(SessionBrightness session) {
        // The folder has to exist before the next two writes: an ofstream creates a file but no
        // folder, and its failure would go unnoticed here.
        std::filesystem::create_directories(dir / "backlight" / "panel0");
        std::ofstream(dir / "backlight" / "panel0" / "max_brightness") << "100\n";
        // With a maximum of 100, 60 is the 0.60 of the expected log lines, and the same raw 60 is
        // what the restore must send.
        std::ofstream(brightnessFile()) << "60\n";
        config->add(kPanel, {0, 0, 1440, 900}, true);
        config->add(kIMac, {1440, 0, 1920, 1080});
        IMacOnlyParts parts;
        parts.display = IMacOnlySystemDisplay::onLinux(
            {config, panel, dir / "backlight", dir / "builtin-panel.json", false, std::move(session), {}});
        parts.markerStore = IMacOnlyMarkerFile(dir / "imac-only.json");
        // Reports a started watchdog without starting one, so the mode can turn on with no second
        // process.
        parts.startWatchdog = [] { return true; };
        parts.log = [this](const std::string& line) { lines.push_back(line); };
        return IMacOnly::make(std::move(parts));
    }
    // The whole line has to match, so an added or missing reason in a refusal fails the test.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST(LogindBrightness, RouteMirrorDimsThroughTheSessionAndLogsARefusalAsOne) {
    if (!testing::hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    const struct {
        const char* name;
        std::optional<std::string> setBrightness;  // the session's method body; none: no session object
        const char* onLine;
        const char* fileAfterOn;
    } rows[] = {
        {"logind sets it", "", "brightness 0.60 -> 0", "60\n"},
        {"logind refuses",
         "raise dbus.exceptions.DBusException('Session is not in foreground, refusing.', "
         "name='org.freedesktop.login1.NotYourDevice')",
         "brightness 0.60 NOT set to 0: logind refused SetBrightness: Session is not in foreground, refusing. "
         "(org.freedesktop.login1.NotYourDevice)",
         "60\n"},
        {"no session to ask", std::nullopt, "brightness 0.60 -> 0", "0\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::PrivateDBus bus;
        if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
        testing::SystemBusMock logind(bus.address(), "logind", "org.freedesktop.login1");
        if (!logind.ready()) GTEST_SKIP() << "the logind template did not start";
        // An empty method body still makes a session object, one whose SetBrightness succeeds and
        // does nothing. Only the row with no value leaves the object out, which leads to the write
        // to the file.
        if (row.setBrightness) {
            ASSERT_TRUE(logind.addObject(kLogindPath, kOwnSession, "org.freedesktop.login1.Session",
                                         {{"SetBrightness", "ssu", "", *row.setBrightness}}));
        }

        MirrorRig rig;
        auto mode = rig.make(logindSessionBrightness(bus.address()));
        mode->turnOn(kIMac, "s1");
        ASSERT_TRUE(mode->isOn.get());
        EXPECT_TRUE(rig.logged(std::string("[imac-only] on: built-in 1 mirrors the iMac's display 2, ") + row.onLine))
            << ::testing::PrintToString(rig.lines);
        // The mock never touches the backlight folder, so "0" here can only come from the direct
        // write. After a refusal the file must still read 60: a refusal is not a reason to go
        // round logind.
        EXPECT_EQ(testing::readFile(rig.brightnessFile()), row.fileAfterOn);
        mode->turnOff("Stop");
        if (row.setBrightness) {
            const auto calls = logind.methodCallArguments(kOwnSession, "SetBrightness");
            ASSERT_TRUE(calls);
            // Two calls are the least: the dimming and the restore. Further calls are allowed, as
            // only the first two are compared.
            ASSERT_GE(calls->size(), 2u);
            EXPECT_EQ(calls->front(), (std::vector<std::string>{"backlight", "panel0", "0"}));
            // This holds for the refusing row as well: the old brightness is sent on turning off
            // even though the dimming was refused.
            EXPECT_EQ(calls->at(1), (std::vector<std::string>{"backlight", "panel0", "60"}));
        } else {
            EXPECT_EQ(testing::readFile(rig.brightnessFile()), "60\n") << "the restore wrote the file back";
        }
    }
}

}  // namespace
}  // namespace tarnwick
