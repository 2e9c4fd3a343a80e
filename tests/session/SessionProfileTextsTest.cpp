// What a receiver says of itself in its display profile reaches the session
// as one line of plain text: its name, computer name, version and machine
// description lose line breaks, control characters and direction controls
// as the profile comes in, so the shown name, the identity key, the iMac's
// description in the "[pair]" line and every later reader see the same clean
// text. Keys and identifiers stay as sent.
#include <gtest/gtest.h>

#include "protocol/SessionMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionInboundFixture.hpp"
#include "tests/support/LogRecorder.hpp"

namespace tarnwick::testing {
namespace {

const std::string kForged = "\nConnected \u00B7 all good";
const std::string kOverride = "\u202E";

Bytes forgingProfile() {
    MonitorDisplayProfile p;
    p.receiverName = "Den" + kForged + kOverride;
    p.computerName = "Den" + kOverride + " iMac" + kForged;
    p.panelWidth = 5120;
    p.panelHeight = 2880;
    p.appVersion = "2.1" + kForged;
    p.halvaneVersion = "1.0\u2066";
    p.displayUUID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    p.nudgeKey = "00112233445566778899aabbccddeeff";
    PairCapability c;
    c.model = "iMac20,1\r\n";
    c.os = "14.1\x1b]0;title\x07";
    c.cpu = "Intel\u2028i9";
    c.gpu = "Radeon\u200F";
    c.colourSpace = "Display P3\u0085";
    p.capability = c;
    return p.toJson();
}

TEST_F(SessionInbound, AProfilesNamesAreOneLineOfPlainTextFromTheStart) {
    std::vector<std::string> described;
    host_.neighbours.pairProbe.imacDescription = [&](const MonitorDisplayProfile& profile) {
        described.push_back(profile.receiverName + "|" + profile.capability->model.value_or(""));
        return profile.receiverName;
    };
    LogRecorder log("pair");
    auto session = makeSession();
    session->applyDisplayProfile(forgingProfile());
    ASSERT_TRUE(session->receiver.activeProfile);
    const auto& p = *session->receiver.activeProfile;
    EXPECT_EQ(p.receiverName, "DenConnected \u00B7 all good");
    EXPECT_EQ(p.computerName, std::optional<std::string>("Den iMacConnected \u00B7 all good"));
    EXPECT_EQ(p.appVersion, std::optional<std::string>("2.1Connected \u00B7 all good"));
    EXPECT_EQ(p.halvaneVersion, std::optional<std::string>("1.0"));
    ASSERT_TRUE(p.capability);
    EXPECT_EQ(p.capability->model, std::optional<std::string>("iMac20,1"));
    EXPECT_EQ(p.capability->os, std::optional<std::string>("14.1]0;title"));
    EXPECT_EQ(p.capability->cpu, std::optional<std::string>("Inteli9"));
    EXPECT_EQ(p.capability->gpu, std::optional<std::string>("Radeon"));
    EXPECT_EQ(p.capability->colourSpace, std::optional<std::string>("Display P3"));
    // Keys and identifiers as sent.
    EXPECT_EQ(p.displayUUID, std::optional<std::string>("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(p.nudgeKey, std::optional<std::string>("00112233445566778899aabbccddeeff"));
    // Everyone after the entry reads the clean text: the shown name, the
    // link's panel text and the "[pair]" line's description.
    EXPECT_EQ(session->receiverDisplayName(), "Den iMacConnected \u00B7 all good");
    EXPECT_EQ(session->link.receiverPanelText.get(), "DenConnected \u00B7 all good");
    EXPECT_EQ(described, std::vector<std::string>{"DenConnected \u00B7 all good|iMac20,1"});
    EXPECT_EQ(log.count("| iMac: DenConnected \u00B7 all good | link"), 1u);
}

}  // namespace
}  // namespace tarnwick::testing
