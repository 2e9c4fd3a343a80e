// The driver's capture device on a private PulseAudio keeps the iMac's sound
// out of the default input while it records: a microphone that was the
// default stays it, a person who picks the capture source as the input gets
// the microphone back, and when the microphone goes the server's own next
// choice (the capture source, a source that is no monitor) gives way to an
// input that is not the iMac's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Asks the default input until it is `wanted`; its last answer.
std::string defaultInputBecomes(const PrivatePulseAudio& pulse, const std::string& wanted) {
    std::string now;
    for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        if ((now = pulse.pactl("get-default-source")) == wanted) break;
        std::this_thread::sleep_for(50ms);
    }
    return now;
}

TEST(PulseDefaultInput, TheIMacsSoundGivesWayToTheInputFromBeforeOrTheBestOther) {
    PrivatePulseAudio pulse(false);
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    ASSERT_FALSE(pulse.pactl("load-module module-null-source source_name=Microphone").empty());
    pulse.pactl("set-default-source Microphone");
    ASSERT_EQ(pulse.pactl("get-default-source"), "Microphone");

    auto device = makePulseAudioCaptureDevice(pulse.server());
    ASSERT_TRUE(device->start([](const float*, size_t) {}, [] {}).started);
    ASSERT_NE(pulse.run("pactl list short sources").find(kCaptureDeviceUID), std::string::npos);
    EXPECT_EQ(defaultInputBecomes(pulse, "Microphone"), "Microphone");

    // Chosen by hand, or made the default by the server: the iMac's sound gives way.
    for (const std::string& ours : {std::string(kCaptureDeviceUID), std::string(kIMacOutputUID) + ".monitor"}) {
        pulse.pactl("set-default-source " + ours);
        EXPECT_EQ(defaultInputBecomes(pulse, "Microphone"), "Microphone") << ours;
    }
    pulse.pactl("unload-module module-null-source");
    EXPECT_EQ(defaultInputBecomes(pulse, "Speakers.monitor"), "Speakers.monitor")
        << "the microphone gone, the best input that is not the iMac's";

    device->stop();
    EXPECT_EQ(pulse.run("pactl list short sources").find(kCaptureDeviceUID), std::string::npos);
    EXPECT_EQ(pulse.pactl("get-default-source"), "Speakers.monitor");
}

}  // namespace
