/*
 * Tests what is remembered about each trackpad model in UserDefaults: the method that worked and
 * how many times both methods failed in a row. Writes go through record and recordBothFailed,
 * reads through entry and load, and all of them share one JSON value under kModelsKey. Two smaller
 * items kept beside it, the list of devices taken by B and the feature switch, are covered at the
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/HostileInput.hpp"

namespace tarnwick {
namespace {
using namespace TrackpadFollowsModels;
using TrackpadFollowsWire::Method;

// Returns the stored bytes as text so a test can compare the exact JSON; an absent key gives an
// empty string.
std::string storedMemory(const UserDefaults& defaults) {
    auto data = defaults.dataForKey(kModelsKey);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

TEST(TrackpadFollowsModels, ModelKeysIgnoreCaseAndSurroundingBlanks) {
    EXPECT_EQ(key("  Magic Trackpad 2\n"), "magic trackpad 2");
    // A name of blanks alone has nothing left after trimming, so it falls back to a fixed key.
    EXPECT_EQ(key(" \n\t"), "unknown");
    EXPECT_EQ(key(""), "unknown");
    auto defaults = UserDefaults::ephemeral();
    record(Method::b, "Pad3\n", *defaults);
    // Stored as "Pad3\n" and found as " PAD3": writing and reading both normalise the name.
    EXPECT_EQ(entry(" PAD3", *defaults), (Entry{Method::b, 0}));
}

TEST(TrackpadFollowsModels, DoubleFailuresCountUntilASuccess) {
    auto defaults = UserDefaults::ephemeral();
    recordBothFailed("pad", *defaults);
    // Without a known method the field is left out, not written as null.
    EXPECT_EQ(storedMemory(*defaults), R"({"pad":{"bothFailed":1}})");
    recordBothFailed("pad", *defaults);
    recordBothFailed("pad", *defaults);
    EXPECT_EQ(entry("pad", *defaults), (Entry{std::nullopt, 3}));
    record(Method::b, "pad", *defaults);
    // A success stores its method and takes the count from 3 back to 0.
    EXPECT_EQ(entry("pad", *defaults), (Entry{Method::b, 0}));
    recordBothFailed("pad", *defaults);
    // A later double failure keeps the remembered method and starts counting again at 1.
    EXPECT_EQ(entry("pad", *defaults), (Entry{Method::b, 1}));
}

TEST(TrackpadFollowsModels, UnreadableMemoryReadsEmptyAndIsReplaced) {
    const char* unreadable[] = {
        "garbage",
        R"({"pad":{"method":"A"}})",                   // no bothFailed
        R"({"pad":{"method":"C","bothFailed":0}})",    // unknown method
        R"({"pad":{"bothFailed":0},"mouse":"x"})",     // one bad entry spoils all
    };
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        auto defaults = UserDefaults::ephemeral();
        defaults->set(kModelsKey, DefaultsValue(Bytes(text, text + std::strlen(text))));
        EXPECT_TRUE(load(*defaults).empty());
        record(Method::a, "mouse", *defaults);
        // Recording starts from the empty map that load returned, so nothing of the unreadable
        // text survives, not even entries that looked well formed.
        EXPECT_EQ(load(*defaults), (std::map<std::string, Entry>{{"mouse", {Method::a, 0}}}));
    }
    auto defaults = UserDefaults::ephemeral();
    const std::string extra = R"({"pad":{"method":"A","bothFailed":2,"note":1}})";
    defaults->set(kModelsKey, DefaultsValue(Bytes(extra.begin(), extra.end())));
    // An unknown extra field is ignored; it does not spoil the entry as a missing or wrong one
    // does.
    EXPECT_EQ(entry("pad", *defaults), (Entry{Method::a, 2}));
}

// The memory out of shape anywhere reads as empty, nothing thrown.
TEST(TrackpadFollowsModels, AMemoryOutOfShapeAnywhereReadsEmpty) {
    // The first callback stores the text it is given and reports whether load still finds entries.
    // The second singles out negative and wide numbers in bothFailed, and no other shape.
    testing::expectWrongShapesRead(
        R"({"magic trackpad":{"bothFailed":2,"method":"A"},"mouse":{"bothFailed":0}})",
        [](std::string_view text) {
            auto defaults = UserDefaults::ephemeral();
            defaults->set(kModelsKey, DefaultsValue(bytesOf(text)));
            return !load(*defaults).empty();
        },
        [](const testing::WrongShape& s) {
            return s.path.ends_with("/bothFailed") &&
                   (s.kind == testing::WrongShape::Kind::negative || s.kind == testing::WrongShape::Kind::wide);
        });
}

TEST(TrackpadFollowsModels, TakenByBIsASortedSet) {
    auto defaults = UserDefaults::ephemeral();
    addTakenByB("ffeeddccbbaa", *defaults);
    addTakenByB("a1b2c3d4e5f6", *defaults);
    addTakenByB("ffeeddccbbaa", *defaults);
    // The address added twice is kept once, and the order is sorted, not the order of adding.
    EXPECT_EQ(defaults->stringArrayForKey(kTakenByBKey),
              (std::vector<std::string>{"a1b2c3d4e5f6", "ffeeddccbbaa"}));
    EXPECT_TRUE(takenByBContains("a1b2c3d4e5f6", *defaults));
    EXPECT_FALSE(takenByBContains("a1b2c3d4e5f7", *defaults));
}

TEST(TrackpadFollowsModels, TheSwitchIsOffUntilSet) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_FALSE(switchOn(*defaults));
    defaults->set(kSwitchKey, DefaultsValue(true));
    EXPECT_TRUE(switchOn(*defaults));
}

}  // namespace
}  // namespace tarnwick
