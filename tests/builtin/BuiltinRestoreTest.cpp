// The recovery marker's file form, the brightness check of a restore and the
// restore machine with its driver.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "builtin/BuiltinRestore.hpp"
#include "builtin/IMacOnlyCore.hpp"
#include "builtin/IMacOnlyMarkerFile.hpp"
#include "builtin/IMacOnlySystemDisplay.hpp"
#include "builtin/PanelSettingMarker.hpp"
#include "tests/support/HostileInput.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using IMacOnlyCore::Route;
using IMacOnlyCore::Saved;

// Checks the restore rules without real hardware: the saved record's text form, the level tables,
// and a restore machine that is fed events directly or run by its driver. The machine only changes
// its own state and returns actions; the driver carries them out and sends the results back as
// events. The driver tests set the outcome in RestoreRig's fields first, send one
// restoreRequested, then read the final state, the marker flag, the restore count and the log
// lines.
TEST(IMacOnlyMarker, FileFormIsCompactWithRouteOnlyWhenOff) {
    EXPECT_EQ(IMacOnlyCore::encode({0.5, 1, std::nullopt}), R"({"brightness":0.5,"builtin":1})");
    EXPECT_EQ(IMacOnlyCore::encode({0.5, 1, Route::off}), R"({"brightness":0.5,"builtin":1,"route":"off"})");
}

