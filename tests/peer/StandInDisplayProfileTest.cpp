// The stand-in receiver's display profile is one a sender adopts: it decodes
// as a receiver's profile, offers tiles at its size, and carries the pairing
// level the peer speaks; the size option takes only sane sizes.

#include <gtest/gtest.h>

#include "pairing/PairingPolicy.hpp"
#include "protocol/Json.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"

namespace tarnwick::peer {
namespace {

TEST(StandInDisplayProfile, DecodesAsAReceiverProfileOfferingTilesAndItsPairingLevel) {
    struct Case {
        StandInDisplay display;
        uint32_t pairing;
    };
    // The three levels cover both offered versions and zero, where the key is left out and must
    // read back as 0. The second name carries a non-ASCII character through the encoding.
    const Case cases[] = {
        {{"Tarnwick peer", 1920, 1080, 2}, 2},
        {{"Studio · 5K", 2560, 1440, 1}, 1},
        {{"No pairing", 1280, 720, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display.name);
        const Bytes json = standInDisplayProfile(c.display);
        const auto profile = decodeJsonRecord<MonitorDisplayProfile>(json);
        // ASSERT leaves the whole test, so the profile is never dereferenced when decoding failed;
        // the raw JSON is printed instead.
        ASSERT_TRUE(profile) << std::string(json.begin(), json.end());
        EXPECT_EQ(profile->receiverName, c.display.name);
        EXPECT_EQ(profile->panelWidth, c.display.width);
        EXPECT_EQ(profile->panelHeight, c.display.height);
        EXPECT_EQ(profile->modeWidth, c.display.width);
        EXPECT_EQ(profile->modeHeight, c.display.height);
        // None of the cases sets bands, so the profile names tile protocol 1.
        EXPECT_EQ(profile->tileProtocol.value_or(0), 1);
        EXPECT_EQ(helloPairingVersion(json), c.pairing);
    }
}

TEST(StandInDisplayProfile, SizeOptionTakesOnlyWidthByHeightInRange) {
    struct Case {
        const char* text;
        bool taken;
        int64_t width, height;
    };
    // Refused rows expect 1920 by 1080, the defaults of a fresh StandInDisplay, which proves that
    // nothing was written. "2560x1440x" splits at the first x, leaving "1440x" as a height that
    // does not parse to its end.
    const Case cases[] = {
        {"2560x1440", true, 2560, 1440}, {"640x640", true, 640, 640},   {"8192x8192", true, 8192, 8192},
        {"639x480", false, 1920, 1080},  {"8193x100", false, 1920, 1080}, {"2560", false, 1920, 1080},
        {"x1440", false, 1920, 1080},    {"2560x", false, 1920, 1080},    {"2560x1440x", false, 1920, 1080},
        {"-2560x1440", false, 1920, 1080}, {"2560 x1440", false, 1920, 1080}, {"", false, 1920, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new display for each row keeps an accepted size from leaking into the next.
        StandInDisplay display;
        EXPECT_EQ(parseDisplaySize(c.text, display), c.taken);
        EXPECT_EQ(display.width, c.width);
        EXPECT_EQ(display.height, c.height);
    }
}

}  // namespace
}  // namespace tarnwick::peer
