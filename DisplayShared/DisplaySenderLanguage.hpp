#pragma once
// The interface language: five cases, stored by their raw texts under
// "app.tarnwick.preferences.language", matched against the system's preferred
// languages by their two-letter codes. English is the language of last resort.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class UserDefaults;

enum class DisplaySenderLanguage { italian, english, german, french, chinese };

inline constexpr std::string_view kLanguageDefaultsKey = "app.tarnwick.preferences.language";

const std::array<DisplaySenderLanguage, 5>& allDisplaySenderLanguages();
// The raw text ("italian", ...).
std::string_view toString(DisplaySenderLanguage language);
// The two-letter code ("it", "en", "de", "fr", "zh").
std::string_view languageCode(DisplaySenderLanguage language);

namespace DisplaySenderLanguages {
// Exact, case-sensitive match of a raw text.
std::optional<DisplaySenderLanguage> fromRawValue(std::string_view text);
// "zh-Hans-CN" → chinese, "EN_us" → english, "eng" and "pt-BR" → nothing.
std::optional<DisplaySenderLanguage> fromLocaleIdentifier(std::string_view identifier);
// A valid stored text wins; else the first supported preferred language; else english.
DisplaySenderLanguage resolve(const std::optional<std::string>& stored, const std::vector<std::string>& preferred);
// The system's preferred languages on Linux: LANGUAGE (colon separated), then
// the first of LC_ALL, LC_MESSAGES and LANG; "C" and "POSIX" are skipped.
std::vector<std::string> systemPreferredLanguages();
DisplaySenderLanguage current(const UserDefaults& defaults);
DisplaySenderLanguage current();
void store(UserDefaults& defaults, DisplaySenderLanguage language);
}  // namespace DisplaySenderLanguages

}  // namespace tarnwick
