// The setup reset forgets the walk's progress and nothing else.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/UserDefaults.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/settings/SetupProgressReset.hpp"

namespace tarnwick {
namespace {

// Settings that live beside the walk's progress and must outlast a reset.
void storeOthers(UserDefaults& defaults) {
    defaults.set("app.tarnwick.preferences.permissionHelper", DefaultsValue(true));
    defaults.set("app.tarnwick.preferences.setupHalvaneOffered", DefaultsValue(true));
    defaults.set("app.tarnwick.terms.acceptedVersion", 3);
    defaults.set("app.tarnwick.terms.acceptedDate", DefaultsValue(812345678.5));
    defaults.set("app.tarnwick.preferences.language", "german");
    // Two near misses: this key begins with a progress key's whole name, and the next is a
    // progress key without its prefix. A reset that matched by prefix or by ending would remove
    // them.
    defaults.set("app.tarnwick.preferences.firstRunDoneLegacy", DefaultsValue(true));
    defaults.set("firstRunDone", DefaultsValue(true));
}

// keys() is compared with this list as a whole, so the order counts: it is alphabetical. A key
// added to storeOthers needs its place here too.
const std::vector<std::string> kOtherKeys{
    "app.tarnwick.preferences.firstRunDoneLegacy", "app.tarnwick.preferences.language",
    "app.tarnwick.preferences.permissionHelper",   "app.tarnwick.preferences.setupHalvaneOffered",
    "app.tarnwick.terms.acceptedDate",             "app.tarnwick.terms.acceptedVersion",
    "firstRunDone",
};

TEST(SetupProgressReset, RemovesTheWalksKeysAndKeepsTheRest) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    {
        // This store is closed at the end of the block, so the second one opened on the path has
        // to read the file.
        auto defaults = UserDefaults::atPath(file);
        storeOthers(*defaults);
        defaults->set("app.tarnwick.preferences.firstRunDone", DefaultsValue(true));
        defaults->set("app.tarnwick.preferences.firstRunStep", 5);
        defaults->set("app.tarnwick.preferences.setupRequiredVersion", 1);
        // The walk's values differ in type (booleans, integers and this list), and removal must
        // not depend on which one a key holds.
        defaults->set("app.tarnwick.preferences.setupDisplayModeChosen",
                      DefaultsValue(std::vector<std::string>{"receiver:1", "pairing-7"}));
        defaults->set("app.tarnwick.preferences.setupResumeMigrated", DefaultsValue(true));
        resetSetupProgress(*defaults);
        EXPECT_EQ(defaults->keys(), kOtherKeys);
    }
    // What is on disk agrees, values unchanged.
    auto reread = UserDefaults::atPath(file);
    EXPECT_EQ(reread->keys(), kOtherKeys);
    // The key list alone would not notice a changed value, so an integer, a string and a boolean
    // are read back.
    EXPECT_EQ(reread->storedInteger("app.tarnwick.terms.acceptedVersion"), 3);
    EXPECT_EQ(reread->stringForKey("app.tarnwick.preferences.language"), "german");
    EXPECT_EQ(reread->storedBool("app.tarnwick.preferences.permissionHelper"), true);
}

TEST(SetupProgressReset, AStoreWithoutTheKeysIsLeftAsItIs) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    auto defaults = UserDefaults::atPath(file);
    storeOthers(*defaults);
    // Nothing to remove means nothing written: the file taken away stays away.
    std::filesystem::remove(file);
    // A reset that saved regardless would create the file again, which makes its absence below the
    // proof that nothing was written.
    resetSetupProgress(*defaults);
    EXPECT_EQ(defaults->keys(), kOtherKeys);
    EXPECT_FALSE(std::filesystem::exists(file));

    // A store with no keys at all must also pass through without gaining one.
    auto empty = UserDefaults::ephemeral();
    resetSetupProgress(*empty);
    EXPECT_TRUE(empty->keys().empty());
}

TEST(SetupProgressReset, ReachesEveryKeyOfTheWalk) {
    // Whatever type a key holds, it goes.
    auto defaults = UserDefaults::ephemeral();
    // The loop runs over the shared key list, so a key added there is covered without a change to
    // this test.
    for (std::string_view key : kSetupProgressKeys) defaults->set(key, "x");
    resetSetupProgress(*defaults);
    EXPECT_TRUE(defaults->keys().empty());
}

}  // namespace
}  // namespace tarnwick
