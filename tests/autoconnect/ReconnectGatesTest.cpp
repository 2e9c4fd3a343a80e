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

}  // namespace
}  // namespace tarnwick
