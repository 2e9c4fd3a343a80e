/*
 * Runs one sequence of checks through the SoundOutputs interface alone, so that any implementation
 * can be held to the same answers for known outputs, unknown ones and levels out of range.
 */
#pragma once
// What every SoundOutputs keeps to, the stand-in included. The outputs under
// test hold "Speakers" (the default) and the iMac output, both unmuted.

#include <gtest/gtest.h>

#include "relays/SoundOutputs.hpp"

namespace tarnwick::relaystest {

// The steps build on each other. At the end "Speakers" is the default again and the iMac output is
// unmuted, but its level stays at 1.0.
inline void checkSoundOutputsContract(SoundOutputs& outputs) {
    EXPECT_TRUE(outputs.hasOutput("Speakers"));
    EXPECT_TRUE(outputs.hasOutput(kIMacOutputUID));
    EXPECT_FALSE(outputs.hasOutput("NoSuchOutput"));
    EXPECT_EQ(outputs.defaultOutput(), "Speakers");

    EXPECT_TRUE(outputs.setDefaultOutput(kIMacOutputUID));
    EXPECT_EQ(outputs.defaultOutput(), kIMacOutputUID);
    EXPECT_FALSE(outputs.setDefaultOutput("NoSuchOutput"));
    EXPECT_EQ(outputs.defaultOutput(), kIMacOutputUID);
    EXPECT_TRUE(outputs.setDefaultOutput("Speakers"));

    EXPECT_TRUE(outputs.setVolume(kIMacOutputUID, 0.25));
    // The fallback of -1 makes a missing level fail the comparison instead of dereferencing an
    // empty optional.
    EXPECT_NEAR(outputs.volume(kIMacOutputUID).value_or(-1), 0.25, 0.001);
    EXPECT_TRUE(outputs.setVolume(kIMacOutputUID, 1.5));  // kept within 0...1
    EXPECT_NEAR(outputs.volume(kIMacOutputUID).value_or(-1), 1.0, 0.001);
    EXPECT_FALSE(outputs.setVolume("NoSuchOutput", 0.5));
    EXPECT_FALSE(outputs.volume("NoSuchOutput"));

    EXPECT_EQ(outputs.muted(kIMacOutputUID), false);
    // Here the optional must be empty, whereas the line above needs one that holds false: an
    // unknown output is not the same as an unmuted one.
    EXPECT_FALSE(outputs.muted("NoSuchOutput"));
    EXPECT_TRUE(outputs.setMuted(kIMacOutputUID, true));
    EXPECT_EQ(outputs.muted(kIMacOutputUID), true);
    EXPECT_TRUE(outputs.setMuted(kIMacOutputUID, false));
    EXPECT_EQ(outputs.muted(kIMacOutputUID), false);
    EXPECT_FALSE(outputs.setMuted("NoSuchOutput", true));
}

}  // namespace tarnwick::relaystest
