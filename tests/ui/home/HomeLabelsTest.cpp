// This computer in the host role, with and without a name: a blank host name
// is called what the tables call this computer, in the person's language.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/home/HomeLabels.hpp"

using namespace tarnwick;

TEST(HomeLabels, ABlankHostNameIsThisComputerInTheTablesLanguage) {
    auto& store = LocalizationStore::shared();
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german, DisplaySenderLanguage::chinese}) {
        const std::string host = store.text("common.role.host", language);
        const std::string unnamed = store.text("sender.home.this_computer_unnamed", language);
        EXPECT_EQ(unnamed.find("[["), std::string::npos) << unnamed;
        for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>(" \t")})
            EXPECT_EQ(thisMacHostLabel(name, language), unnamed + " \u00B7 " + host);
        EXPECT_EQ(thisMacHostLabel(" studio ", language), "studio \u00B7 " + host);
    }
    EXPECT_EQ(thisMacHostLabel(std::nullopt, DisplaySenderLanguage::english).find("Mac"), std::string::npos);
}
