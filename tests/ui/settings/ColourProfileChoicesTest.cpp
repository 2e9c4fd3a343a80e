// The colour-profile choice: stored forms, resolution, the menu, and the
// per-receiver store.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discovery/ReceiverIdentity.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/settings/ColourProfileChoices.hpp"

namespace tarnwick {
namespace {

using Choice = ColourProfileChoice;
// The identifier is written in capitals on purpose: a later test stores the same one in small
// letters under another prefix and expects the two to meet.
constexpr const char* kUUID = "uuid:0A1B2C3D-0000-4000-8000-00000000000A";

// Reads the raw bytes behind the preference, past the load function, so tests can check exactly
// what was written. With nothing stored it returns a null value, which differs from an empty
// object.
nlohmann::json storedDictionary(const UserDefaults& defaults) {
    auto data = defaults.dataForKey("app.tarnwick.preferences.receiverColourProfiles.v1");
    return data ? nlohmann::json::parse(stringOf(*data)) : nlohmann::json();
}

// Writes the dictionary without going through the store function, which makes it possible to plant
// entries that function would refuse or never produce.
void storeDictionary(UserDefaults& defaults, const nlohmann::json& json) {
    defaults.set("app.tarnwick.preferences.receiverColourProfiles.v1", DefaultsValue(bytesOf(json.dump())));
}

// The match is exact, including capitals, so srgb and DisplayP3 are not accepted. A custom entry
// needs a path after the colon; the bare prefix gives no choice.
TEST(ColourProfileChoice, StoredForms) {
    struct Case {
        const char* text;
        std::optional<Choice> choice;
    };
    for (const Case& c : std::initializer_list<Case>{{"displayP3", Choice::displayP3()},
                                                      {"sRGB", Choice::sRGB()},
                                                      {"imac", Choice::imac()},
                                                      {"custom:/home/me/.local/share/icc/Wide.icc",
                                                       Choice::custom("/home/me/.local/share/icc/Wide.icc")},
                                                      {"custom:", std::nullopt},
                                                      {"customise", std::nullopt},
                                                      {"DisplayP3", std::nullopt},
                                                      {"srgb", std::nullopt},
                                                      {"", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        const auto parsed = colourProfileChoiceFromStored(c.text);
        EXPECT_EQ(parsed, c.choice);
        if (parsed) {
            EXPECT_EQ(storedForm(*parsed), c.text) << "the stored form reads back as the same text";
        }
    }
    // This form can be written but not read back, as the table above shows. It is a menu entry
    // that leads to picking a file, so it must not come back as a stored choice.
    EXPECT_EQ(storedForm(Choice::customise()), "customise");
}

// The imac choice holds only while the receiver's colour space is one of the preset names. With
// Adobe RGB it falls back to Display P3, as does having no choice at all; sRGB does not depend on
// the flag.
TEST(ColourProfileChoice, ResolvedAndProfileFile) {
    EXPECT_EQ(resolvedColourProfileChoice(std::nullopt, true), Choice::displayP3());
    EXPECT_EQ(resolvedColourProfileChoice(Choice::imac(), isPresetColourSpaceName("Adobe RGB")), Choice::displayP3());
    EXPECT_EQ(resolvedColourProfileChoice(Choice::imac(), isPresetColourSpaceName("P3")), Choice::imac());
    EXPECT_EQ(resolvedColourProfileChoice(Choice::sRGB(), false), Choice::sRGB());
    EXPECT_TRUE(isPresetColourSpaceName("SRGB"));
    EXPECT_FALSE(isPresetColourSpaceName(std::nullopt));

    const ColourProfileFolder folder;
    EXPECT_EQ(folder.folder, testing::inSource("resources")) << "the shipped profiles";
    // For imac the file follows the reported colour space: SRGB leads to the sRGB profile, and no
    // name leads to Display P3.
    EXPECT_EQ(folder.path(Choice::imac(), "SRGB"), folder.folder / "sRGB Profile.icc");
    EXPECT_EQ(folder.path(Choice::imac(), std::nullopt), folder.folder / "Display P3.icc");
    // A custom choice is its own path and is not looked up in the profile folder. Customise stands
    // for no file, so the caller has to handle an empty result.
    EXPECT_EQ(folder.path(Choice::custom("/x/y.icc"), std::nullopt), std::filesystem::path("/x/y.icc"));
    EXPECT_EQ(folder.path(Choice::customise(), std::nullopt), std::nullopt);
}

// The order is fixed: Display P3, sRGB, imac if allowed, the custom files, then customise at the
// end. The remembered file and the current choice are both listed when they differ, and once when
// they are the same.
TEST(ColourProfileChoice, MenuEntries) {
    using List = std::vector<Choice>;
    const auto custom = Choice::custom("/p/Wide.icc");
    const auto other = Choice::custom("/p/Other.icc");
    EXPECT_EQ(colourProfileMenuChoices(false, std::nullopt, std::nullopt),
              (List{Choice::displayP3(), Choice::sRGB(), Choice::customise()}));
    EXPECT_EQ(colourProfileMenuChoices(true, custom.customFile, custom),
              (List{Choice::displayP3(), Choice::sRGB(), Choice::imac(), custom, Choice::customise()}));
    EXPECT_EQ(colourProfileMenuChoices(false, std::nullopt, Choice::imac()),
              (List{Choice::displayP3(), Choice::sRGB(), Choice::customise()}))
        << "no imac entry where the receiver does not allow it";
    EXPECT_EQ(colourProfileMenuChoices(false, custom.customFile, other),
              (List{Choice::displayP3(), Choice::sRGB(), custom, other, Choice::customise()}));
}

// Saving uses only the first of the keys, the most specific one. Two keys are passed, one entry is
// written, and a lookup by the second key alone finds nothing.
TEST(ReceiverColourProfiles, RoundTripUnderTheExactKey) {
    auto defaults = UserDefaults::ephemeral();
    storeColourProfileForReceiver(Choice::sRGB(), {kUUID, "ip:192.168.2.2"}, *defaults);
    EXPECT_EQ(storedDictionary(*defaults), nlohmann::json({{kUUID, "sRGB"}}));
    EXPECT_EQ(loadColourProfileForReceiver({kUUID, "ip:192.168.2.2"}, *defaults), Choice::sRGB());
    EXPECT_EQ(loadColourProfileForReceiver({"ip:192.168.2.2"}, *defaults), std::nullopt);

    // Neither call may touch the store: customise is not a lasting choice, and without a key there
    // is nothing to file the choice under.
    storeColourProfileForReceiver(Choice::customise(), {kUUID}, *defaults);
    storeColourProfileForReceiver(Choice::imac(), {}, *defaults);
    EXPECT_EQ(storedDictionary(*defaults), nlohmann::json({{kUUID, "sRGB"}})) << "nothing stored";
}

// Keys are tried in the order the caller gives them. An entry that cannot be read counts as absent
// rather than ending the search, so the second lookup moves on to the address entry and finds
// imac.
TEST(ReceiverColourProfiles, FirstKeyWinsAndUnreadableEntriesFallThrough) {
    auto defaults = UserDefaults::ephemeral();
    storeDictionary(*defaults, {{kUUID, "sRGB"}, {"ip:10.0.0.2", "imac"}});
    EXPECT_EQ(loadColourProfileForReceiver({kUUID, "ip:10.0.0.2"}, *defaults), Choice::sRGB());
    storeDictionary(*defaults, {{kUUID, "customise"}, {"ip:10.0.0.2", "imac"}});
    EXPECT_EQ(loadColourProfileForReceiver({kUUID, "ip:10.0.0.2"}, *defaults), Choice::imac());
}

// One receiver's broken entry must not cost every other receiver its choice.
TEST(ReceiverColourProfiles, ANonTextValueDropsOnlyThatEntry) {
    auto defaults = UserDefaults::ephemeral();
    storeDictionary(*defaults, {{kUUID, "sRGB"}, {"ip:10.0.0.9", 42}, {"id:Studio", "custom:/p/Wide.icc"}});
    EXPECT_EQ(loadColourProfileForReceiver({kUUID}, *defaults), Choice::sRGB());
    EXPECT_EQ(loadColourProfileForReceiver({"ip:10.0.0.9"}, *defaults), std::nullopt);
    // Saving writes the whole dictionary again from the entries that could be read. The number is
    // gone afterwards, while the two readable entries stay beside the new one.
    storeColourProfileForReceiver(Choice::imac(), {"ip:10.0.0.3"}, *defaults);
    EXPECT_EQ(storedDictionary(*defaults),
              nlohmann::json({{kUUID, "sRGB"}, {"id:Studio", "custom:/p/Wide.icc"}, {"ip:10.0.0.3", "imac"}}));
}

// The stored bytes are a JSON list cut short. Loading gives no choice instead of failing, and the
// next save starts from an empty dictionary and replaces the broken data.
TEST(ReceiverColourProfiles, UnreadableStoreCountsAsEmpty) {
    auto defaults = UserDefaults::ephemeral();
    defaults->set("app.tarnwick.preferences.receiverColourProfiles.v1", DefaultsValue(bytesOf("[1,2")));
    EXPECT_EQ(loadColourProfileForReceiver({kUUID}, *defaults), std::nullopt);
    storeColourProfileForReceiver(Choice::sRGB(), {kUUID}, *defaults);
    EXPECT_EQ(storedDictionary(*defaults), nlohmann::json({{kUUID, "sRGB"}}));
}

// Loading also writes here. The entry under the older id prefix is found although its letters are
// small, then moved to the uuid key, so the old key is gone afterwards and the unrelated address
// entry is untouched.
TEST(ReceiverColourProfiles, UUIDKeyTakesOverTheReceiversOlderIdEntry) {
    auto defaults = UserDefaults::ephemeral();
    storeDictionary(*defaults, {{"id:0a1b2c3d-0000-4000-8000-00000000000a", "imac"}, {"ip:10.0.0.4", "sRGB"}});
    EXPECT_EQ(loadColourProfileForReceiver({kUUID}, *defaults), Choice::imac());
    EXPECT_EQ(storedDictionary(*defaults), nlohmann::json({{kUUID, "imac"}, {"ip:10.0.0.4", "sRGB"}}));
}

// A preference that was never set counts as on, so the menu is hidden only by an explicit false.
TEST(ReceiverColourProfiles, MenuSwitch) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_TRUE(colourProfileMenuEnabled(*defaults));
    defaults->set("app.tarnwick.preferences.colourProfileMenu", false);
    EXPECT_FALSE(colourProfileMenuEnabled(*defaults));
    defaults->set("app.tarnwick.preferences.colourProfileMenu", true);
    EXPECT_TRUE(colourProfileMenuEnabled(*defaults));
}

// The choice is saved through one atPath call and loaded through another. The test passes nothing
// between them but the path, which stands in for closing and reopening the program.
TEST(ReceiverColourProfiles, ChoiceSurvivesARestartOfTheSettingsStore) {
    testing::TempDir home;
    const auto oldHome = Environment::get("HOME");
    // HOME has to be changed before the preferences folder is asked for below, so that the path is
    // meant to fall inside the temporary directory and not among the user's own settings.
    Environment::set("HOME", home.path().string());
    const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
    storeColourProfileForReceiver(Choice::custom("/p/Wide.icc"), {kUUID}, *UserDefaults::atPath(file));
    EXPECT_EQ(loadColourProfileForReceiver({kUUID}, *UserDefaults::atPath(file)), Choice::custom("/p/Wide.icc"));
    if (oldHome) Environment::set("HOME", *oldHome);
}

}  // namespace
}  // namespace tarnwick
