// The facts of a pair: what is set, what is left out, chips and vendors.

#include <gtest/gtest.h>

#include <cmath>

#include "autoconfig/AutoConfigFacts.hpp"

namespace tarnwick {
namespace {

using namespace TarnAutoConfig;

// Sets the panel's size and refresh rate and leaves the rest at its defaults, so a test adds just
// the fields it is about.
MonitorDisplayProfile profileWithRefresh(double hz) {
    MonitorDisplayProfile p;
    p.panelWidth = 5120;
    p.panelHeight = 2880;
    p.refreshRate = hz;
    return p;
}

// Turns an absent fact into an empty optional, so a test can tell "left out" from a value such as
// 0 or "unknown".
std::optional<Value> fact(const Facts& facts, Field field) {
    auto it = facts.find(field);
    if (it == facts.end()) return std::nullopt;
    return it->second;
}

TEST(AutoConfigFactsTest, ReceiverWithoutCapabilityGivesNoIMacFactsAndAnUnknownChip) {
    // The probe was taken with receiver "i", but the profile names no receiver model, so the pair
    // can't be matched and the link fact is left out.
    PairProbeProfile probe{{"m", "i", "1", "2"}, 9, 4, 2, 1, std::nullopt, std::nullopt};
    PairCapability mac;
    mac.model = "m";
    auto facts = TarnAutoConfig::facts(mac, profileWithRefresh(60), probe, "sdr");
    for (Field f : {Field::imacModel, Field::imacOS, Field::imacGPU, Field::imacCPU, Field::imacVendor,
                    Field::imacGPUUnified, Field::imacHEVC, Field::imacH264, Field::linkGbps, Field::imacChipGeneration})
        EXPECT_FALSE(fact(facts, f)) << toString(f);
    // The chip is the exception: it is stated as "unknown" rather than left out, so a condition
    // can test for it. Its generation stays absent.
    EXPECT_EQ(fact(facts, Field::imacChip), Value::string("unknown"));
    // Receiver features that the profile doesn't mention become 0, not missing facts, so "not
    // reported" and "not supported" look the same to a rule.
    EXPECT_EQ(fact(facts, Field::tileDeep), Value::number(0));
    EXPECT_EQ(fact(facts, Field::cursorUDP), Value::number(0));
}

TEST(AutoConfigFactsTest, RefreshGivesNominalAndCaptureRates) {
    // The panel fact keeps the reported rate, while the nominal one is rounded: 59.94 gives 60 and
    // 119.5 gives 120. Rates of 0.5 and 300 stay as panel facts but fall back to a nominal 60; 0
    // and NaN give no panel fact at all.
    struct Case {
        double hz;
        std::optional<double> panel;
        double nominal;
    } cases[] = {{59.94, 59.94, 60}, {144, 144, 144}, {0, std::nullopt, 60}, {0.5, 0.5, 60},
                 {300, 300, 60},     {NAN, std::nullopt, 60}, {119.5, 119.5, 120}};
    for (const auto& c : cases) {
        auto facts = TarnAutoConfig::facts({}, profileWithRefresh(c.hz), std::nullopt, "sdr");
        auto panel = fact(facts, Field::panelRefresh);
        EXPECT_EQ(panel.has_value(), c.panel.has_value()) << c.hz;
        // A mismatch in presence is already reported above; this guard keeps the test from reading
        // an empty optional.
        if (panel && c.panel) {
            EXPECT_EQ(*panel, Value::number(*c.panel));
        }
        EXPECT_EQ(fact(facts, Field::nominalRefresh), Value::number(c.nominal)) << c.hz;
        // Capture runs at twice the nominal rate, not twice the panel's: 59.94 leads to 120, and a
        // panel of 300 to 120 as well.
        EXPECT_EQ(fact(facts, Field::captureFPS), Value::number(c.nominal * 2)) << c.hz;
    }
}

TEST(AutoConfigFactsTest, AppleSiliconNames) {
    // The suffix must match in case and follow a space, so "pro" and "-Ultra" both give "base". A
    // letter straight after the digits, a generation of 0 or one of four digits rejects the whole
    // name. Outer white space and trailing words are ignored.
    struct Case {
        std::optional<std::string> name;
        std::optional<Chip> chip;
    } cases[] = {
        {"Apple M2 Pro", Chip{Chip::Family::apple, 2, "Pro"}},
        {"Apple M1", Chip{Chip::Family::apple, 1, "base"}},
        {"  Apple M3 Max (16 cores)\n", Chip{Chip::Family::apple, 3, "Max"}},
        {"Apple M4 pro", Chip{Chip::Family::apple, 4, "base"}},
        {"Apple M2-Ultra", Chip{Chip::Family::apple, 2, "base"}},
        {"Apple M0", std::nullopt},
        {"Apple M1234", std::nullopt},
        {"Apple M", std::nullopt},
        {"Apple M2X", std::nullopt},
        {"AppleM2", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Chip::parseAppleSilicon(c.name), c.chip) << c.name.value_or("(none)");
}

TEST(AutoConfigFactsTest, ChipClassificationAndGraphicsVendor) {
    const Chip intel{Chip::Family::intel, std::nullopt, std::nullopt};
    EXPECT_EQ(Chip::classify("Intel(R) Core(TM) i9", std::nullopt), intel);
    // The processor name shows the family but carries no generation, so the generation and the
    // variant stay empty.
    EXPECT_EQ(Chip::classify("VirtualApple @ 2.50GHz", ""), (Chip{Chip::Family::apple, std::nullopt, std::nullopt}));
    // Without a processor name the graphics name decides: AMD or NVIDIA graphics imply an Intel
    // machine, and an Apple one also supplies generation and variant.
    EXPECT_EQ(Chip::classify("", "AMD RADEON Pro"), intel);
    EXPECT_EQ(Chip::classify(std::nullopt, "NVIDIA geforce"), intel);
    EXPECT_EQ(Chip::classify("", ""), Chip{});
    EXPECT_EQ(Chip::classify("", "Apple M1 Max"), (Chip{Chip::Family::apple, 1, "Max"}));
    EXPECT_EQ(graphicsVendor("NVIDIA GeForce GTX 680MX"), "NVIDIA");
    // The vendor is found without its own name in the text and whatever the case: "RADEON" alone
    // is enough for AMD.
    EXPECT_EQ(graphicsVendor("RADEON PRO 5700"), "AMD");
    EXPECT_EQ(graphicsVendor(""), "unknown");
    EXPECT_EQ(graphicsVendor("Apple M1"), "Apple");
}

TEST(AutoConfigFactsTest, ProbeFactsOnlyForTheMeasuredPair) {
    PairCapability mac;
    mac.model = "Precision";
    // Zero cores can't be a real count and gives no fact, whereas zero for aes is a valid answer
    // and is kept as 0.
    mac.coresPhysical = 0;
    mac.aes = 0;
    auto profile = profileWithRefresh(60);
    PairCapability imac;
    imac.model = "iMac20,1";
    // An empty name gives no graphics fact, but the vendor derived from it is still stated, as
    // "unknown". The -1 below likewise leaves its fact out.
    imac.gpu = "";
    imac.gpuUnified = -1;
    profile.capability = imac;
    PairProbeProfile probe{{"Precision", "iMac20,1", "1", "2"}, 9, 4, 2, 1, std::nullopt, std::nullopt};
    auto facts = TarnAutoConfig::facts(mac, profile, probe, "SDR");
    EXPECT_EQ(fact(facts, Field::linkGbps), Value::number(9));
    EXPECT_FALSE(fact(facts, Field::imacReadyMs));
    EXPECT_FALSE(fact(facts, Field::macCores));
    EXPECT_EQ(fact(facts, Field::macAES), Value::number(0));
    EXPECT_EQ(fact(facts, Field::imacVendor), Value::string("unknown"));
    EXPECT_FALSE(fact(facts, Field::imacGPU));
    EXPECT_FALSE(fact(facts, Field::imacGPUUnified));
    // The setting was passed as "SDR"; the fact holds it in lower case, so rules can compare it
    // with one spelling.
    EXPECT_EQ(fact(facts, Field::deepColour), Value::string("sdr"));

    probe.identity.imacModel = "iMac19,1";
    EXPECT_FALSE(fact(TarnAutoConfig::facts(mac, profile, probe, "hdr"), Field::linkGbps));
    // The matching model is put back first, so that the next check can fail because of the probe's
    // duration alone.
    probe.identity.imacModel = "iMac20,1";
    probe.probeSeconds = 3;  // not usable
    EXPECT_FALSE(fact(TarnAutoConfig::facts(mac, profile, probe, "hdr"), Field::linkGbps));
}

TEST(AutoConfigFactsTest, GivenDepthAndP3OverrideTheProfiles) {
    auto profile = profileWithRefresh(60);
    profile.panelDepth = 8;
    profile.panelP3 = false;
    // The last three arguments are depth, P3 and drawable retention. Depth 10 and P3 true replace
    // the profile's 8 and false.
    auto facts = TarnAutoConfig::facts({}, profile, std::nullopt, "off", 10, true, false);
    EXPECT_EQ(fact(facts, Field::panelDepth), Value::number(10));
    EXPECT_EQ(fact(facts, Field::panelP3), Value::boolean(true));
    EXPECT_EQ(fact(facts, Field::drawableRetention), Value::boolean(false));
    EXPECT_EQ(fact(facts, Field::deepColour), Value::string("off"));
    // Without those arguments the profile's depth counts again, while retention has no fallback in
    // the profile and is left out.
    auto plain = TarnAutoConfig::facts({}, profile, std::nullopt, "hdr");
    EXPECT_EQ(fact(plain, Field::panelDepth), Value::number(8));
    EXPECT_FALSE(fact(plain, Field::drawableRetention));
}

TEST(AutoConfigFactsTest, SessionDeepColourSetting) {
    MonitorDisplayProfile profile;
    // A receiver with no deep tiles, whether 0 or unreported, forces "off" whatever the
    // preference. Otherwise the preference counts in any case of letters, and an unknown or absent
    // one becomes "sdr".
    struct Case {
        std::optional<int64_t> tileDeep;
        std::optional<std::string> preference;
        const char* setting;
    } cases[] = {{std::nullopt, "hdr", "off"}, {0, "hdr", "off"},         {1, "HDR", "hdr"}, {1, "Off", "off"},
                 {2, "sdr", "sdr"},            {1, "auto", "sdr"},        {1, std::nullopt, "sdr"}};
    for (const auto& c : cases) {
        profile.tileDeep = c.tileDeep;
        EXPECT_EQ(sessionDeepColourSetting(profile, c.preference), c.setting) << c.preference.value_or("(none)");
    }
}

TEST(AutoConfigFactsTest, FieldSidesAndReceiverFields) {
    EXPECT_EQ(fieldSide(Field::linkGbps), Side::link);
    EXPECT_EQ(fieldSide(Field::macEncodeMs), Side::mac);
    EXPECT_EQ(fieldSide(Field::imacReadyMs), Side::imac);
    EXPECT_EQ(fieldSide(Field::tileCopy), Side::imac);
    EXPECT_EQ(fieldSide(Field::panelP3), Side::imac);
    // A derived rate belongs to no side, so the result is empty.
    EXPECT_FALSE(fieldSide(Field::captureFPS));
    // An exact count: adding or removing a receiver field means changing this number as well.
    EXPECT_EQ(receiverFields().size(), 26u);
    EXPECT_FALSE(isReceiverField(Field::macChip));
    EXPECT_EQ(fieldFromString("receiver.drawableRetention"), Field::drawableRetention);
    // Field names are matched with their case, so a capital letter is enough to make a name
    // unknown.
    EXPECT_FALSE(fieldFromString("Mac.model"));
}

}  // namespace
}  // namespace tarnwick
