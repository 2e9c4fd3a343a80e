// What a run that ended without its clean-up left on the sound server is put
// back from its record, on a PulseAudio that remembers its default devices
// (module-default-device-restore) and on PipeWire with its PulseAudio server
// and session manager: where the iMac output (or its capture device) still
// holds the person's place as the default, the person's output and input come
// back, and the server remembers them, not the iMac output, as the person's
// choice (an output of that name appearing again does not become the
// default); a default chosen since stays; the iMac output and the capture
// device go in every case. The left state is made with pactl as the sound
// server shows it after a crash.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/HomePaths.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SoundRestoreRecord.hpp"
#include "relays/linux/PulseIMacModules.hpp"
#include "tests/relays/DesktopSoundServer.hpp"
#include "tests/support/EndedProcess.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

class SoundPutBack : public ::testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override {
        sound = std::make_unique<DesktopSoundServer>(GetParam(), true);
        if (!sound->failure().empty()) GTEST_SKIP() << sound->failure();
        server = sound->server();
        pactl("load-module module-null-sink sink_name=Headphones");
        ASSERT_TRUE(until("get-default-sink", [](auto& out) { return out == "Speakers"; }));
    }

    std::string pactl(const std::string& arguments) const { return sound->pactl(arguments); }
    bool until(const std::string& arguments, const std::function<bool(const std::string&)>& wanted) const {
        return sound->until(arguments, wanted);
    }
    bool ourModulesThere() const { return pactl("list short modules").find(kIMacOutputUID) != std::string::npos; }
    // The server as a crashed run leaves it: the iMac output and its capture
    // device, the iMac output the default output, `input` the default input.
    void leaveAsACrashDoes(const std::string& input) {
        const std::string mark = HomePaths::dataFolderMark();  // this process is the copy whose run ended
        pactl("load-module module-null-sink \"" + PulseIMacModules::sinkArguments(mark, "iMac") + "\"");
        pactl("load-module module-remap-source \"" + PulseIMacModules::sourceArguments(mark) + "\"");
        ASSERT_TRUE(until("list short sources", [](auto& out) { return out.find(kCaptureDeviceUID) != std::string::npos; }));
        pactl(std::string("set-default-sink ") + kIMacOutputUID);
        pactl("set-default-source " + input);
        ASSERT_TRUE(until("get-default-sink", [](auto& out) { return out == kIMacOutputUID; }));
        ASSERT_TRUE(until("get-default-source", [&](auto& out) { return out == input; }));
    }

    std::unique_ptr<DesktopSoundServer> sound;
    std::string server;
};

TEST_P(SoundPutBack, ThePersonsDevicesComeBackWhereTheAppsStillHoldTheirPlaceAndTheIMacOutputGoes) {
    const ProcessIdentity ended = endedProcess();
    struct Row {
        const char* name;
        std::string leftInput;            // the default input the run left
        std::optional<std::string> chosenSince;  // the default output the person chose after the change
        std::optional<std::string> outputBefore;
        std::string wantOutput, wantInput;
        std::vector<std::string> wantDone;
    };
    const std::string capture = kCaptureDeviceUID;
    const Row rows[] = {
        {"the iMac's devices hold both places", capture, std::nullopt, "Speakers", "Speakers", "Speakers.monitor",
         {"the default output Speakers", "the default input Speakers.monitor", "the iMac output removed"}},
        {"the person chose Headphones since", "Speakers.monitor", "Headphones", "Speakers", "Headphones",
         "Speakers.monitor", {"the iMac output removed"}},
        {"the person's output has gone", "Speakers.monitor", std::nullopt, "Gone", "", "Speakers.monitor",
         {"the iMac output removed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        leaveAsACrashDoes(row.leftInput);
        if (HasFatalFailure()) return;
        if (row.chosenSince) {
            pactl("set-default-sink " + *row.chosenSince);
            ASSERT_TRUE(until("get-default-sink", [&](auto& out) { return out == *row.chosenSince; }));
        }
        const auto done = putBackSound({ended, server, row.outputBefore, "Speakers.monitor"});
        ASSERT_TRUE(done) << "the server was not reached";
        EXPECT_EQ(*done, row.wantDone);
        EXPECT_FALSE(ourModulesThere());
        if (!row.wantOutput.empty()) {
            EXPECT_TRUE(until("get-default-sink", [&](auto& out) { return out == row.wantOutput; }))
                << pactl("get-default-sink");
        }
        EXPECT_TRUE(until("get-default-source", [&](auto& out) { return out == row.wantInput; }))
            << pactl("get-default-source");
        if (row.wantOutput.empty()) continue;
        // The server's remembered choice is the person's: an iMac output appearing again stays aside.
        const std::string index = pactl(std::string("load-module module-null-sink sink_name=") + kIMacOutputUID);
        ASSERT_TRUE(until("list short sinks", [](auto& out) { return out.find(kIMacOutputUID) != std::string::npos; }));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(pactl("get-default-sink"), row.wantOutput) << "the server still takes the iMac output as the default";
        pactl("unload-module " + index);
        pactl("set-default-sink Speakers");
        ASSERT_TRUE(until("get-default-sink", [](auto& out) { return out == "Speakers"; }));
    }
}

TEST(SoundPutBackNowhere, AServerThatCannotBeReachedKeepsTheRecord) {
    EXPECT_FALSE(putBackSound({endedProcess(), "unix:/nonexistent/native", "Speakers", std::nullopt}));
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundPutBack, ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire),
                         [](const auto& info) { return soundServerName(info.param); });

}  // namespace
