/*
 * Pins down, with literal inputs and results, how a virtual display is planned from a receiver's
 * profile, the environment and remembered choices. The profile and environment settle a
 * deep-colour word, which is in turn an input to the transfer function choice, and that choice
 * shapes the list of modes. Identity numbers, display name, mode size and mode picking are checked
 * on their own. Apart from the test that sets process variables, the cases work on plain values.
 */
#include <gtest/gtest.h>

#include "display/VirtualDisplayPlan.hpp"
#include "tests/display/DisplayTestSupport.hpp"

namespace tarnwick {
namespace {

// Leaves computerName and tileDeep at their defaults; tests that depend on them set them
// afterwards. Panel and mode are separate arguments because an override is measured against the
// panel, while the fallback may be the mode.
MonitorDisplayProfile profile(int64_t panelW, int64_t panelH, int64_t modeW, int64_t modeH, bool hiDPI) {
    MonitorDisplayProfile p;
    p.receiverName = "iMac";
    p.panelWidth = panelW;
    p.panelHeight = panelH;
    p.modeWidth = modeW;
    p.modeHeight = modeH;
    p.hiDPI = hiDPI;
    p.refreshRate = 60;
    return p;
}

TEST(ReceiverIdentityHash, GivesTheKnownNumbersAndDropsTheServicePrefix) {
    EXPECT_EQ(receiverIdentityHashValue("abc"), 0x0B885C8Bu);
    // Both expected product numbers are 0x6000 plus the hash's low byte with bit 0 set: 0x8B gives
    // 0x608B, and 0xEA in the second pair becomes 0xEB and gives 0x60EB.
    EXPECT_EQ(receiverIdentityHash("abc"), (ReceiverIdentityNumbers{0x608B, 0x20275D8A}));
    EXPECT_EQ(receiverIdentityHashValue("service:Tarnwick abc"), 0xD66127EAu);
    EXPECT_EQ(receiverIdentityHash("service:Tarnwick abc"), (ReceiverIdentityNumbers{0x60EB, 0x202727EA}));
    // Without the blank the prefix is hashed like any text.
    EXPECT_NE(receiverIdentityHashValue("service:Tarnwickabc"), 0xD66127EAu);
    // Only the bounds matter here: odd and within 0x6001 to 0x60FF, for an empty identity too. The
    // repeated call must give equal numbers.
    for (const char* identity : {"", "uuid:1234", "computer:Studio", "x"}) {
        auto numbers = receiverIdentityHash(identity);
        EXPECT_GE(numbers.productID, 0x6001u);
        EXPECT_LE(numbers.productID, 0x60FFu);
        EXPECT_EQ(numbers.productID & 1u, 1u);
        EXPECT_EQ(numbers, receiverIdentityHash(identity));
    }
}

TEST(VirtualDisplayName, LabelsKnownSizesAndFallsBackToIMac) {
    struct Case {
        std::optional<std::string> computer;
        ModeSize size;
        bool hiDPI;
        std::string name;
    };
    // With HiDPI the label follows the doubled size: 2560 × 1440 becomes 5120 wide, so 5K, and
    // 1600 × 900 becomes 1800p. A size without a label is written out. White space around the
    // computer name is trimmed, and an empty or absent name gives iMac.
    std::vector<Case> cases{
        {"Studio", {2560, 1440}, true, "Studio · 5K"},
        {"  Studio\n", {2560, 1440}, false, "Studio · 1440p"},
        {"", {1920, 1080}, false, "iMac · 1080p"},
        {std::nullopt, {1600, 900}, true, "iMac · 1800p"},
        {"A", {1920, 1080}, true, "A · 4K"},
        {"A", {2048, 1152}, true, "A · 4K"},
        {"A", {1500, 1000}, false, "A · 1500 × 1000"},
    };
    for (const auto& c : cases) {
        auto p = profile(5120, 2880, 2560, 1440, c.hiDPI);
        p.computerName = c.computer;
        EXPECT_EQ(virtualDisplayName(p, c.size), c.name);
    }
}

TEST(VirtualDisplayModeSize, BackingStoreCheckFallsBackToTheProfileMode) {
    std::string line;
    // Without an override the profile's own mode stands, and no line speaks of one:
    // a 1920 × 1080 panel that is not HiDPI, and a 1280 × 800 one whose mode is its panel.
    EXPECT_EQ(checkedModeSize(profile(1920, 1080, 1280, 720, false), std::nullopt, &line), (ModeSize{1920, 1080}));
    EXPECT_EQ(checkedModeSize(profile(1280, 800, 1280, 800, false), std::nullopt, &line), (ModeSize{1280, 800}));
    EXPECT_TRUE(line.empty()) << line;
    // An override is measured at double size even when the profile is not HiDPI. 1280 × 720 needs
    // 2560 × 1440, which equals this panel and is still accepted.
    EXPECT_EQ(checkedModeSize(profile(2560, 1440, 1280, 720, false), ModeSize{1280, 720}, &line), (ModeSize{1280, 720}));
    EXPECT_TRUE(line.empty()) << "a 2560 x 1440 backing fits the panel";
    // Here 2560 exceeds 1920, so the override is dropped. With hiDPI false the fallback is the
    // panel's 1920 × 1080, not the 1280 × 720 in the mode fields.
    EXPECT_EQ(checkedModeSize(profile(1920, 1080, 1280, 720, false), ModeSize{1280, 720}, &line), (ModeSize{1920, 1080}));
    EXPECT_EQ(line, "Tarnwick: mode override 1280x720 needs a 2560x1440 backing store, exceeds panel 1920x1080; "
                    "falling back to receiver profile");
    // The refusal text is still in the string, and the next, accepted override is checked by
    // finding it empty.
    line.clear();
    EXPECT_EQ(checkedModeSize(profile(5120, 2880, 2560, 1440, true), ModeSize{2560, 1440}, &line),
              (ModeSize{2560, 1440}));
    EXPECT_TRUE(line.empty());
    // 3200 doubles to 6400, wider than 5120. With hiDPI true the fallback is the profile's mode,
    // not its panel.
    EXPECT_EQ(checkedModeSize(profile(5120, 2880, 2560, 1440, true), ModeSize{3200, 1800}, &line),
              (ModeSize{2560, 1440}));
    EXPECT_NE(line.find("mode override 3200x1800 needs a 6400x3600"), std::string::npos);
}

TEST(VirtualDisplayInfo, KeepsOnlyWellFormedNumericEntries) {
    // Blanks around key and value are ignored and 1e2 reads as 100. Entries with no number, no key
    // or trailing text (5z) are dropped without spoiling the rest, and the later a=4 replaces a=1.
    auto info = parseVirtualDisplayInfo("a=1; b = 2.5 ;c=x;=3;;d= 1e2;a=4;e=5z");
    EXPECT_EQ(info, (std::map<std::string, double>{{"a", 4}, {"b", 2.5}, {"d", 100}}));
    EXPECT_EQ(parseVirtualDisplayInfo("a=1;b = 2.5;c=x;=3"), (std::map<std::string, double>{{"a", 1}, {"b", 2.5}}));
}

TEST(VirtualDisplayEnvironment, ReadsTheOverridesAndDescribesTheExperiment) {
    testing::ScopedEnvironment tf("TK_VD_TF", "3");
    testing::ScopedEnvironment deadline("TK_VD_DEADLINE", "0.25");
    testing::ScopedEnvironment info("TK_VD_INFO", "z=1;a=2");
    testing::ScopedEnvironment deep("TK_DEEP", "HDR");
    testing::ScopedEnvironment twin("TK_VD_SDR_TWIN", "0");
    auto env = readVirtualDisplayEnvironment();
    EXPECT_EQ(env.transferFunction, 3u);
    EXPECT_EQ(env.refreshDeadline, 0.25);
    EXPECT_EQ(env.deep, "hdr");
    EXPECT_FALSE(env.sdrTwin);
    EXPECT_FALSE(env.atRest());
    // The info entries are listed by key alone and in sorted order, so z=1;a=2 shows as a,z.
    EXPECT_EQ(env.experimentText(), "tf=3 info=a,z deadline=0.25 reference=false");
    testing::ScopedEnvironment badDeadline("TK_VD_DEADLINE", "-1");
    testing::ScopedEnvironment badTF("TK_VD_TF", "1x");
    // The first result is a snapshot, so the variables must be read again. A negative deadline and
    // a half-numeric 1x both leave the field unset; 1x is not cut down to 1.
    env = readVirtualDisplayEnvironment();
    EXPECT_FALSE(env.refreshDeadline);
    EXPECT_FALSE(env.transferFunction);
}

TEST(VirtualDisplayDeepColour, FollowsTilesOverrideArgumentAndStoredWord) {
    VirtualDisplayEnvironment env;
    auto p = profile(5120, 2880, 2560, 1440, true);
    EXPECT_EQ(chooseDeepColour(p, env, "hdr", std::nullopt), "off");  // no deep tiles
    p.tileDeep = 1;
    // The argument wins over the stored word, and case is ignored in both. An unknown word, or
    // none at all, ends as sdr.
    EXPECT_EQ(chooseDeepColour(p, env, "HDR", "off"), "hdr");
    EXPECT_EQ(chooseDeepColour(p, env, std::nullopt, "Off"), "off");
    EXPECT_EQ(chooseDeepColour(p, env, "purple", std::nullopt), "sdr");
    EXPECT_EQ(chooseDeepColour(p, env, std::nullopt, std::nullopt), "sdr");
    // The environment's word overrides even an explicit argument.
    env.deep = "off";
    EXPECT_EQ(chooseDeepColour(p, env, "hdr", std::nullopt), "off");
}

TEST(VirtualDisplayTransferFunction, ChoosesFunctionAndTwin) {
    VirtualDisplayEnvironment env;
    EXPECT_EQ(chooseTransferFunction(false, "off", env), (TransferFunctionChoice{std::nullopt, false}));
    EXPECT_EQ(chooseTransferFunction(false, "sdr", env), (TransferFunctionChoice{1u, true}));
    EXPECT_EQ(chooseTransferFunction(true, "off", env), (TransferFunctionChoice{std::nullopt, false}));
    env.pqOnly = true;
    EXPECT_EQ(chooseTransferFunction(true, "off", env), (TransferFunctionChoice{1u, false}));
    // An explicit function from the environment replaces the 1 that pqOnly gave, whatever the
    // first argument, and brings no twin.
    env.transferFunction = 7;
    EXPECT_EQ(chooseTransferFunction(true, "off", env), (TransferFunctionChoice{7u, false}));
    EXPECT_EQ(chooseTransferFunction(false, "off", env), (TransferFunctionChoice{7u, false}));
    // A fresh environment is needed, since the one above still carries pqOnly and the 7.
    VirtualDisplayEnvironment noTwin;
    noTwin.sdrTwin = false;
    auto choice = chooseTransferFunction(false, "sdr", noTwin);
    auto modes = virtualDisplayModes({2560, 1440}, 60, choice, true);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].transferFunction, 1u);
    // With the twin left on, the same call yields two modes, and the twin with function 0 comes
    // second.
    modes = virtualDisplayModes({2560, 1440}, 60, chooseTransferFunction(false, "sdr", VirtualDisplayEnvironment{}), true);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[1].transferFunction, 0u);
    // Without transfer-function modes there is one plain mode.
    modes = virtualDisplayModes({2560, 1440}, 60, {1u, true}, false);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_FALSE(modes[0].transferFunction);
}

