/*
 * Checks how session messages are built from the sender's state and how they are read back from
 * JSON or from short byte payloads. The helpers supply a smallest valid display profile and a
 * filled-in set of hello inputs; a test varies these and looks at the record, JSON or bytes that
 * result. Reading a display profile passes over unknown keys but refuses wrong types and ranges,
 * while the byte payloads are strict about length, first byte and values. Several expectations
 * compare exact text or bytes, so a changed key, key order or rounding fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Json.hpp"
#include "protocol/SessionMessages.hpp"

using namespace tarnwick;

namespace {

// The smallest profile that decodes: the optional fields are left out, and the tests below add
// keys to it or spoil one.
const char* kRequiredProfile =
    R"({"receiverName":"Studio iMac","panelWidth":5120,"panelHeight":2880,"modeWidth":2560,"modeHeight":1440,)"
    R"("refreshRate":60.0,"hiDPI":true,"captureWidth":5120,"captureHeight":2880})";

// Throws when the bytes are not valid JSON, which ends the calling test as a failure.
nlohmann::json parsed(const Bytes& b) { return nlohmann::json::parse(b.begin(), b.end()); }

// Sunrise and hardware HEVC are switched on here, so a test that expects either to be off must
// name the input that turns it off.
HelloInputs inputs(DisplayCapturePreset preset, bool pairing) {
    HelloInputs in;
    in.senderName = "Workstation";
    in.uiLanguageCode = "de";
    in.preset = preset;
    in.captureSourceLabel = "Erweiterter Schreibtisch";
    in.garden = {true, 2, 2.125};
    in.sunrise = true;
    in.pairingWanted = pairing;
    in.laneGeneration = 7;
    in.wallClockMs = 1.7e12;
    in.canEncodeHEVCInHardware = true;
    in.profileSupportsHEVCDecode = true;
    return in;
}

}  // namespace

TEST(SessionMessagesTest, HelloForEveryPresetCarriesItsSizeAndPairingOnlyWhenWanted) {
    for (auto preset : allDisplayCapturePresets()) {
        for (bool pairing : {false, true}) {
            // json is not const, so operator[] on a missing key inserts a null. That is why the
            // pairing keys are tested with contains() and read only when pairing is wanted.
            auto json = parsed(makeHello(inputs(preset, pairing)).toJson());
            const auto size = parameters(preset);
            EXPECT_EQ(json["captureWidth"], size.width);
            EXPECT_EQ(json["captureHeight"], size.height);
            EXPECT_EQ(json["capturePreset"], titleAndDetail(preset).title);
            EXPECT_EQ(json.contains("pairing"), pairing);
            EXPECT_EQ(json.contains("pairingAES"), pairing);
            if (pairing) {
                EXPECT_EQ(json["pairing"], 2);
                EXPECT_EQ(json["pairingAES"], 1);
            }
            EXPECT_FALSE(json.contains("watchOnIMac"));
            // A field without a value has to be left out of the JSON, not written as null.
            for (const auto& [key, value] : json.items()) EXPECT_FALSE(value.is_null()) << key;
            // Every field the Mac always sends is there.
            for (const char* key : {"senderName", "audioVolume", "uiLanguage", "captureSource", "codec", "night",
                                    "wickStage", "treeGrowth", "sunrise", "tileRefresh", "tileRefreshReason",
                                    "laneGen", "laneMs", "desktopVisit", "receiverCondition", "promptRelay",
                                    "imacDisks", "cameraState"})
                EXPECT_TRUE(json.contains(key)) << key;
        }
    }
}

// The arguments after the preset are the receiver's HEVC support from its profile, the remembered
// hint for the same, and whether this machine has a hardware HEVC encoder. retina4k60 and native5k
// give HEVC even with nothing in its favour. For the other presets here the profile's answer beats
// the hint, the hint counts when the profile is silent, and HEVC also needs the encoder.
TEST(SessionMessagesTest, HelloCodecRule) {
    using P = DisplayCapturePreset;
    EXPECT_EQ(helloCodec(P::retina4k60, false, false, false), "HEVC");
    EXPECT_EQ(helloCodec(P::native5k, std::nullopt, std::nullopt, false), "HEVC");
    EXPECT_EQ(helloCodec(P::standard1440p, false, true, true), "H.264");
    EXPECT_EQ(helloCodec(P::standard1440p, true, false, true), "HEVC");
    EXPECT_EQ(helloCodec(P::smooth1800p60, std::nullopt, true, true), "HEVC");  // remembered hint
    EXPECT_EQ(helloCodec(P::smooth1440p60, std::nullopt, std::nullopt, true), "H.264");
    EXPECT_EQ(helloCodec(P::smooth1440p60, true, true, false), "H.264");  // no hardware HEVC encoder
}

TEST(SessionMessagesTest, HelloSunriseIsOffUnderReduceMotionAndWickStageOverride) {
    auto in = inputs(DisplayCapturePreset::standard1440p, false);
    // inputs() asks for sunrise, so reduce motion is what turns it off.
    in.reduceMotion = true;
    EXPECT_EQ(makeHello(in).sunrise, false);
    // The whole text must be an integer from 0 to 4. A sign and leading zeros are accepted, so
    // "-0" is 0, but a space, a trailing letter or a number too large for int64_t gives nothing.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> stages = {
        {"3", 3}, {"+3", 3}, {"03", 3}, {"0", 0}, {"-0", 0}, {"4", 4}, {"5", std::nullopt},
        {"-1", std::nullopt}, {"3a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {" 3", std::nullopt}, {"99999999999999999999999", std::nullopt}};
    for (const auto& [text, stage] : stages) EXPECT_EQ(parseWickStage(text), stage) << '"' << text << '"';
    EXPECT_EQ(parseWickStage(std::nullopt), std::nullopt);
    // The override replaces the stage and moves the growth figure along with it, from 0.9 to 3.6,
    // while the first field stays as it was. Without an override the reading passes through
    // unchanged.
    EXPECT_EQ(applyWickStageOverride({false, 1, 0.9}, 3), (GardenReading{false, 3, 3.6}));
    EXPECT_EQ(applyWickStageOverride({false, 1, 0.9}, std::nullopt), (GardenReading{false, 1, 0.9}));
    EXPECT_TRUE(isNightHour(5));
    // Hour 6 is the first that no longer counts as night.
    EXPECT_FALSE(isNightHour(6));
    EXPECT_TRUE(isNightHour(20));
}

TEST(SessionMessagesTest, DisplayProfileDecoding) {
    auto profile = MonitorDisplayProfile::fromJson(bytesOf(kRequiredProfile));
    EXPECT_EQ(profile.receiverName, "Studio iMac");
    EXPECT_EQ(profile.panelWidth, 5120);
    EXPECT_TRUE(profile.hiDPI);
    EXPECT_EQ(profile.supportsHEVCDecode, std::nullopt);
    EXPECT_EQ(profile.capability, std::nullopt);
    EXPECT_EQ(profile.showOnIMac, std::nullopt);

    auto withExtras = nlohmann::json::parse(kRequiredProfile);
    withExtras["futureKey"] = {1, 2};
    withExtras["pairing"] = 2;
    withExtras["stepAside"] = 1;
    // 34359738368 is 32 × 2^30 and does not fit in 32 bits, so this also checks the width of
    // memBytes.
    withExtras["capability"] = {{"model", "iMac19,1"}, {"memBytes", 34359738368ULL}, {"unknown", true}};
    auto extended = MonitorDisplayProfile::fromJson(bytesOf(withExtras.dump()));
    EXPECT_EQ(extended.stepAside, 1);
    EXPECT_EQ(extended.capability->model, "iMac19,1");
    EXPECT_EQ(extended.capability->memBytes, 34359738368ULL);

    // Returns true when the edited profile is refused. Each call parses the required profile
    // afresh, so edits do not add up.
    auto broken = [&](auto edit) {
        auto j = nlohmann::json::parse(kRequiredProfile);
        edit(j);
        return !decodeJsonRecord<MonitorDisplayProfile>(bytesOf(j.dump())).has_value();
    };
    EXPECT_TRUE(broken([](auto& j) { j.erase("hiDPI"); }));
    // Whole-number fields take a JSON number with no fractional part, whichever way it is written:
    // 5120.5 is refused here, 5120.0 is accepted below.
    EXPECT_TRUE(broken([](auto& j) { j["panelWidth"] = 5120.5; }));
    EXPECT_TRUE(broken([](auto& j) { j["panelWidth"] = "5120"; }));
    EXPECT_TRUE(broken([](auto& j) { j["tileDeep"] = 1.5; }));
    // This is 2^64 - 1, beyond the range of int64_t. An optional field with a bad value spoils the
    // whole profile and is not treated as absent.
    EXPECT_TRUE(broken([](auto& j) { j["nudgePort"] = 18446744073709551615ULL; }));
    EXPECT_TRUE(broken([](auto& j) { j["capability"] = {{"memBytes", -1}}; }));
    EXPECT_TRUE(broken([](auto& j) { j["capability"] = "x"; }));
    EXPECT_FALSE(broken([](auto& j) { j["panelWidth"] = 5120.0; }));
    EXPECT_FALSE(decodeJsonRecord<MonitorDisplayProfile>(bytesOf("not json")).has_value());

    // Writing and reading back gives the same record.
    EXPECT_EQ(MonitorDisplayProfile::fromJson(extended.toJson()), extended);
}

TEST(SessionMessagesTest, SmallJsonRecords) {
    // 4,000,000,000 is above 2,147,483,647, so the display ID has to be handled as an unsigned
    // 32-bit number. A negative one is refused.
    MonitorCreateSessionAck ack{true, "iMac", 4'000'000'000u};
    EXPECT_EQ(MonitorCreateSessionAck::fromJson(ack.toJson()), ack);
    EXPECT_FALSE(decodeJsonRecord<MonitorCreateSessionAck>(bytesOf(R"({"accepted":true,"displayName":"x","displayID":-1})")));
    EXPECT_EQ(stringOf(MonitorUILanguageUpdate{"fr"}.toJson()), R"({"uiLanguage":"fr"})");
    EXPECT_EQ(stringOf(MonitorTeardown{"sender_user_stop"}.toJson()), R"({"reason":"sender_user_stop"})");

    // The clock offset is held as JSON text but written as a nested object, not as a quoted
    // string. The empty optional leaves no key behind, and the keys come out in alphabetical
    // order.
    MonitorHeartbeat first{1, std::nullopt, false, true, 2, 1.0, false, R"({"offsetMs":1.5})"};
    EXPECT_EQ(stringOf(first.toJson()),
              R"({"clockOffset":{"offsetMs":1.5},"displaysAsleep":false,"night":true,"sequence":1,"sunrise":false,"treeGrowth":1.0,"wickStage":2})");
    EXPECT_EQ(MonitorHeartbeat::fromJson(first.toJson()), first);
}

TEST(SessionMessagesTest, HeartbeatValues) {
    HeartbeatInputs in;
    in.sequence = 1;
    in.screensAsleep = true;
    // Sleeping screens are reported only if sleepWithMac is on as well; the same input with it on
    // gives true below.
    in.sleepWithMac = false;
    in.sunrise = true;
    in.reduceMotion = true;
    auto first = makeHeartbeat(in);
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.displaysAsleep, false);
    EXPECT_EQ(first.sunrise, false);
    EXPECT_EQ(first.userIdleSeconds, std::nullopt);
    EXPECT_EQ(first.clockOffset, std::nullopt);
    in.sequence = 2;
    in.sleepWithMac = true;
    EXPECT_EQ(makeHeartbeat(in).displaysAsleep, true);
    // The sequence comes from the caller. makeHeartbeat does not count, so a second call with the
    // same input gives 2 again.
    EXPECT_EQ(makeHeartbeat(in).sequence, 2u);
}

// The three bytes are version, action and reason. Begin and end need a known reason, 1 for camera
// or 2 for file sharing, while ended carries 0 and decodes to no reason. Another version, an
// unknown action or reason, or a short payload gives nothing.
TEST(SessionMessagesTest, StepAsidePayloads) {
    using S = StepAsideControl;
    EXPECT_EQ(S::decodePayload(Bytes{1, 1, 0}), std::nullopt);
    EXPECT_EQ(S::decodePayload(Bytes{1, 3, 1}), std::nullopt);
    EXPECT_EQ(S::decodePayload(Bytes{1, 4, 0}), (S{S::Action::ended, std::nullopt}));
    EXPECT_EQ(S::decodePayload(Bytes{1, 2, 2}), (S{S::Action::end, S::Reason::fileSharing}));
    EXPECT_EQ(S::decodePayload(Bytes{2, 1, 1}), std::nullopt);
    EXPECT_EQ(S::decodePayload(Bytes{1, 5, 1}), std::nullopt);
    EXPECT_EQ(S::decodePayload(Bytes{1, 1, 3}), std::nullopt);
    EXPECT_EQ(S::decodePayload(Bytes{1, 1}), std::nullopt);
    EXPECT_EQ((S{S::Action::begin, S::Reason::camera}.encodePayload()), (Bytes{1, 1, 1}));
    EXPECT_EQ(S::actionFromRaw(0), std::nullopt);
}

// The first byte is 1 to set or 2 to merge, the second is the mute flag, and the last two are the
// level in big-endian order, scaled to 65535. For 0.5 that is 32767.5, rounded up to 0x8000.
TEST(SessionMessagesTest, AudioVolumePayloads) {
    EXPECT_EQ(AudioVolume::encodePayload(false, 0.5), (Bytes{1, 0, 0x80, 0x00}));
    EXPECT_EQ(AudioVolume::encodePayload(true, 1.0), (Bytes{1, 1, 0xFF, 0xFF}));
    // Raw levels are clamped to 16 bits: 70000 becomes 0xFFFF and -5 becomes 0.
    EXPECT_EQ((AudioVolumeMerge{AudioVolumeMerge::Lower{70000, true}}.payloads()), (std::vector<Bytes>{{2, 1, 0xFF, 0xFF}}));
    EXPECT_EQ((AudioVolumeMerge{AudioVolumeMerge::Lower{-5, false}}.payloads()), (std::vector<Bytes>{{2, 0, 0, 0}}));
    // A set yields two payloads in a fixed order, the new level first and then a merge with level
    // 0 and mute off.
    EXPECT_EQ((AudioVolumeMerge{AudioVolumeMerge::Set{0.5, false}}.payloads()),
              (std::vector<Bytes>{{1, 0, 0x80, 0x00}, {2, 0, 0, 0}}));
    EXPECT_EQ((AudioVolumeMerge{AudioVolumeMerge::Adopt{}}.payloads()), (std::vector<Bytes>{{2, 0, 0, 0}}));

    EXPECT_EQ(AudioVolume::decodePayload(Bytes{1, 2, 0, 0}), std::nullopt);
    EXPECT_EQ(AudioVolume::decodePayload(Bytes{3, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(AudioVolume::decodePayload(Bytes{1, 0, 0}), std::nullopt);
    EXPECT_EQ(AudioVolume::decodePayload(Bytes{2, 1, 0xFF, 0xFF}), (AudioVolume{1.0, true, true}));
    auto half = AudioVolume::decodePayload(Bytes{1, 0, 0x80, 0x00});
    ASSERT_TRUE(half);
    // 0x8000 / 65535 is about 0.500008, so half does not come back exactly and a tolerance is
    // needed.
    EXPECT_NEAR(half->level, 0.5, 1e-4);
    EXPECT_FALSE(half->isMerge);
}