TEST(IMacOnlyMarker, ReadsOnlyWellFormedRecords) {
    // Key order and unknown keys do not matter, but an unknown route makes the whole record
    // unreadable instead of falling back to mirror. The display id must be a whole number that
    // fits 32 bits: 4294967295 reads, 4294967296 does not. A brightness of 1.7 is kept as it
    // stands, since clamping is left to the restore.
    const struct {
        const char* text;
        std::optional<Saved> expected;
    } cases[] = {
        {R"({"brightness":0.5,"builtin":1})", Saved{0.5, 1, std::nullopt}},
        {R"({"builtin":1,"route":"off","brightness":0.5})", Saved{0.5, 1, Route::off}},
        {R"({"brightness":0.5,"builtin":1,"route":"mirror","extra":true})", Saved{0.5, 1, Route::mirror}},
        {R"({"brightness":1.7,"builtin":4294967295})", Saved{1.7, 4294967295u, std::nullopt}},
        {R"({"brightness":0.5,"builtin":1,"route":"sideways"})", std::nullopt},
        {R"({"brightness":0.5})", std::nullopt},
        {R"({"brightness":"0.5","builtin":1})", std::nullopt},
        {R"({"brightness":0.5,"builtin":-1})", std::nullopt},
        {R"({"brightness":0.5,"builtin":4294967296})", std::nullopt},
        {R"({"brightness":0.5,"builtin":1.5})", std::nullopt},
        {"[1,2]", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(IMacOnlyCore::decode(c.text), c.expected) << c.text;
}

// What an earlier run or another program could have left in the markers'
// files: every value out of shape in turn reads as no record, nothing thrown.
TEST(IMacOnlyMarker, AMarkerOutOfShapeAnywhereReadsAsNone) {
    using testing::WrongShape;
    // The last lambda names the one wrong shape that still reads as a record: a null route, which
    // counts like a route left out.
    testing::expectWrongShapesRead(
        IMacOnlyCore::encode({0.5, 1, Route::off}),
        [](std::string_view text) { return IMacOnlyCore::decode(text).has_value(); },
        [](const WrongShape& s) { return s.kind == WrongShape::Kind::null && s.path == "/route"; });
    PanelSetting panel;
    panel.output = "eDP-1";
    panel.enabled = true;
    panel.mode = {2560, 1600, 60.0};
    panel.x = -1280;
    panel.y = 0;
    // The round trip has to hold first, because the wrong shapes are made from this text; a
    // decoder that refused everything would otherwise pass the check below.
    ASSERT_EQ(decodePanelSetting(encodePanelSetting(panel)), panel);
    testing::expectWrongShapesRead(
        encodePanelSetting(panel), [](std::string_view text) { return decodePanelSetting(text).has_value(); },
        [](const WrongShape& s) {
            // A negative position is valid, as a panel can lie left of or above the origin, like x
            // = -1280 here. A long output name is still a proper string.
            return (s.kind == WrongShape::Kind::negative && (s.path == "/x" || s.path == "/y")) ||
                   (s.kind == WrongShape::Kind::longText && s.path == "/output");
        });
    // Each text has a single value one past its range: the width stops at 65535 and the position
    // at 32767.
    for (const char* text : {R"({"output":"a","enabled":true,"width":65536,"height":1,"refresh":60.0,"x":0,"y":0})",
                             R"({"output":"a","enabled":true,"width":1,"height":1,"refresh":60.0,"x":32768,"y":0})"})
        EXPECT_FALSE(decodePanelSetting(text)) << text;
}

TEST(IMacOnlyMarker, FileIsWrittenOwnerOnlyAndRemovedEvenWhenMissing) {
    testing::TempDir dir;
    IMacOnlyMarkerFile marker(dir / "data" / "imac-only.json");
    // Nothing has created the data folder yet, so reading and removing must cope with a missing
    // folder as well as a missing file, and write has to make the folder itself.
    EXPECT_FALSE(marker.read());
    EXPECT_NO_THROW(marker.remove());
    marker.write({0.5, 1, std::nullopt});
    EXPECT_EQ(testing::readFile(marker.url()), R"({"brightness":0.5,"builtin":1})");
    const auto perms = std::filesystem::status(marker.url()).permissions();
    // Masking with all permission bits makes this an exact match: one group or other bit would
    // fail it.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(marker.read(), (Saved{0.5, 1, std::nullopt}));
    marker.remove();
    EXPECT_FALSE(marker.exists());
}

TEST(IMacOnlyMarker, RestoreLevelsAreClamped) {
    // The floor of 0.25 keeps a record saved at 0 from restoring a dark panel; a saved 1.4 comes
    // down to 1.0.
    const std::pair<double, double> cases[] = {{0, 0.25}, {-1, 0.25}, {1.4, 1.0}, {1, 1.0}, {0.5, 0.5}};
    for (auto [saved, level] : cases) EXPECT_DOUBLE_EQ(IMacOnlyCore::clampedRestoreLevel(saved), level) << saved;
}

TEST(IsLit, MatchesTheLevelsARestoreSets) {
    // The expected level is clamped as in a restore before it is compared, so 0.0 means 0.25: a
    // reading of 0.26 is lit and 0.2 is not. Being 0.01 off passes, 0.03 off does not. With no
    // expected level, 0.1 or more counts as lit. A missing or NaN reading is not lit.
    const struct {
        std::optional<double> reading, expected;
        bool lit;
    } cases[] = {
        {0.5, 0.5, true},     {0.53, 0.5, false},          {0.26, 0.0, true},   {0.2, 0.0, false},
        {0.99, 1.3, true},    {0.1, std::nullopt, true},   {0.09, std::nullopt, false},
        {0.0, 0.5, false},    {0.0, 0.0, false},           {std::nullopt, 0.5, false},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLit(c.reading, c.expected), c.lit)
            << c.reading.value_or(-1) << " against " << c.expected.value_or(-1);
}

// A restore against a panel and a marker in memory.
struct RestoreRig {
    bool markerOnDisk = true;
    bool panelComesBack = false;
    // False makes a removal return normally while the marker stays on disk, so only asking again
    // shows that it failed.
    bool removalSticks = true;
    int restores = 0;
    std::vector<std::string> lines;

    BuiltinRestoreDriver driver(BuiltinRestore machine) {
        // The callbacks hold a pointer to the rig, so it must outlive the driver and stay where it
        // is. The write callback throws, as these tests only ask for restores.
        BuiltinRestoreDisplay display{[] {}, [this] { ++restores; }, [this] { return panelComesBack; }};
        BuiltinRestoreMarkerStore marker{[this] { return markerOnDisk; }, [] { throw std::runtime_error("no"); },
                                         [this] { markerOnDisk = !removalSticks; }};
        return BuiltinRestoreDriver(machine, display, marker, [this](const std::string& l) { lines.push_back(l); },
                                    "[imac-only] built-in 1 back (active, awake) after Stop");
    }
};

TEST(BuiltinRestoreDriver, PanelBackRemovesMarkerAndLogsOnce) {
    RestoreRig rig;
    rig.panelComesBack = true;
    auto driver = rig.driver(BuiltinRestore::forRestore());
    // One event runs the whole restore before send returns: panel switched back, result checked,
    // marker removed.
    driver.send(BuiltinRestore::Event::restoreRequested);
    EXPECT_EQ(driver.machine().state, BuiltinRestore::State::restored);
    EXPECT_FALSE(rig.markerOnDisk);
    EXPECT_EQ(rig.restores, 1);
    EXPECT_EQ(rig.lines, std::vector<std::string>{"[imac-only] built-in 1 back (active, awake) after Stop"});
}

TEST(BuiltinRestoreDriver, GivesUpWithAnAlarmCountingItsAttempts) {
    const struct {
        // The limit counts repeats after the first attempt, so 1 gives two restores and 0 gives
        // one. In the last case the panel is back but the marker stays; that too repeats the
        // restore, and the alarm names the step that failed.
        int retryLimit;
        bool panelBack, removalSticks;
        int restores;
        const char* alarm;
    } cases[] = {
        {1, false, true, 2, "[builtin-restore] ALARM: restoreAssertion; attempts=2; recovery marker retained if present"},
        {0, false, true, 1, "[builtin-restore] ALARM: restoreAssertion; attempts=1; recovery marker retained if present"},
        {1, true, false, 2, "[builtin-restore] ALARM: markerRemoval; attempts=2; recovery marker retained if present"},
    };
    for (const auto& c : cases) {
        RestoreRig rig;
        rig.panelComesBack = c.panelBack;
        rig.removalSticks = c.removalSticks;
        auto machine = BuiltinRestore::forRestore();
        machine.retryLimit = c.retryLimit;
        auto driver = rig.driver(machine);
        driver.send(BuiltinRestore::Event::restoreRequested);
        EXPECT_EQ(driver.machine().state, BuiltinRestore::State::failed);
        // A failed restore must leave the marker, or a later run would not know that the panel is
        // still owed one.
        EXPECT_TRUE(rig.markerOnDisk);
        EXPECT_EQ(rig.restores, c.restores);
        EXPECT_EQ(rig.lines, std::vector<std::string>{c.alarm});
    }
}

TEST(BuiltinRestore, EventsOutsideTheirStateChangeNothing) {
    using E = BuiltinRestore::Event;
    using S = BuiltinRestore::State;
    // The rows cover a request during a running restore or with no marker, a start when the mode
    // is not chosen or is already in force, and a removal report that was not awaited.
    const struct {
        S state;
        bool chosen, marker;
        E event;
    } cases[] = {
        {S::restoring, false, true, E::restoreRequested}, {S::restored, false, false, E::restoreRequested},
        {S::on, false, false, E::restoreRequested},       {S::on, false, false, E::start},
        {S::off, true, true, E::start},                   {S::on, false, true, E::markerRemoved},
    };
    for (const auto& c : cases) {
        BuiltinRestore m;
        m.state = c.state;
        m.imacOnlyChosen = c.chosen;
        m.markerExists = c.marker;
        // handle changes the machine in place, so the comparison needs a copy taken before the
        // call.
        const BuiltinRestore before = m;
        EXPECT_TRUE(m.handle(c.event).empty());
        EXPECT_EQ(m.state, before.state);
        EXPECT_EQ(m.restoreAttempts, before.restoreAttempts);
    }
}

TEST(BuiltinRestore, StartWritesTheMarkerThenDims) {
    using K = BuiltinRestore::Action::Kind;
    BuiltinRestore m;
    m.imacOnlyChosen = true;
    using Actions = std::vector<BuiltinRestore::Action>;
    // Only the write is returned here; dimming follows once markerWritten arrives. Returning both
    // at once could leave a dark panel with no record of its old level if the write failed.
    EXPECT_EQ(m.handle(BuiltinRestore::Event::start), (Actions{{K::writeMarker, {}}}));
    EXPECT_EQ(m.handle(BuiltinRestore::Event::markerWritten), (Actions{{K::dim, {}}}));
    EXPECT_TRUE(m.handle(BuiltinRestore::Event::dimmed).empty());
    EXPECT_EQ(m.state, BuiltinRestore::State::off);
    // A failed or finished machine with the marker on disk starts a new restore.
    EXPECT_EQ(m.handle(BuiltinRestore::Event::restoreRequested).size(), 2u);
}

}  // namespace
}  // namespace tarnwick
