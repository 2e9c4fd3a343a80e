/*
 * Feeds events to the reconnect state machine and compares the actions it returns and the state it
 * is left in. The machine only answers what should be done: no timer runs and no session is
 * dialled, so a test plays a series of drops by calling streamDropped() repeatedly.
 * noteStreaming() sets which iMac is followed, and later drops are answered for that one until
 * stop().
 */
#include <gtest/gtest.h>

#include "autoconnect/ReconnectStateMachine.hpp"

namespace tarnwick {
namespace {

using M = ReconnectStateMachine;
using Target = AutoConnectLookup::Target;

// The service name is the full form here and the bare "iMac" in usb(). A standby must still be
// accepted across the two spellings.
Target thunderbolt() {
    return {"169.254.10.2", "169.254.10.1", TransportKind::thunderboltBridge, "iMac._tarnwick._tcp.local.", "service:iMac", false};
}
Target usb() { return {"169.254.20.2", "169.254.20.1", TransportKind::usbCable, "iMac", "service:iMac", false}; }

TEST(ReconnectStateMachine, DropsBackOffAndAStreamStartsTheCountOver) {
    M m;
    m.noteStreaming("service:iMac", "eth1", "169.254.20.2", TransportKind::usbCable);
    // The delay doubles from 0.5 s to 4 s; the next would be 8 s and is held at 5 s. Six drops
    // leave the count at 6, as the state below shows.
    for (double delay : {0.5, 1.0, 2.0, 4.0, 5.0, 5.0})
        EXPECT_EQ(m.streamDropped(), std::vector<M::Action>{M::ScheduleBackoff{delay}});
    EXPECT_EQ(m.state(), M::State(M::BackingOff{"service:iMac", 6, 5.0}));
    m.noteStreaming("service:iMac", "eth1", "169.254.20.2", TransportKind::usbCable);
    EXPECT_EQ(m.streamDropped(), std::vector<M::Action>{M::ScheduleBackoff{0.5}});
}

TEST(ReconnectStateMachine, ThunderboltDropHandsOverToTheStandbyAtOnce) {
    M m;
    // Offered before the stream is noted: noteStreaming() must keep the standby.
    m.offerWarmStandby(thunderbolt(), usb());
    m.noteStreaming("service:iMac", "bridge0", "169.254.10.2", TransportKind::thunderboltBridge);
    ASSERT_TRUE(m.warmStandby());
    EXPECT_EQ(m.streamDropped(), std::vector<M::Action>{M::Connect{usb()}});
    // The handover uses up the standby and counts as attempt 1, so the next drop waits 1.0 s, the
    // second step, and not 0.5 s.
    EXPECT_EQ(m.state(), M::State(M::Connecting{usb(), 1}));
    EXPECT_FALSE(m.warmStandby());
    EXPECT_EQ(m.streamDropped(), std::vector<M::Action>{M::ScheduleBackoff{1.0}});
}

TEST(ReconnectStateMachine, StandbyOffers) {
    struct Case {
        const char* name;
        Target current;
        std::optional<Target> candidate;
        bool kept;
    };
    // Each variant changes one field of the pair that is accepted, so a failing case points at the
    // one condition that broke.
    Target otherIMac = usb();
    otherIMac.identity = "service:Other";
    Target otherService = usb();
    otherService.serviceName = "Other";
    Target noLocal = usb();
    noLocal.local.clear();
    Target usbCurrent = thunderbolt();
    usbCurrent.transport = TransportKind::usbCable;
    const std::vector<Case> cases = {
        {"same iMac over USB", thunderbolt(), usb(), true},
        {"none", thunderbolt(), std::nullopt, false},
        {"another identity", thunderbolt(), otherIMac, false},
        {"another service", thunderbolt(), otherService, false},
        {"no local address", thunderbolt(), noLocal, false},
        {"current not Thunderbolt", usbCurrent, usb(), false},
        {"candidate not USB", thunderbolt(), thunderbolt(), false},
    };
    for (const auto& c : cases) {
        M m;
        m.offerWarmStandby(c.current, c.candidate);
        EXPECT_EQ(m.warmStandby().has_value(), c.kept) << c.name;
    }
}

TEST(ReconnectStateMachine, BlocksStopsAndIdleDrops) {
    M m;
    EXPECT_TRUE(m.streamDropped().empty());  // nothing followed: idle
    EXPECT_EQ(m.state(), M::State(M::Idle{}));
    m.noteStreaming("service:iMac", "bridge0", "169.254.10.2", TransportKind::thunderboltBridge);
    m.streamDropped();
    m.noteSecurityBlock(PairingBlock::named(PairingBlock::Case::needsPairing, "iMac"));
    // While blocked, a drop asks for nothing and leaves the count at 1.
    EXPECT_TRUE(m.streamDropped().empty());
    EXPECT_EQ(m.attempts(), 1);
    // Clearing the block resets state and count but keeps the followed identity, which is why the
    // next drop starts again at 0.5 s.
    m.clearSecurityBlock();
    EXPECT_EQ(m.state(), M::State(M::Idle{}));
    EXPECT_EQ(m.attempts(), 0);
    EXPECT_EQ(m.streamDropped(), std::vector<M::Action>{M::ScheduleBackoff{0.5}});  // still follows the iMac
    // stop() also forgets the identity, so a later drop is treated like one on a new machine.
    EXPECT_EQ(m.stop(), std::vector<M::Action>{M::StopSession{}});
    EXPECT_FALSE(m.targetIdentity());
    EXPECT_TRUE(m.streamDropped().empty());
}

}  // namespace
}  // namespace tarnwick
