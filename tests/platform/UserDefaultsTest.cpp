/*
 * Checks the settings store by writing through one store and opening a second one on the same
 * path, since what the second reads must have come from the disk. Tests of the conversions use a
 * store without a file, and one test looks at the mode of a folder under the home path instead.
 * Background writes run on a queue that the test pumps by hand, so it can look at the disk before
 * and after the writer has run. The last test leaves them to the store's own writer and has to
 * wait for it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <algorithm>
#include <iterator>

#include "platform/HomePaths.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/HostileInput.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using tarnwick::testing::TempDir;

TEST(UserDefaults, ValuesSurviveARestartWithTheirTypes) {
    TempDir dir;
    const auto file = dir / "prefs.json";
    {
        auto d = UserDefaults::atPath(file);
        d->set("app.tarnwick.preferences.flag", true);
        // A literal is a const char pointer, which C++ readily converts to bool; the reads further
        // down show that it was kept as text.
        d->set("app.tarnwick.preferences.text", "NO");
        d->set("app.tarnwick.preferences.count", int64_t(42));
        d->set("app.tarnwick.preferences.ratio", 1.0);
        d->set("app.tarnwick.preferences.big", int64_t(1) << 53);
        d->set("sessions.v1", Bytes{0, 1, 2, 255});
        d->set("app.tarnwick.preferences.list", std::vector<std::string>{"a", "b"});
        EXPECT_TRUE(d->lastWriteSucceeded());
    }
    // The first store went with its scope, so these reads come from the file and not from memory.
    auto d = UserDefaults::atPath(file);
    EXPECT_EQ(d->storedBool("app.tarnwick.preferences.flag"), true);
    EXPECT_EQ(d->stringForKey("app.tarnwick.preferences.text"), "NO");
    // A text "NO" is not a Bool, and a Bool is not a text.
    EXPECT_EQ(d->storedBool("app.tarnwick.preferences.text"), std::nullopt);
    EXPECT_EQ(d->stringForKey("app.tarnwick.preferences.flag"), std::nullopt);
    EXPECT_EQ(d->storedInteger("app.tarnwick.preferences.count"), 42);
    // 1.0 stays a double, not an integer.
    EXPECT_EQ(d->storedInteger("app.tarnwick.preferences.ratio"), std::nullopt);
    EXPECT_EQ(d->storedDouble("app.tarnwick.preferences.ratio"), 1.0);
    EXPECT_EQ(d->storedInteger("app.tarnwick.preferences.big"), int64_t(1) << 53);
    EXPECT_EQ(d->dataForKey("sessions.v1"), (Bytes{0, 1, 2, 255}));
    EXPECT_EQ(d->stringArrayForKey("app.tarnwick.preferences.list"), (std::vector<std::string>{"a", "b"}));
}

TEST(UserDefaults, ConvertingReadsFollowThePlatformRules) {
    auto d = UserDefaults::ephemeral();
    // Conversions with their numbers: the text "YES" is true but has no number, so 0, while "1"
    // gives both; 2.7 is cut to 2. 9223372036854775808.0 is 2^63, one past INT64_MAX, so it has no
    // integer, while -2^63 is exactly INT64_MIN and does. Casting a double outside the range is
    // undefined in C++, so the range has to be tested before the cast. NaN is true because it does
    // not equal zero.
    struct Case {
        DefaultsValue stored;
        bool asBool;
        int64_t asInt;
    } cases[] = {
        {true, true, 1},      {false, false, 0},         {std::string("YES"), true, 0},
        {std::string("NO"), false, 0}, {std::string("1"), true, 1}, {int64_t(0), false, 0},
        {2.7, true, 2},
        // A double outside the 64-bit range has no integer value: read as absent.
        {1e19, true, 0}, {-1e19, true, 0}, {9223372036854775808.0, true, 0},
        {-9223372036854775808.0, true, INT64_MIN}, {std::nan(""), true, 0},
    };
    for (const auto& c : cases) {
        // The same key is reused, so a value also has to replace one of another type.
        d->set("k", c.stored);
        EXPECT_EQ(d->boolForKey("k"), c.asBool);
        EXPECT_EQ(d->integerForKey("k"), c.asInt);
    }
    d->removeObject("k");
    EXPECT_FALSE(d->contains("k"));
    // An absent key reads as false, just like a stored false; contains() tells the two apart.
    EXPECT_FALSE(d->boolForKey("k"));
}

TEST(UserDefaults, TextThatIsNotUTF8IsRefusedAndLaterWritesAreSaved) {
    TempDir dir;
    const auto file = dir / "prefs.json";
    auto d = UserDefaults::atPath(file);
    tarnwick::testing::LogRecorder log("defaults");
    // 0xC3 opens a two-byte character whose second byte must lie in 0x80 to 0xBF, and 0x28 is "(".
    const std::string bad("k\xC3\x28", 3);       // a lead byte without its continuation
    const std::string surrogate("\xED\xA0\x80", 3);  // U+D800 written out
    struct Case {
        std::string key;
        DefaultsValue value;
    };
    // The bad bytes sit in turn in the key, in a text and in one element of a list, where the good
    // element "fine" does not save the rest. 0xC0 0xAF is "/" (0x2F) spelt in two bytes, which
    // UTF-8 forbids.
    const Case refused[] = {
        {bad, DefaultsValue(true)},
        {"text", DefaultsValue(surrogate)},
        {"list", DefaultsValue(std::vector<std::string>{"fine", std::string("\xFF", 1)})},
        {"overlong", DefaultsValue(std::string("\xC0\xAF", 2))},
    };
    for (const auto& c : refused) {
        EXPECT_NO_THROW(d->set(c.key, c.value));
        EXPECT_FALSE(d->contains(c.key));
    }
    // The caller gets no exception, so the log is where a refusal shows: one line for each of the
    // four cases.
    EXPECT_EQ(log.count("not UTF-8"), std::size(refused));
    // A refused value left in memory would go into this write too; its success and the single key
    // read back show that nothing stayed behind.
    d->set("app.tarnwick.preferences.after", "größe ✓");
    EXPECT_TRUE(d->lastWriteSucceeded());
    auto reloaded = UserDefaults::atPath(file);
    EXPECT_EQ(reloaded->stringForKey("app.tarnwick.preferences.after"), "größe ✓");
    EXPECT_EQ(reloaded->keys(), (std::vector<std::string>{"app.tarnwick.preferences.after"}));
}

TEST(UserDefaults, FailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const auto folder = dir / "prefs";
    const auto file = folder / "prefs.json";
    auto d = UserDefaults::atPath(file);
    d->set("a", int64_t(1));
    const std::string before = tarnwick::testing::readFile(file);
    // Without this, an empty file before and after would pass the comparison at the end.
    ASSERT_FALSE(before.empty());
    if (::geteuid() != 0) {
        // Without write permission on the folder the temporary file cannot be made.
        ::chmod(folder.c_str(), 0500);
        d->set("a", int64_t(2));
        EXPECT_FALSE(d->lastWriteSucceeded());
        ::chmod(folder.c_str(), 0700);
    } else {
        // Root ignores permissions: make the rename fail by putting a folder where the file goes.
        auto blocked = UserDefaults::atPath(folder / "blocked.json");
        std::filesystem::create_directory(folder / "blocked.json");
        // The entry inside keeps the blocking folder from being removed as an empty one to make
        // room for the file.
        std::filesystem::create_directory(folder / "blocked.json" / "x");
        blocked->set("a", int64_t(2));
        EXPECT_FALSE(blocked->lastWriteSucceeded());
    }
    EXPECT_EQ(tarnwick::testing::readFile(file), before);
    // A store opened anew goes by the disk: it finds 1, not the 2 whose write failed.
    EXPECT_EQ(UserDefaults::atPath(file)->storedInteger("a"), 1);
    // No temporary files are left behind.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().extension() != ".tmp", true) << e.path();
}

TEST(UserDefaults, UnreadableFileIsKeptAsideNotOverwritten) {
    TempDir dir;
    const auto file = dir / "prefs.json";
    { std::ofstream(file) << "{ not json"; }
    // The stream above is a temporary, closed at the end of its statement, so the broken text is
    // on disk before the store opens it.
    auto d = UserDefaults::atPath(file);
    EXPECT_TRUE(d->keys().empty());
    // This is the write that would destroy the broken text if it had not been moved aside first.
    d->set("a", true);
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("prefs.json.unreadable-")) {
            kept++;
            EXPECT_EQ(tarnwick::testing::readFile(e.path()), "{ not json");
        }
    // Exactly one copy: the text was not lost, and the later write did not put a second file
    // aside.
    EXPECT_EQ(kept, 1);
}

// A settings file another program or an earlier build wrote with one value
// out of shape: that value alone is left out, the others read as written, and
// nothing is thrown; a file that is not one object is kept aside.
TEST(UserDefaults, AValueOutOfShapeIsLeftOutAndTheOthersRead) {
    // One entry for each kind of value, under one-letter keys that the expectation below cuts out
    // of a shape's path.
    const std::string good = R"({"a":{"bool":true},"b":{"int":3},"c":{"double":1.5},"d":{"string":"x"},)"
                             R"("e":{"data":"AQI="},"f":{"strings":["x"]}})";
    const std::vector<std::string> all = {"a", "b", "c", "d", "e", "f"};
    using Shape = tarnwick::testing::WrongShape;
    for (const auto& shape : tarnwick::testing::wrongShapes(good)) {
        SCOPED_TRACE(shape.describe());
        TempDir dir;
        { std::ofstream(dir / "prefs.json") << shape.text; }
        std::vector<std::string> keys;
        try {
            keys = UserDefaults::atPath(dir / "prefs.json")->keys();
        } catch (const std::exception& e) {
            // Caught here so that one failing shape is reported and the remaining ones still run.
            ADD_FAILURE() << "thrown: " << e.what();
            continue;
        }
        // The order of keys() is not part of what is tested.
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> expected;
        // For a file that is wrong as a whole, the expected list stays empty.
        if (shape.kind != Shape::Kind::document) {
            // Takes the one character after the path's first, so a path starting "/b" gives "b".
            // On an empty path substr would throw.
            const std::string key = shape.path.substr(1, 1);
            // Some shapes still hold a valid value and keep their key: long text and deep nesting
            // wherever they occur, a negative or wide number just in the integer "b". So a wide
            // number in "b" leaves six keys, and one in "c" leaves five.
            const bool taken = shape.kind == Shape::Kind::longText || shape.kind == Shape::Kind::deep ||
                               (key == "b" && (shape.kind == Shape::Kind::negative || shape.kind == Shape::Kind::wide));
            for (const auto& k : all)
                if (k != key || taken) expected.push_back(k);
        }
        EXPECT_EQ(keys, expected);
    }
}

TEST(HomePaths, FoldersAreOwnerOnlyAndUnderHome) {
    const auto support = HomePaths::applicationSupport();
    EXPECT_EQ(support, HomePaths::home() / ".local/share/tarnwick");
    ASSERT_TRUE(HomePaths::ensureDirectory(support / "Sender"));
    struct stat st{};
    ASSERT_EQ(::stat((support / "Sender").c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves group and others no access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

namespace {
// Opens a new store on each call, so it sees the disk and not the memory of the store under test.
// A missing key or another type reads as nullopt, which equals neither true nor false, so asking
// for false demands a stored false.
bool fileHolds(const std::filesystem::path& file, const char* key, bool value) {
    return UserDefaults::atPath(file)->storedBool(key) == value;
}
}  // namespace

TEST(UserDefaults, ABackgroundWriteLeavesTheCallerAndTakesEveryChangeAtOnce) {
    TempDir dir;
    const auto file = dir / "prefs.json";
    auto writer = std::make_shared<PumpedQueue>("writer", true);
    auto d = UserDefaults::atPath(file);
    // Set before the first background change, so that the changes land on the pumped queue.
    d->setBackgroundWriter(writer);
    constexpr const char* key = "app.tarnwick.Tarnwick.injected-modifiers-down";
    d->setInBackground(key, true);
    d->setInBackground(key, false);
    d->setInBackground("app.tarnwick.preferences.other", int64_t(3));
    d->setInBackground(key, true);
    // In memory at once, on disk only once the writer ran: one write for all of it.
    EXPECT_TRUE(d->boolForKey(key));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(writer->runUntilIdle(), 1u);
    EXPECT_TRUE(fileHolds(file, key, true));
    EXPECT_EQ(UserDefaults::atPath(file)->storedInteger("app.tarnwick.preferences.other"), 3);
}

TEST(UserDefaults, ABackgroundWriteThatChangesNothingOnDiskIsSkipped) {
    TempDir dir;
    const auto file = dir / "prefs.json";
    constexpr const char* key = "app.tarnwick.Tarnwick.injected-modifiers-down";
    // Puts false on disk with a plain set, before the store under test loads the file.
    UserDefaults::atPath(file)->set(key, false);
    auto writer = std::make_shared<PumpedQueue>("writer", true);
    auto d = UserDefaults::atPath(file);
    d->setBackgroundWriter(writer);
    std::filesystem::remove(file);  // any write would bring it back
    d->setInBackground(key, false);  // as held: nothing queued
    EXPECT_EQ(writer->runUntilIdle(), 0u);
    d->setInBackground(key, true);   // and back before the writer runs
    d->setInBackground(key, false);
    // The number of jobs is left open here: the first change may have queued one, but with the
    // value back at false it must not write.
    writer->runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(file));
    // A real change does reach the disk, so the missing file above was not due to a writer that
    // does nothing.
    d->setInBackground(key, true);
    writer->runUntilIdle();
    EXPECT_TRUE(fileHolds(file, key, true));
}

TEST(UserDefaults, TheStoresOwnWriterThreadFinishesBeforeTheStoreGoes) {
    TempDir dir;
    const auto file = dir / "prefs.json";
    constexpr const char* key = "app.tarnwick.preferences.a";
    {
        auto d = UserDefaults::atPath(file);
        // No writer was handed in, so the store uses its own.
        d->setInBackground(key, true);
        d->waitForWrites();
        EXPECT_TRUE(fileHolds(file, key, true));
        // Not waited for: the end of the scope has to finish this write, or the file would still
        // hold true.
        d->setInBackground(key, false);
    }
    EXPECT_TRUE(fileHolds(file, key, false));
    // A plain set after a background one: the file ends with the newest state.
    auto d = UserDefaults::atPath(file);
    // Plain and background writes alternate, so an older state written late would show. The last
    // round has i = 49: 49 % 2 is 1, so the key ends false and the other value is 49.
    for (int i = 0; i < 50; ++i) {
        d->setInBackground(key, i % 2 == 0);
        d->set("app.tarnwick.preferences.b", int64_t(i));
    }
    d->waitForWrites();
    auto reread = UserDefaults::atPath(file);
    EXPECT_EQ(reread->storedBool(key), false);
    EXPECT_EQ(reread->storedInteger("app.tarnwick.preferences.b"), 49);
}
