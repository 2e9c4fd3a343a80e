/*
 * Checks how the HDR mode setting is read, migrated and toggled, and how a display's HDR mode is
 * switched, in this process or by a child started with --hdr-set. A fake display with a
 * hand-driven clock makes waiting free of real delay, and a recording launcher shows which command
 * would be started. The POSIX launcher test differs: it runs a real shell and waits for its exit
 * status.
 */
#include <gtest/gtest.h>

#include <map>

#include "display/HDRModeSetting.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/display/DisplayTestSupport.hpp"

using namespace tarnwick;

TEST(HDRModeSetting, ReadsAndMigratesOnce) {
    auto d = UserDefaults::ephemeral();
    EXPECT_EQ(HDRModeSettings::current(*d), HDRModeSetting::auto_);  // absent
    d = UserDefaults::ephemeral();
    d->set(HDRModeSettings::kModeKey, "hdr");
    // The read itself does the migration: it rewrites the stored value and sets the migrated flag.
    // That flag is what lets the second "hdr" below survive.
    EXPECT_EQ(HDRModeSettings::current(*d), HDRModeSetting::auto_);  // migrated
    EXPECT_EQ(d->stringForKey(HDRModeSettings::kModeKey), "auto");
    EXPECT_EQ(d->storedBool(HDRModeSettings::kMigratedKey), true);
    d->set(HDRModeSettings::kModeKey, "hdr");  // chosen later by the user: stays
    EXPECT_EQ(HDRModeSettings::current(*d), HDRModeSetting::hdr);

    auto other = UserDefaults::ephemeral();
    // Unknown text reads as tone-mapped, unlike an absent key, which reads as auto, and the stored
    // text is not rewritten.
    other->set(HDRModeSettings::kModeKey, "HDR");  // not a raw value
    EXPECT_EQ(HDRModeSettings::current(*other), HDRModeSetting::toneMapped);
    EXPECT_EQ(other->stringForKey(HDRModeSettings::kModeKey), "HDR");
    // The standard defaults are left alone under a test harness.
    auto& standard = *UserDefaults::standard();
    standard.set(HDRModeSettings::kModeKey, "hdr");
    EXPECT_FALSE(HDRModeSettings::migrate(standard));
    EXPECT_EQ(HDRModeSettings::current(standard), HDRModeSetting::hdr);
    // The standard defaults are shared by the whole process, so the key is removed before other
    // tests can read it.
    standard.removeObject(HDRModeSettings::kModeKey);
}

TEST(HDRModeSetting, ToggleStoresOursOrAuto) {
    // Only "ours" counts as on, and switching off stores "auto", so going on and off again from
    // "tonemapped" does not return to "tonemapped".
    EXPECT_FALSE(HDRModeToggle::isOn("tonemapped"));
    EXPECT_FALSE(HDRModeToggle::isOn(""));
    EXPECT_TRUE(HDRModeToggle::isOn("ours"));
    EXPECT_EQ(HDRModeToggle::valueFor(true), "ours");
    EXPECT_EQ(HDRModeToggle::valueFor(false), "auto");
    const HDRModeToggle toggle{DisplaySenderLanguage::english, "ours"};
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(toggle.title(), "Tone-map HDR windows in Tarnwick");
    EXPECT_EQ(HDRModeToggle({DisplaySenderLanguage::german, ""}).title(), "HDR-Fenster in Tarnwick tonemappen");
}

namespace {
// A display whose HDR mode follows the switch after `lag` seconds.
struct FakeDisplays {
    std::map<DisplayID, bool> state;
    int setCalls = 0;
    double t = 0;
    double lag = 0;
    double settlesAt = 0;
    bool target = false;
    DisplayHDRSwitch hdrSwitch(bool canQuery = true) {
        DisplayHDRSwitch s;
        if (canQuery)
            s.isHDRModeEnabled = [this](DisplayID id) {
                // The change takes effect when queried: with a switch at 0 and a lag of 0.5, a
                // query at 0.4 gives the old state and one at 0.5 the new. Until the first switch
                // the target means nothing, hence the setCalls test. Target and settling time are
                // shared by all ids, so switch one display per fake.
                if (setCalls && t >= settlesAt) state[id] = target;
                return state[id];
            };
        s.setHDRModeEnabled = [this](DisplayID, bool on) {
            setCalls++;
            target = on;
            settlesAt = t + lag;
        };
        return s;
    }
};
std::optional<int> run(FakeDisplays& f, std::vector<std::string> args, bool canQuery = true) {
    // Sleeping moves the same clock that is read, so a wait loop reaches its deadline at once in
    // real time.
    return hdrSetHelperMain(args, f.hdrSwitch(canQuery), [&] { return f.t; }, [&](double s) { f.t += s; });
}
}  // namespace

