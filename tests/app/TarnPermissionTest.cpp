/*
 * Checks which permissions are needed, how their states are listed, probed and searched for a
 * blocking one, and how a child process's answer about screen recording is read. The earlier tests
 * call plain functions with states and features made up on the spot. The parser test fixes the
 * format of the status line, and the last tests run real shell scripts that print such a line,
 * with a time limit. Those tests change an environment variable of the whole process and put it
 * back after each read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/TarnPermission.hpp"
#include "platform/Environment.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace TarnPermissions;
using P = TarnPermission;

// Drops the state and keeps the order, so a whole list can be compared at once.
std::vector<std::pair<P, bool>> rows(const std::vector<PermissionStatus>& list) {
    std::vector<std::pair<P, bool>> out;
    for (auto& r : list) out.emplace_back(r.permission, r.needed);
    return out;
}

TEST(TarnPermission, StatusListPutsTheNeededRowsFirst) {
    // Rows keep their relative order within the needed and the unneeded group. In the second list
    // only the microphone is unneeded, so it moves from third place to last while the other five
    // stay in sequence.
    EXPECT_EQ(rows(statusList({}, Features{}, 14)), (std::vector<std::pair<P, bool>>{{P::screenRecording, true},
                                                                                     {P::accessibility, false},
                                                                                     {P::microphone, false},
                                                                                     {P::localNetwork, false},
                                                                                     {P::inputMonitoring, false},
                                                                                     {P::automation, false}}));
    EXPECT_EQ(rows(statusList({}, Features{.iMacInput = true}, 15)),
              (std::vector<std::pair<P, bool>>{{P::screenRecording, true},
                                               {P::accessibility, true},
                                               {P::localNetwork, true},
                                               {P::inputMonitoring, true},
                                               {P::automation, true},
                                               {P::microphone, false}}));
    // Needed rows come first, so a needed microphone at index 2 means that the two rows before it
    // are needed as well.
    EXPECT_EQ(rows(statusList({}, Features{.sound = true, .smoothScrolling = true}, 14))[2],
              (std::pair<P, bool>{P::microphone, true}));
    // A permission without an entry in the states is reported as unknown, not as denied.
    for (const auto& row : statusList({{P::microphone, State::denied}}, Features{}, 14)) {
        EXPECT_EQ(row.state, row.permission == P::microphone ? State::denied : State::unknown);
    }
}

TEST(TarnPermission, FirstBlockingSkipsLocalNetworkAndUnknownStates) {
    // Local network is not granted and stands before input monitoring, yet the search passes over
    // it and returns input monitoring. Automation is unknown, which doesn't block.
    const States states{{P::screenRecording, State::granted},
                        {P::accessibility, State::granted},
                        {P::localNetwork, State::notGranted},
                        {P::inputMonitoring, State::denied},
                        {P::automation, State::unknown}};
    EXPECT_EQ(firstBlocking(states, Features{.iMacInput = true}, 15), (std::pair{P::inputMonitoring, State::denied}));
    EXPECT_FALSE(firstBlocking(states, Features{}, 15));  // input monitoring is not needed
    EXPECT_FALSE(firstBlocking({{P::automation, State::unknown}}, Features{.iMacInput = true}, 15));
}

TEST(TarnPermission, CurrentStatesProbesOnlyWhatIsNeeded) {
    std::vector<std::string> called;
    // The inner lambda copies `name` and `s`, because they are parameters that end with this call;
    // only `called` outlives it and may be held by reference.
    auto probe = [&](const char* name, State s) {
        return [&called, name, s] {
            called.push_back(name);
            return s;
        };
    };
    const Probes probes{probe("screen", State::granted), probe("accessibility", State::denied),
                        probe("input", State::notGranted), probe("microphone", State::unknown),
                        probe("automation", State::granted)};
    // Local network has no probe among the five, so asking for it gives unknown without calling
    // anything.
    EXPECT_EQ(currentStates({P::localNetwork}, probes), (States{{P::localNetwork, State::unknown}}));
    EXPECT_TRUE(called.empty());
    EXPECT_TRUE(currentStates({}, probes).empty());
    EXPECT_EQ(currentStates({P::automation, P::accessibility}, probes),
              (States{{P::accessibility, State::denied}, {P::automation, State::granted}}));
    // The probes ran with accessibility first although the request names automation first, and the
    // three that weren't asked for stayed untouched.
    EXPECT_EQ(called, (std::vector<std::string>{"accessibility", "automation"}));
}

TEST(TarnPermission, NamesAndKeys) {
    // Each name has to read back as the same permission; a name that matches none gives an empty
    // result.
    for (P p : all()) EXPECT_EQ(fromString(toString(p)), p);
    EXPECT_FALSE(fromString("ScreenRecording"));
    EXPECT_EQ(titleKey(P::inputMonitoring), "sender.permission.inputMonitoring.title");
    EXPECT_EQ(detailKey(P::localNetwork), "sender.permission.localNetwork.detail");
}

TEST(TarnPermission, ParseStatusOutput) {
    using Map = std::map<std::string, bool>;
    EXPECT_EQ(parseStatusOutput("some other output\nTK_PERMISSION_STATUS:screen_recording=1:accessibility=0\n"),
              (Map{{"screen_recording", true}, {"accessibility", false}}));
    // Piece by piece: "yes" isn't 1, so the value is false; "noequals" has no equals sign, "=1" no
    // key and "a=" no value, so all three are dropped, as is the empty piece. For the repeated key
    // "b" the later 0 wins.
    EXPECT_EQ(parseStatusOutput("TK_PERMISSION_STATUS:screen_recording=yes:noequals:=1:a=::b=1:b=0"),
              (Map{{"screen_recording", false}, {"b", false}}));
    EXPECT_TRUE(parseStatusOutput("nothing here\n").empty());
    // The marker has to start its line; one leading space is enough for the line to be ignored.
    EXPECT_TRUE(parseStatusOutput(" TK_PERMISSION_STATUS:screen_recording=1").empty());
}

// Runs a small script as the "child copy" (the test harness marker is lifted
// for the call, as it would not be set in the app).
class ChildReading : public ::testing::Test {
protected:
    // The counter gives each script its own file, so one test can write several. The temporary
    // stream closes at the end of its statement, so the text is written out before the script
    // runs, and the permissions make the file executable.
    std::string script(const std::string& body) {
        const auto file = dir_ / ("child" + std::to_string(n_++) + ".sh");
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file.string();
    }
    // The marker goes back right after the call, so later code in the process sees the harness
    // again; the last check in this file depends on that.
    std::optional<bool> read(const std::string& executable, double timeout = 2.0) {
        Environment::unset("XCTestConfigurationFilePath");
        auto result = screenRecordingStateFromChild(executable, timeout);
        Environment::set("XCTestConfigurationFilePath", "");
        return result;
    }
    testing::TempDir dir_;
    int n_ = 0;
};

TEST_F(ChildReading, ReadsTheScreenRecordingValueOfTheChildsLine) {
    EXPECT_EQ(read(script("echo starting; echo TK_PERMISSION_STATUS:screen_recording=1:accessibility=0")), true);
    EXPECT_EQ(read(script("echo TK_PERMISSION_STATUS:screen_recording=0")), false);
}

TEST_F(ChildReading, GivesNothingForSilenceAHangOrAMissingProgram) {
    EXPECT_EQ(read(script("exit 0")), std::nullopt);
    // A status line without the screen recording key gives no answer, which is kept apart from
    // false.
    EXPECT_EQ(read(script("echo TK_PERMISSION_STATUS:accessibility=1")), std::nullopt);
    // exec replaces the shell with sleep, so the process that was started is itself the one that
    // hangs. The limit of 0.3 s passes long before the 30 s are over.
    EXPECT_EQ(read(script("exec sleep 30"), 0.3), std::nullopt);
    EXPECT_EQ(read((dir_ / "missing").string()), std::nullopt);
    // Calls the function directly, not through read(), so the marker is still set. The same kind
    // of script would otherwise give true.
    EXPECT_EQ(screenRecordingStateFromChild(script("echo TK_PERMISSION_STATUS:screen_recording=1"), 2.0),
              std::nullopt);  // under a test harness
}

}  // namespace
}  // namespace tarnwick
