#pragma once
// The words the home tests compare with: the English ones, the language the
// tests' windows speak.

#include <QString>

#include <string>
#include <string_view>

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick::testing {

inline constexpr DisplaySenderLanguage en = DisplaySenderLanguage::english;

inline std::string homeText(std::string_view key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, en, args);
}

inline QString homeQText(std::string_view key) { return QString::fromStdString(homeText(key)); }

}  // namespace tarnwick::testing