TEST(HDRModeSetting, HdrSetModeArgumentsAndExitStatus) {
    // An empty result means the arguments are no helper call; a number is the exit status.
    // 4294967296 is 2^32, one past the 32-bit range. A plus sign, tried further down, is accepted.
    FakeDisplays f;
    // Malformed arguments: the app starts normally.
    for (auto args : std::vector<std::vector<std::string>>{
             {"tarnwick"}, {"tarnwick", "--hdr-set", "5"}, {"tarnwick", "--hdr-set", "5", "yes"},
             {"tarnwick", "--hdr-set", "-5", "on"}, {"tarnwick", "--hdr-set", "4294967296", "on"},
             {"tarnwick", "--hdr-set", "5x", "on"}})
        EXPECT_EQ(run(f, args), std::nullopt) << args.size();
    EXPECT_EQ(f.setCalls, 0);

    // Already in the asked state: no switch, 0.
    f.state[5] = true;
    EXPECT_EQ(run(f, {"tarnwick", "--hdr-set", "+5", "on"}), 0);
    EXPECT_EQ(f.setCalls, 0);
    // Switches and waits for the display.
    f.lag = 0.5;
    EXPECT_EQ(run(f, {"tarnwick", "--hdr-set", "5", "off"}), 0);
    EXPECT_EQ(f.setCalls, 1);
    EXPECT_FALSE(f.state[5]);
    // Never reaching the state within 2 s: 1.
    f.lag = 3;
    // The clock has already moved during the previous wait, so the time is measured from here. A
    // lag of 3 outlasts the 2 s limit, and the tolerance leaves room for the last polling step.
    const double start = f.t;
    EXPECT_EQ(run(f, {"x", "--hdr-set", "5", "on"}), 1);
    EXPECT_NEAR(f.t - start, 2.0, 0.02);
    // Query unavailable: "off" is 0 without any call, "on" is 1.
    FakeDisplays blind;
    EXPECT_EQ(run(blind, {"x", "--hdr-set", "5", "off"}, false), 0);
    EXPECT_EQ(blind.setCalls, 0);
    EXPECT_EQ(run(blind, {"x", "--hdr-set", "5", "on"}, false), 1);
}

TEST(HDRModeSetting, SwitchingOnUsesAChildOutsideTestsAndFallsBackInProcess) {
    std::vector<std::string> launched;
    std::vector<std::pair<DisplayID, bool>> inProcess;
    DisplayHDRSwitch s;
    s.setHDRModeEnabled = [&](DisplayID id, bool on) { inProcess.emplace_back(id, on); };
    // A launcher returns an error text if the child cannot start and nothing if it can. This one
    // records its arguments and fails each time, which forces the fallback.
    ChildLauncher failing = [&](const std::string& exe, const std::vector<std::string>& args, std::function<void(int)>) {
        launched.push_back(exe);
        launched.insert(launched.end(), args.begin(), args.end());
        return std::optional<std::string>("no such file");
    };
    // Under the test harness the process gets no launcher: in this process.
    EXPECT_FALSE(childLauncherForThisProcess());
    setDisplayHDRMode(7, true, s, std::string("/bin/app"), childLauncherForThisProcess());
    EXPECT_TRUE(launched.empty());
    ASSERT_EQ(inProcess.size(), 1u);

    std::vector<std::string> lines;
    {
        tarnwick::testing::TestHostOff outsideTests;
        EXPECT_TRUE(childLauncherForThisProcess());
        tarnwick::testing::LogRecorder recorder;
        setDisplayHDRMode(7, true, s, std::string("/bin/app"), failing);
        setDisplayHDRMode(7, false, s, std::string("/bin/app"), failing);  // off: always in process
        lines = recorder.lines();
    }
    EXPECT_EQ(launched, (std::vector<std::string>{"/bin/app", "--hdr-set", "7", "on"}));
    // The three entries are the call under the harness, the fallback after the failed launch, and
    // the switch off, which never reached the launcher.
    EXPECT_EQ(inProcess, (std::vector<std::pair<DisplayID, bool>>{{7, true}, {7, true}, {7, false}}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[hdr] helper could not start (no such file); trying in this process");
}

TEST(HDRModeSetting, PosixLauncherReportsTheChildsStatus) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<int> status;
    // The status may arrive on another thread. Notifying under the lock keeps the test from
    // leaving, and destroying cv, before the notification is done.
    auto error = posixChildLauncher()("/bin/sh", {"-c", "exit 3"}, [&](int s) {
        std::lock_guard lock(m);
        status = s;
        cv.notify_one();
    });
    ASSERT_FALSE(error.has_value());
    std::unique_lock lock(m);
    // The predicate covers a child that ended before the wait began, and the time limit turns a
    // lost status into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return status.has_value(); }));
    EXPECT_EQ(*status, 3);
    // A program that does not exist shows up in the returned error, so no callback is needed to
    // learn of it.
    EXPECT_TRUE(posixChildLauncher()("/nonexistent/program", {}, nullptr).has_value());
    EXPECT_TRUE(currentExecutablePath().has_value());
}