TEST(VirtualDisplayModePick, PrefersRememberedThenDoubledPixelsNearestRate) {
    std::vector<DisplayModeInfo> modes{
        {2560, 1440, 2560, 1440, 60}, {2560, 1440, 5120, 2880, 48}, {2560, 1440, 5120, 2880, 60},
        {2560, 1440, 5120, 2880, 30}, {1920, 1080, 3840, 2160, 60},
    };
    // Two entries of this size run at 60; the one backed by 5120 × 2880 pixels wins over the plain
    // one. The wanted 59.7 need not match exactly.
    EXPECT_EQ(pickDisplayMode(modes, std::nullopt, {2560, 1440}, 59.7), (DisplayModeInfo{2560, 1440, 5120, 2880, 60}));
    EXPECT_EQ(pickDisplayMode(modes, std::nullopt, {2560, 1440}, 50), (DisplayModeInfo{2560, 1440, 5120, 2880, 60}));
    // The remembered size beats the profile's 2560 × 1440, although its rate of 50 is not offered.
    EXPECT_EQ(pickDisplayMode(modes, DisplayModeInfo{1920, 1080, 3840, 2160, 50}, {2560, 1440}, 60),
              (DisplayModeInfo{1920, 1080, 3840, 2160, 60}));
    // A remembered size that is not offered falls back to the profile's mode.
    EXPECT_EQ(pickDisplayMode(modes, DisplayModeInfo{3200, 1800, 6400, 3600, 60}, {2560, 1440}, 30),
              (DisplayModeInfo{2560, 1440, 5120, 2880, 30}));
    EXPECT_FALSE(pickDisplayMode(modes, std::nullopt, {1000, 1000}, 60));
}

}  // namespace
}  // namespace tarnwick
