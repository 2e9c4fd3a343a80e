/*
 * Checks the parts a nudge decision is made of, with no controller. The detector and the outage
 * are fed port widths and link states by hand, and the detector also gets the time in seconds, so
 * no clock is involved. The registry is read from property lists and from a fake sysfs tree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "discovery/NudgeDetector.hpp"
#include "discovery/NudgeRegistry.hpp"
#include "tests/discovery/NudgeFixtures.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using Action = NudgeDetector::Action;

TEST(NudgeDetector, FullScheduleOfTwelveNudges) {
    NudgeDetector d;
    std::vector<std::pair<int, int>> timeline;  // (second, attempt)
    for (int t = 0; t <= 2000; ++t)
        for (const auto& a : d.step({{5, 1}}, false, false, t)) timeline.push_back({t, a.attempt});
    // Four rounds of three nudges, 1 s apart, start at 3, 135, 437 and 1339 s. The loop runs on to
    // 2000 s to show that nothing follows the fourth round in that time.
    std::vector<std::pair<int, int>> expected = {{3, 1},   {4, 2},   {5, 3},   {135, 1},  {136, 2},  {137, 3},
                                                 {437, 1}, {438, 2}, {439, 3}, {1339, 1}, {1340, 2}, {1341, 3}};
    EXPECT_EQ(timeline, expected);
    EXPECT_EQ(d.wakeState(), CableWakeState::nudgesDone);
}

TEST(NudgeDetector, LinksStreamingAndWake) {
    NudgeDetector d;
    d.step({{1, 1}}, false, false, 0);
    // The state is nudging from the first step with an adapter, 3 s before the first nudge is due.
    EXPECT_EQ(d.wakeState(), CableWakeState::nudging);
    EXPECT_TRUE(d.step({{1, 1}}, true, false, 1).empty());
    EXPECT_EQ(d.wakeState(), CableWakeState::linked);
    // A linked port has nothing to rearm, so a wake changes nothing and returns false.
    EXPECT_FALSE(d.wakeRearm(2));
    // Losing the link with the adapter still in starts over, 3 s later.
    EXPECT_TRUE(d.step({{1, 1}}, false, false, 10).empty());
    EXPECT_EQ(d.step({{1, 1}}, false, false, 13), (std::vector<Action>{{1, 1}}));

    // After a streaming reset a newly entering adapter is never nudged...
    NudgeDetector s;
    s.streamingReset();
    s.step({{2, 1}}, false, false, 0);
    for (int t = 1; t < 10; ++t) EXPECT_TRUE(s.step({{2, 1}}, false, false, t).empty());
    EXPECT_EQ(s.wakeState(), CableWakeState::nudging);  // an unfinished-round episode
    // ...until the Mac wakes.
    EXPECT_TRUE(s.wakeRearm(10));
    // The wait counts from the wake at 10 s, not from the plug at 0 s: 10 + 3 = 13.
    EXPECT_EQ(s.step({{2, 1}}, false, false, 13), (std::vector<Action>{{2, 1}}));

    // Unplugging drops the episode; plugging again starts from round 1.
    s.step({{2, 0}}, false, false, 20);
    EXPECT_TRUE(s.episodes().empty());
    EXPECT_EQ(s.wakeState(), CableWakeState::noAdapter);
}

TEST(NudgeOutage, NewOutagePictures) {
    NudgeOutage o;
    // update() returns true when a new outage begins. The first picture does not count as one, and
    // neither does the width change from 20 to 40 on the same port, which keeps submitted.
    EXPECT_FALSE(o.update({{1, 20}}, false));
    o.submitted.insert("service:Den");
    EXPECT_FALSE(o.update({{1, 40}}, false));
    EXPECT_EQ(o.submitted.size(), 1u);
    // A further port makes it a new outage and clears submitted, so Den may be asked again.
    EXPECT_TRUE(o.update({{1, 40}, {2, 1}}, false));
    EXPECT_TRUE(o.submitted.empty());
    EXPECT_FALSE(o.update({{1, 40}, {2, 1}}, true));
    EXPECT_TRUE(o.update({{1, 40}, {2, 1}}, false));
    // After a blind spell the same picture counts as new, since what happened meanwhile is
    // unknown.
    o.blind = true;
    EXPECT_TRUE(o.update({{1, 40}, {2, 1}}, false));
}

TEST(NudgeHold, Lines) {
    // Seconds are rounded, 4.4 to 4, and a NaN time prints as "?".
    EXPECT_EQ(NudgeHold::describe(NudgeHold::Reason::sessionJustEnded, 4.4, std::nullopt),
              "holding the nap request: the session ended 4 s ago and the USB cable is up (the USB session gets 15 s to start)");
    EXPECT_EQ(NudgeHold::describe(NudgeHold::Reason::watched, std::nullopt, std::nan("")),
              "holding the nap request: the picture streams on the USB cable and this Mac was touched ? s ago (a nap "
              "would black it out; it waits for 120 s untouched)");
}

TEST(NudgeRegistry, PortWidthsFromPropertiesAndSockets) {
    using V = std::vector<std::string>;
    std::vector<RegistryProperties> ports = {
        {{"PortTypeDescription", std::string("USB-C")}, {"PortNumber", std::string(" 3")}, {"TransportsActive", V{"USB3", "CIO"}}},
        {{"PortTypeDescription", std::string("USB-C")}, {"PortNumber", int64_t(4)}, {"TransportsActive", V{"USB3"}}},
        {{"PortTypeDescription", std::string("USB-C")}, {"PortNumber", int64_t(-1)}},
        {{"PortTypeDescription", std::string("USB-C")}, {"PortNumber", std::string("5a")}},
        {{"PortTypeDescription", std::string("MagSafe")}, {"PortNumber", int64_t(6)}},
    };
    // " 3" is read as 3 and has CIO among its transports, so its width is 1; port 4 lacks it and
    // gets 0. The number -1, the text "5a" and the MagSafe port are left out.
    EXPECT_EQ(NudgeRegistry::usbcPortModes(ports), (PortWidths{{3, 1}, {4, 0}}));
    // A socket width replaces the one from the properties (port 4: 0 becomes 2) and may add a port
    // (9); port 3 keeps its own.
    EXPECT_EQ(NudgeRegistry::mergePortWidths(ports, std::map<int, int>{{4, 2}, {9, 1}}), (PortWidths{{3, 1}, {4, 2}, {9, 1}}));
    EXPECT_EQ(NudgeRegistry::mergePortWidths({}, std::map<int, int>{}), PortWidths{});
    // Nullopt means the sockets could not be read, while the empty map above means there are none.
    EXPECT_EQ(NudgeRegistry::mergePortWidths({}, std::nullopt), std::nullopt);

    tarnwick::testing::TempDir dir;
    tarnwick::testing::FakeSysfs sysfs(dir.path());
    EXPECT_EQ(NudgeRegistry::read(dir.path()), std::nullopt);
    sysfs.setPort(0, false);
    sysfs.setPort(1, true);
    auto snapshot = NudgeRegistry::read(dir.path());
    ASSERT_TRUE(snapshot);
    // An unplugged port is still listed, with width 0.
    EXPECT_EQ(snapshot->widths, (PortWidths{{0, 0}, {1, 1}}));
    EXPECT_FALSE(snapshot->hasXDomainLink);
    sysfs.setXDomain(true);
    EXPECT_TRUE(NudgeRegistry::read(dir.path())->hasXDomainLink);
}
