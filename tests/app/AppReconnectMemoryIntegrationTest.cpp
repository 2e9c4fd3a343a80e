// The `tarnwick` program streaming to the receiver peer, the receiver killed
// and back again and again (an iMac asleep and awake through the day): each
// time the app streams again, and it holds no more memory than it did at its
// first picture, give or take a little, because every session's frame-sized
// buffers go back to the system at its end, whichever of its threads frees
// them. (bench/reconnect-soak runs the long form: 39 kills 20 s apart on an
// optimised build.)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// The resident memory of `pid`, in kB (VmRSS of its status).
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// In a sanitizer build the allocator is the sanitizer's: it keeps freed
// blocks in a quarantine of up to 256 MB and its free pages for a while,
// which hides what a session leaves behind in noise. Without both, its
// resident memory follows the live memory. (Other builds ignore it.)
std::string sanitizerOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given && *given ? std::string(given) + ":" : std::string();
    return options + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=0";
}

constexpr int kKills = 5;
// The receiver's display is an iMac's: its pictures are 2560 × 1440 in BGRA.
constexpr long kFrameKilobytes = 2560L * 1440 * 4 / 1024;

TEST(AppReconnectMemory, KillingTheReceiverAgainAndAgainLeavesNoMemoryBehind) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.display = {"Loopback peer", 2560, 1440, 0};
    rig.start("", {{"ASAN_OPTIONS", sanitizerOptions()}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 40s)) << rig.tail();
    std::this_thread::sleep_for(2s);  // the first picture's pools are all made
    const long first = residentKilobytes(rig.app->pid());
    ASSERT_GT(first, 0);
    std::ostringstream samples;
    samples << "first picture " << first << " kB";
    long highest = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        rig.peer->stop();
        rig.peer.reset();
        peer::ReceiverPeerConfig config;
        config.port = 54321;
        config.speaksPairing = false;
        config.displayProfile = peer::standInDisplayProfile(rig.display);
        rig.peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(rig.peer->start());
        ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s))
            << "no picture after kill " << kill << "\n" << rig.tail();
        std::this_thread::sleep_for(2s);
        const long now = residentKilobytes(rig.app->pid());
        highest = std::max(highest, now);
        samples << ", kill " << kill << " " << now << " kB";
    }
    RecordProperty("resident", samples.str());
    // No more than a fifth over the first picture, as a person sees it; and,
    // closer, less than two pictures' worth, where a session that left one
    // picture behind would have left five by now (the C library's allocator,
    // left to its own rule, keeps a frame or two of the first sessions in the
    // heaps of their ended threads; a sanitizer build's is that exact only
    // without its quarantine).
    EXPECT_LE(highest, first + first / 5) << samples.str();
    EXPECT_LE(highest - first, kFrameKilobytes * 3 / 2) << samples.str();
}

}  // namespace
