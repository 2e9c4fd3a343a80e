// The weather log's JSON: dates as seconds since 2001-01-01, absent values left
// out, and the records that fail to decode.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "garden/GardenWeatherLog.hpp"
#include "garden/WickGarden.hpp"
#include "tests/garden/GardenTestSupport.hpp"
#include "tests/support/HostileInput.hpp"

namespace tarnwick {
namespace {

// Checks the weather log as it passes between a GardenWeatherLog value and its JSON bytes. Most
// cases hand text to fromJson, or write a log with toJson and read it back, and a log that cannot
// be decoded comes back as an empty optional. This helper reports such a failure and goes on with
// a default log, so the caller's field checks still run. The last case goes through the settings
// store, where the garden model reads the record.
GardenWeatherLog decode(const std::string& text) {
    auto log = GardenWeatherLog::fromJson(bytesOf(text));
    EXPECT_TRUE(log) << text;
    return log.value_or(GardenWeatherLog{});
}

TEST(GardenWeatherLog, DatesAreSecondsSince2001) {
    // 2026-01-01 00:00:00 UTC is 788918400 s after 2001-01-01.
    auto log = decode(R"({"dryDaysSeen":["2025-12-30"],"lastCheck":788918400,"today":"snow","todayDay":"2026-01-01",)"
                      R"("lastWetDay":"2025-12-29"})");
    EXPECT_EQ(log.lastCheck, 788918400.0);
    EXPECT_EQ(log.today, TarnGarden::Weather::snow);
    EXPECT_EQ(log.todayDay, "2026-01-01");
    EXPECT_EQ(log.lastWetDay, "2025-12-29");
    EXPECT_EQ(log.dryDaysSeen, std::vector<std::string>{"2025-12-30"});
    auto json = nlohmann::json::parse(stringOf(log.toJson()));
    EXPECT_EQ(json["lastCheck"], 788918400.0);
}

TEST(GardenWeatherLog, WrittenLogReadsBackExactly) {
    GardenWeatherLog log;
    log.lastWetDay = "2026-03-01";
    log.dryDaysSeen = {"2026-03-02", "2026-03-03", "2026-03-04"};
    log.today = TarnGarden::Weather::frost;
    log.todayDay = "2026-03-05";
    // A double this large holds steps of about 0.0000001 s, so the literal is rounded first; the
    // JSON must then carry enough digits to give back that same double.
    log.lastCheck = 794361600.123456789;
    EXPECT_EQ(GardenWeatherLog::fromJson(log.toJson()), log);
    // An empty log must still write dryDaysSeen as an empty list, because a record without that
    // key is refused.
    const GardenWeatherLog empty;
    EXPECT_EQ(GardenWeatherLog::fromJson(empty.toJson()), empty);
}

TEST(GardenWeatherLog, OnlyDryDaysEncodesOneKey) {
    GardenWeatherLog log;
    log.dryDaysSeen = {"2026-03-02"};
    auto json = nlohmann::json::parse(stringOf(log.toJson()));
    EXPECT_EQ(json, nlohmann::json::parse(R"({"dryDaysSeen":["2026-03-02"]})"));
}

TEST(GardenWeatherLog, RecordsThatFailToDecode) {
    // The first record has a valid weather but no dryDaysSeen, the one required key; "hail" is no
    // known weather.
    for (const char* text : {R"({"today":"rain"})", R"({"dryDaysSeen":[],"today":"hail"})",
                             R"({"dryDaysSeen":[3]})", R"({"dryDaysSeen":[],"lastCheck":"yesterday"})",
                             R"({"dryDaysSeen":[],"lastWetDay":5})", R"([])", "not json"}) {
        EXPECT_FALSE(GardenWeatherLog::fromJson(bytesOf(text))) << text;
    }
    EXPECT_TRUE(GardenWeatherLog::fromJson(bytesOf(R"({"dryDaysSeen":[],"unknown":1})")));
}

// A log out of shape anywhere fails to decode, nothing thrown; a value left
// out (null) is only that value.
TEST(GardenWeatherLog, ALogOutOfShapeAnywhereFailsToDecode) {
    GardenWeatherLog log;
    log.lastWetDay = "2026-03-01";
    log.dryDaysSeen = {"2026-03-02"};
    log.today = TarnGarden::Weather::frost;
    log.todayDay = "2026-03-05";
    log.lastCheck = 794361600.5;
    using testing::WrongShape;
    testing::expectWrongShapesRead(
        stringOf(log.toJson()),
        [](std::string_view text) { return GardenWeatherLog::fromJson(bytesOf(text)).has_value(); },
        [](const WrongShape& s) {
            // Picks out null at a path with no second slash, except the required list, so a null
            // inside dryDaysSeen is not covered. Long text is picked out everywhere but in today,
            // which takes only weather words.
            return (s.kind == WrongShape::Kind::null && s.path != "/dryDaysSeen" && s.path.find('/', 1) == std::string::npos) ||
                   (s.kind == WrongShape::Kind::longText && s.path != "/today");
        });
}

TEST(GardenWeatherLog, ModelFallsBackToTheEmptyLogWithoutWritingIt) {
    testing::GardenWorld w;
    const Bytes bad = bytesOf(R"({"today":"rain"})");
    // The record must be in the store before the garden is made, so that the model meets it on
    // loading.
    w.defaults->set(WickKeys::weatherLog, DefaultsValue(bad));
    auto garden = w.makeGarden();
    EXPECT_EQ(garden->weatherLog.get(), GardenWeatherLog{});
    EXPECT_EQ(w.defaults->dataForKey(WickKeys::weatherLog), bad);
}

}  // namespace
}  // namespace tarnwick
