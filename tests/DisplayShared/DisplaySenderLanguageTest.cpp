#include <gtest/gtest.h>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;
using namespace tarnwick::DisplaySenderLanguages;
using L = DisplaySenderLanguage;

TEST(DisplaySenderLanguageTest, RawTextsAndCodes) {
    EXPECT_EQ(fromRawValue("german"), L::german);
    EXPECT_EQ(fromRawValue("German"), std::nullopt);
    EXPECT_EQ(toString(L::chinese), "chinese");
    EXPECT_EQ(languageCode(L::italian), "it");
    EXPECT_EQ(allDisplaySenderLanguages().front(), L::italian);
}

TEST(DisplaySenderLanguageTest, LocaleIdentifiers) {
    EXPECT_EQ(fromLocaleIdentifier("zh-Hans-CN"), L::chinese);
    EXPECT_EQ(fromLocaleIdentifier("EN_us"), L::english);
    EXPECT_EQ(fromLocaleIdentifier("de_DE.UTF-8"), L::german);
    EXPECT_EQ(fromLocaleIdentifier("eng"), std::nullopt);
    EXPECT_EQ(fromLocaleIdentifier("pt-BR"), std::nullopt);
}

TEST(DisplaySenderLanguageTest, Resolution) {
    EXPECT_EQ(resolve(std::string("german"), {"fr-FR"}), L::german);
    EXPECT_EQ(resolve(std::string("Deutsch"), {"fr-CA"}), L::french);
    EXPECT_EQ(resolve(std::nullopt, {"ja-JP", "zh-Hant-TW"}), L::chinese);
    EXPECT_EQ(resolve(std::nullopt, {"ja-JP"}), L::english);
    EXPECT_EQ(resolve(std::nullopt, {}), L::english);
    EXPECT_EQ(resolve(std::nullopt, {"pt-BR", "de-DE", "en"}), L::german);
}

TEST(DisplaySenderLanguageTest, CurrentReadsStoredValueAndTheLocaleEnvironment) {
    auto defaults = UserDefaults::ephemeral();
    Environment::set("LANGUAGE", "pt_BR:it_IT");
    Environment::unset("LC_ALL");
    Environment::set("LANG", "C.UTF-8");
    EXPECT_EQ(systemPreferredLanguages(), (std::vector<std::string>{"pt_BR", "it_IT"}));
    EXPECT_EQ(current(*defaults), L::italian);
    store(*defaults, L::french);
    EXPECT_EQ(defaults->stringForKey("app.tarnwick.preferences.language"), "french");
    EXPECT_EQ(current(*defaults), L::french);
    Environment::unset("LANGUAGE");
    Environment::unset("LANG");
}
