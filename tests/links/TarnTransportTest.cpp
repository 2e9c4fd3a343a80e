/*
 * Checks the transport's pacing, bandwidth estimate, link switching and socket settings with
 * worked numbers. The timed types are given the time with each call, in nanoseconds for the wire
 * credit and in seconds for the estimator and the hysteresis, so a timeline is a list of calls.
 * State builds up inside one object from call to call, which is why the steps of a timeline cannot
 * be reordered. The buffer test opens real sockets, and what it can check depends on the machine's
 * limits and privileges.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <cmath>
#include <limits>

#include "links/TarnTransport.hpp"

namespace tarnwick {
namespace {

using namespace TarnTransport;

TEST(TarnTransportTest, WireCreditBurstsOneSixtiethThenHoldsTheRate) {
    WireCredit credit;
    const uint64_t t = 5'000'000'000ULL;
    // 8,000,000 bit/s is 1,000,000 bytes per second, so the first call fills the credit with a
    // sixtieth of that, about 16,667 bytes, and nothing has to wait.
    EXPECT_EQ(credit.delayNanoseconds(t, 8'000'000), 0u);
    EXPECT_NEAR(credit.balanceBytes, 1'000'000.0 / 60.0, 1e-6);
    credit.spend(100'000, t, 8'000'000);
    EXPECT_NEAR(credit.balanceBytes, 16666.666666 - 100'000, 1e-3);
    // The debt of 83,333.33 bytes takes 83,333,333.3 ns to earn back; the delay is rounded up, so
    // a sender that waits it out is no longer in debt.
    EXPECT_EQ(credit.delayNanoseconds(t, 8'000'000), 83'333'334u);

    // An earlier time adds nothing and leaves lastNs alone.
    double before = credit.balanceBytes;
    EXPECT_GT(credit.delayNanoseconds(t - 1000, 8'000'000), 0u);
    EXPECT_EQ(credit.balanceBytes, before);
    EXPECT_EQ(credit.lastNs, t);

    // Refill is capped at one sixtieth of a second.
    credit.delayNanoseconds(t + 10'000'000'000ULL, 8'000'000);
    // Ten idle seconds would have earned 10,000,000 bytes, enough for a long burst above the rate
    // if they were kept.
    EXPECT_NEAR(credit.balanceBytes, 1'000'000.0 / 60.0, 1e-6);
}

TEST(TarnTransportTest, WireCreditIgnoresInvalidRatesAndEmptySpends) {
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        WireCredit credit;
        // A rate that is zero, negative, infinite or not a number means no pacing: there is no
        // delay, and spending leaves the credit as constructed.
        EXPECT_EQ(credit.delayNanoseconds(1000, rate), 0u);
        credit.spend(5000, 1000, rate);
        EXPECT_EQ(credit, WireCredit{}) << rate;
    }
    WireCredit credit;
    credit.spend(0, 1000, 8'000'000);
    EXPECT_EQ(credit, WireCredit{});
}

TEST(TarnTransportTest, BandwidthEstimatorWorkedExample) {
    BandwidthEstimator e(TransportKind::usbCable, true, 3'000'000'000.0);
    ASSERT_TRUE(e.isEnabled);
    // 25,000,000 bytes in 0.1 s busy = 2,000,000,000 bit/s.
    e.beginSend(10.0);
    e.recordSend(25'000'000, true, 10.1);
    ASSERT_TRUE(e.estimatedBitsPerSecond);
    // One sample moves the estimate part of the way, to a value between the measured 2,000,000,000
    // and the 3,000,000,000 passed in. The ceiling is 0.8 times the estimate here.
    EXPECT_NEAR(*e.estimatedBitsPerSecond, 2'437'500'000.0, 1);
    EXPECT_NEAR(e.bandwidthCeilingBitsPerSecond, 1'950'000'000.0, 1);
    EXPECT_EQ(e.pendingSends, 0);
    EXPECT_FALSE(e.activeSince);
}

TEST(TarnTransportTest, BandwidthEstimatorWindowAndFailures) {
    BandwidthEstimator e(TransportKind::usbCable, true, 3'000'000'000.0);
    // 16 MiB in 0.01 s is not a sample yet: the window needs 0.02 s too.
    e.beginSend(1.0);
    e.beginSend(1.0);
    e.recordSend(17'000'000, true, 1.01);
    EXPECT_FALSE(e.estimatedBitsPerSecond);
    EXPECT_EQ(e.completedBytes, 17'000'000);
    // One send is still pending, so busy time runs on from this completion; with none pending
    // activeSince would be empty, as in the test above.
    EXPECT_EQ(e.activeSince, 1.01);
    // A failed send clears the window.
    e.recordSend(1'000, false, 1.02);
    EXPECT_EQ(e.completedBytes, 0);
    EXPECT_EQ(e.activeSeconds, 0);
    // No send pending: ignored.
    auto before = e;
    e.recordSend(1'000, true, 2.0);
    EXPECT_EQ(e, before);

    // Either reason is enough alone: a network link with a good ceiling, or a USB cable with a
    // ceiling of zero.
    for (auto [kind, ceiling] : {std::pair{TransportKind::networkLink, 3e9}, std::pair{TransportKind::usbCable, 0.0}}) {
        BandwidthEstimator off(kind, true, ceiling);
        EXPECT_FALSE(off.isEnabled);
        off.beginSend(1.0);
        EXPECT_EQ(off.pendingSends, 0);
    }
    EXPECT_EQ(BandwidthEstimator::defaultCeiling(TransportKind::usbCable, 1), 3e9);
    EXPECT_EQ(BandwidthEstimator::defaultCeiling(TransportKind::usbCable, 2), 6e9);
    EXPECT_EQ(BandwidthEstimator::defaultCeiling(TransportKind::thunderboltBridge, 2), 0);
}

TEST(TarnTransportTest, LinkSwitchHysteresisTimeline) {
    TransportSwitchHysteresis h(TransportKind::thunderboltBridge, 1, 5);
    auto tb = TransportKind::thunderboltBridge;
    auto usb = TransportKind::usbCable;
    struct Step {
        TransportKind proposed;
        double at;
        TransportKind expected;
    } steps[] = {{usb, 10.0, tb}, {usb, 10.5, tb}, {usb, 11.0, usb}, {tb, 12.0, usb}, {tb, 13.0, usb}, {tb, 16.0, tb}};
    // usb is proposed at 10 and has been stable for 1 s at 11, so it wins. tb is stable again at
    // 13, but the switch made at 11 has to stand for 5 s, until 16.
    for (const auto& s : steps) EXPECT_EQ(h.propose(s.proposed, s.at), s.expected) << s.at;
    EXPECT_EQ(h.switchCount, 2);

    // A proposal that returns before the stability time drops the candidate.
    TransportSwitchHysteresis flap(tb, 1, 5);
    EXPECT_EQ(flap.propose(usb, 1.0), tb);
    EXPECT_EQ(flap.propose(tb, 1.5), tb);
    // Had the candidate from 1.0 survived, 1.1 s would be enough to switch; the return at 1.5
    // makes it start again.
    EXPECT_EQ(flap.propose(usb, 2.1), tb);
    EXPECT_EQ(flap.propose(usb, -1), tb);

    // A negative or infinite setting falls back to 1 s of stability and 5 s of dwell.
    TransportSwitchHysteresis defaults(tb, -3, std::numeric_limits<double>::infinity());
    EXPECT_EQ(defaults.requiredStability, 1);
    EXPECT_EQ(defaults.minimumDwell, 5);
}

TEST(TarnTransportTest, SpeedTextsReadTheFirstNumber) {
    struct Case {
        const char* text;
        std::optional<int> speedClass;
    } cases[] = {{"10 Gb/s", 2}, {"5Gbps", 1}, {"480 Mb/s", std::nullopt}, {"USB 3.2 Gen 2 10 Gb/s", 0}, {"0 Gbps", std::nullopt}, {"Gbps", std::nullopt}};
    // The 3.2 in the USB 3.2 text hides the later 10 and gives class 0. A zero, a missing number
    // or a rate in Mb/s gives no class at all.
    for (const auto& c : cases) EXPECT_EQ(usbSpeedClass(c.text), c.speedClass) << c.text;
}

TEST(TarnTransportTest, EnvironmentSwitches) {
    EXPECT_TRUE(usbAdaptiveBandwidthForced({{"TK_USB_ADAPTIVE_BANDWIDTH", "1"}}));
    EXPECT_FALSE(usbAdaptiveBandwidthForced({{"TK_USB_ADAPTIVE_BANDWIDTH", "yes"}}));
    EXPECT_TRUE(usbWholeFramesEnabled({}));
    EXPECT_TRUE(usbWholeFramesEnabled({{"TK_USB_WHOLE_FRAMES", "false"}}));
    EXPECT_FALSE(usbWholeFramesEnabled({{"TK_USB_WHOLE_FRAMES", "0"}}));
    struct Case {
        std::optional<const char*> value;
        double fraction;
    } cases[] = {{"0.05", 0.85}, {"1.5", 0.85}, {"0.5x", 0.85}, {"0.5", 0.5}, {" 0.5", 0.85}, {"1", 1.0}, {std::nullopt, 0.85}};
    // The text has to parse as a whole and lie in range: a space in front or a letter behind is
    // enough to fall back to 0.85, while 1 is still accepted.
    for (const auto& c : cases) {
        EnvironmentMap env;
        if (c.value) env["TK_USB_WIRE_PACE"] = *c.value;
        EXPECT_EQ(usbWirePaceFraction(env), c.fraction) << c.value.value_or("(absent)");
    }
}

// The kernel caps a plain request at its maximum without a word; the grant is
// read back, and the forced request (where the process holds CAP_NET_ADMIN)
// gets the whole size.
TEST(TarnTransportTest, SocketBufferGrantsAreReadBack) {
    struct Case {
        TransportKind kind;
        BufferForce force;
    } cases[] = {{TransportKind::usbCable, BufferForce::never},
                 {TransportKind::networkLink, BufferForce::never},
                 {TransportKind::usbCable, BufferForce::whereAllowed}};
    long maximum = 0;
    {
        // If the file cannot be read, the maximum stays 0 and the checks of the plain requests are
        // skipped.
        std::ifstream in("/proc/sys/net/core/rmem_max");
        in >> maximum;
    }
    // Version 3 spreads the capability bits over two 32-bit words, so the kernel fills two
    // elements and the expression below picks the word and then the bit.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[2]{};
    const bool mayForce = ::syscall(SYS_capget, &header, capabilities) == 0 &&
                          (capabilities[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
    for (const auto& c : cases) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        auto grant = requestSocketBuffers(fd, c.kind, c.force);
        ::close(fd);
        // The socket is closed before this, so a failed assertion leaves no descriptor open.
        ASSERT_TRUE(grant);
        int requested = c.kind == TransportKind::usbCable ? 8'388'608 : 4'194'304;
        EXPECT_EQ(grant->requested, requested);
        if (c.force == BufferForce::never && maximum > 0) {
            int capped = int(std::min<long>(requested, maximum));
            // Linux reports twice the size it set, so the grant has to hold the undoubled one to
            // match. With a maximum of 212,992, a request for 8,388,608 comes back as 212,992.
            EXPECT_EQ(grant->receive, capped) << "the plain request is capped at rmem_max";
            EXPECT_EQ(grant->isBelowRequest(), capped < requested);
        }
        if (c.force == BufferForce::whereAllowed && mayForce) {
            EXPECT_EQ(*grant, (SocketBufferGrant{requested, requested, requested}));
        }
    }
    EXPECT_FALSE(requestSocketBuffers(-1, TransportKind::usbCable));
}

TEST(TarnTransportTest, SocketOptionsRefuseABadDescriptor) {
    EXPECT_FALSE(configureSocketBuffers(-1, TransportKind::usbCable));
    EXPECT_FALSE(enableKeepAlive(-1, 1));
    EXPECT_FALSE(boundLinkSilence(-1, 2));
    EXPECT_EQ(linkRoleFromString("standby"), LinkRole::standby);
    EXPECT_FALSE(linkRoleFromString("Standby"));
}

}  // namespace
}  // namespace tarnwick
