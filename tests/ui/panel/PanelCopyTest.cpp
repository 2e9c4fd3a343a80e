// The panel's text table in every language, and every key the panel, the
// status helpers and the cable guide look up present in all five tables.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "tests/support/BuildTree.hpp"
#include "ui/panel/CableGuide.hpp"
#include "ui/panel/PanelCopy.hpp"

namespace tarnwick {
namespace {

constexpr DisplaySenderLanguage kLanguages[] = {DisplaySenderLanguage::italian, DisplaySenderLanguage::english,
                                                DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                                                DisplaySenderLanguage::chinese};

TEST(PanelCopy, EveryFieldIsTheStoresTextOfItsKey) {
    auto& store = LocalizationStore::shared();
    for (auto language : kLanguages) {
        const PanelCopy copy(language);
        for (const auto& field : PanelCopy::fields()) {
            const std::string want = field.withDevice ? store.text(field.key, language, {{"device", "iMac"}})
                                                      : store.text(field.key, language);
            EXPECT_EQ(copy.*field.member, want) << field.key << " in " << toString(language);
        }
        EXPECT_EQ(copy.nightShift, copy.shortNightShift);
        EXPECT_NE(copy.noIMac.find("iMac"), std::string::npos) << toString(language);
        EXPECT_NE(copy.shortSound.find("iMac"), std::string::npos) << toString(language);
        EXPECT_EQ(copy.noIMac.find("%{device}"), std::string::npos) << toString(language);
        EXPECT_NE(copy.liveLine.find("%{summary}"), std::string::npos) << toString(language);
        EXPECT_NE(copy.details.find("%{details}"), std::string::npos) << toString(language);
    }
    EXPECT_NE(PanelCopy(DisplaySenderLanguage::english), PanelCopy(DisplaySenderLanguage::german));
}

TEST(PanelCopy, FieldsAreDistinctMembers) {
    PanelCopy copy(DisplaySenderLanguage::english);
    std::set<const std::string*> members;
    for (const auto& field : PanelCopy::fields()) EXPECT_TRUE(members.insert(&(copy.*field.member)).second) << field.key;
    EXPECT_EQ(members.size() * sizeof(std::string), sizeof(PanelCopy)) << "every text of the table has its key";
}

std::vector<std::string> namedKeys() {
    std::vector<std::string> keys;
    for (const auto& field : PanelCopy::fields()) keys.emplace_back(field.key);
    for (int raw = 0; raw <= static_cast<int>(CableGuide::Issue::localNetworkDenied); ++raw) {
        const auto issue = static_cast<CableGuide::Issue>(raw);
        if (issue != CableGuide::Issue::vpnBlocked) keys.push_back("sender.cable." + std::string(CableGuide::toString(issue)));
    }
    for (const char* key : {"sender.cable.bridgeInactiveRepairing", "sender.cable.bridgeInactiveReconnect",
                            "sender.cable.action.setupCheck", "sender.cable.action.networkSettings",
                            "sender.cable.action.retry", "sender.cable.action.privacySettings",
                            "sender.cable.action.openVPN", "sender.panel.imac_locked", "sender.panel.imac_muted",
                            "sender.session_title", "sender.virtual_display_not_created", "sender.status.connecting",
                            "common.app_name"})
        keys.emplace_back(key);
    return keys;
}

TEST(PanelCopy, EveryNamedKeyIsInAllFiveTables) {
    for (const char* file : {"en", "it", "de", "fr", "zh"}) {
        std::ifstream in(testing::inSource("resources") / (std::string(file) + ".json"));
        ASSERT_TRUE(in) << file;
        const auto table = nlohmann::json::parse(in);
        for (const auto& key : namedKeys()) {
            ASSERT_TRUE(table.contains(key)) << key << " missing from " << file << ".json";
            EXPECT_FALSE(table[key].get<std::string>().empty()) << key << " in " << file << ".json";
        }
    }
}

TEST(PanelCopy, EnglishWhereTheCodeHoldsIt) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    EXPECT_EQ(copy.watchOnIMac, "Watch on the iMac");
    EXPECT_EQ(copy.emptyTitle, "Plug in your iMac");
    EXPECT_EQ(copy.liveLine, "Live \u00B7 %{summary}");
    EXPECT_EQ(copy.imacOnlyHint, "Or press %{keys}.");
    EXPECT_EQ(copy.openPrivacySecurity, "Open Privacy & Security");
}

}  // namespace
}  // namespace tarnwick
