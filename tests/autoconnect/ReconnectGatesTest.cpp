#include <gtest/gtest.h>

#include "autoconnect/ReconnectGates.hpp"

namespace tarnwick {
namespace {

TEST(AutoConfigReconnectGate, OnceAMinute) {
    AutoConfigReconnectGate gate;
    EXPECT_TRUE(gate.allow(100));
    EXPECT_FALSE(gate.allow(159));
    EXPECT_EQ(gate.lastAllowed(), 100);  // a refusal does not move the mark
    EXPECT_TRUE(gate.allow(160));
}

TEST(CableRepairAsks, WaitsThenAsksAMinuteApart) {
    CableRepairAsks asks;
    const std::vector<std::tuple<bool, bool, double, bool>> readings = {
        {true, false, 0, false},   {true, false, 319, false}, {true, false, 320, true},
        {true, false, 379, false}, {true, false, 380, true},  {false, false, 381, false},  // the run ends
        {true, false, 382, false}, {true, false, 701, false}, {true, false, 702, true},
        {true, true, 703, false},  {true, false, 704, false},  // suppressed also ends the run
    };
    for (const auto& [fault, suppressed, now, ask] : readings)
        EXPECT_EQ(asks.shouldAsk(fault, suppressed, now), ask) << now;
}

}  // namespace
}  // namespace tarnwick
