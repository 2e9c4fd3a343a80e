/*
 * Exercises the exported graph document from a built timeline to text, back through the reader,
 * and out to disk. One test pins the JSON's key order and contents, two check what the reader
 * accepts and refuses, and the last forces a write to fail and looks at what is left in the
 * folder. They share a fixed time and, for the most part, a timeline with a single report, so
 * slots and outage bounds can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "diagnostics/HealthGraphExport.hpp"
#include "tests/support/HostileInput.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

constexpr double kExportNow = 1'800'000'000.5;

HealthGraphTimeline timelineWithOutage() {
    HealthSample s;
    s.sessionID = "health-1";
    // Ten seconds back is slot 290. Its values are held up to slot 300, and slots 291 to 300 form
    // the outage, written with an exclusive end as [291, 301].
    s.time = kExportNow - 10;
    s.framesShown = 60;
    s.onTimePercent = 97;
    s.panelP50Ms = 12.25;
    return HealthGraphTimeline::build({s}, "health-1", kExportNow);
}

TEST(HealthGraphExportTest, TheDocumentListsItsKeysSortedWithEmptySlotsAsSecondsOnly) {
    const auto document = HealthGraphExport::make(timelineWithOutage(), "health-1");
    const std::string text = document.text();
    // Order is checked in the raw text, because a parsed nlohmann object sorts its keys itself and
    // would hide a wrong order.
    const auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
    EXPECT_LT(at("format"), at("outages"));
    EXPECT_LT(at("outages"), at("points"));
    EXPECT_LT(at("points"), at("sessionID"));
    EXPECT_NE(text.find("\"tarnwick.diagnostics.graph.v1\""), std::string::npos);

    auto json = nlohmann::json::parse(text);
    ASSERT_EQ(json["points"].size(), 301u);
    // Before the first report a point has its second and nothing else; the unset measures are left
    // out, not written as null.
    EXPECT_EQ(json["points"][0], nlohmann::json({{"second", 0}}));
    EXPECT_EQ(json["points"][300]["second"], 300);
    EXPECT_EQ(json["points"][300]["onTimePercent"], 97.0);
    EXPECT_EQ(json["points"][300]["milliseconds"], 12.25);
    EXPECT_EQ(json["outages"], nlohmann::json::parse("[[291, 301]]"));
    EXPECT_EQ(json["sessionID"], "health-1");
}

TEST(HealthGraphExportTest, ItReadsBackEqualAndRefusesDocumentsMissingAField) {
    const auto document = HealthGraphExport::make(timelineWithOutage(), "health-1");
    EXPECT_EQ(HealthGraphExport::read(document.text()), document);
    const auto empty = HealthGraphExport::make(HealthGraphTimeline::build({}, "x", kExportNow), "x");
    EXPECT_EQ(HealthGraphExport::read(empty.text()), empty);
    EXPECT_TRUE(empty.outages.empty());

    // In turn: no outages, a point without its second, a second given as a string, an array at the
    // top, and text that is not JSON.
    for (const char* broken : {R"({"format":"f","sessionID":"s","points":[]})",
                               R"({"format":"f","sessionID":"s","points":[{"frames":1}],"outages":[]})",
                               R"({"format":"f","sessionID":"s","points":[{"second":"1"}],"outages":[]})", "[]",
                               "not json"})
        EXPECT_FALSE(HealthGraphExport::read(broken)) << broken;
}

// An export file out of shape anywhere reads as none, nothing thrown; a
// second or an outage bound past 32 bits is not read as a smaller one.
TEST(HealthGraphExportTest, ADocumentOutOfShapeAnywhereReadsAsNone) {
    using testing::WrongShape;
    testing::expectWrongShapesRead(
        R"({"format":"tarnwick.diagnostics.graph.v1","outages":[[291,301]],"points":[{"second":0},)"
        R"({"frames":30.0,"milliseconds":12.25,"onTimePercent":97.0,"second":1}],"sessionID":"health-1"})",
        [](std::string_view text) { return HealthGraphExport::read(std::string(text)).has_value(); },
        [](const WrongShape& s) {
            // Lists the altered documents that may still be read: a measure set to null, a
            // negative second or outage bound, and an overlong text. A null second is not among
            // them.
            const bool measure = s.path.ends_with("/frames") || s.path.ends_with("/milliseconds") ||
                                 s.path.ends_with("/onTimePercent");
            return (s.kind == WrongShape::Kind::null && measure) ||
                   (s.kind == WrongShape::Kind::negative && (s.path.ends_with("/second") || s.path.starts_with("/outages/"))) ||
                   s.kind == WrongShape::Kind::longText;
        });
}

TEST(HealthGraphExportTest, AFailedWriteLeavesTheEarlierFile) {
    testing::TempDir dir;
    const auto file = dir / HealthGraphExport::fileName;
    const auto first = HealthGraphExport::make(timelineWithOutage(), "health-1");
    ASSERT_TRUE(first.write(file));
    const std::string before = testing::readFile(file);
    EXPECT_EQ(before, first.text());

    // A file size limit below the document's size makes the write fail, even for root.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. Even without readings,
    // 301 points take far more than 512 bytes.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and judged only after limit and handler are back, so a failing check does
    // not report under the limit.
    const bool written =
        HealthGraphExport::make(HealthGraphTimeline::build({}, "other", kExportNow), "other").write(file);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(testing::readFile(file), before);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary left behind
}

}  // namespace
}  // namespace tarnwick
