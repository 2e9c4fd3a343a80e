// The "[pair]" line a link-up logs takes both machines' descriptions from the
// session's neighbours (the app gives the capability record's), the iMac's
// from the display profile that brought the link up.
#include <gtest/gtest.h>

#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionInboundFixture.hpp"
#include "tests/support/LogRecorder.hpp"

namespace tarnwick::testing {
namespace {

TEST_F(SessionInbound, PairLineTakesTheNeighboursDescriptions) {
    std::vector<std::string> describedReceivers;
    host_.neighbours.pairProbe.macDescription = [] { return std::string("this machine, 8 cores"); };
    host_.neighbours.pairProbe.imacDescription = [&](const MonitorDisplayProfile& profile) {
        describedReceivers.push_back(profile.receiverName);
        return std::string("the iMac, panel 5120x2880");
    };
    LogRecorder log("pair");
    auto session = makeSession();
    session->applyDisplayProfile(testProfile("Studio iMac"));
    EXPECT_EQ(log.count("[pair] this computer: this machine, 8 cores | iMac: the iMac, panel 5120x2880 | link "), 1u);
    EXPECT_EQ(describedReceivers, std::vector<std::string>{"Studio iMac"});
    session->applyDisplayProfile(testProfile("Studio iMac"));
    EXPECT_EQ(describedReceivers.size(), 1u) << "a later profile of the same link logs no second line";
}

}  // namespace
}  // namespace tarnwick::testing
