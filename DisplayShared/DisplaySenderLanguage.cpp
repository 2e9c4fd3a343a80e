/*
 * Decides which of five languages the interface uses, from a stored choice or from the
 * environment, and writes a new choice back. current reads the stored text and the system list and
 * hands both to resolve, which does no reading of its own and so depends on its two arguments
 * alone. The matchers and the text getters draw on one constant table. Nothing is cached here, so
 * each call of current builds the system list afresh.
 */
#include "DisplayShared/DisplaySenderLanguage.hpp"

#include <algorithm>
#include <cctype>

#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {
struct LanguageRow {
    DisplaySenderLanguage language;
    std::string_view raw;
    std::string_view code;
};
// The rows must stand in the order of the enumerators, because rowOf uses the enumerator's number
// as the index: german is 2 and reads the third row.
constexpr std::array<LanguageRow, 5> kRows{{
    {DisplaySenderLanguage::italian, "italian", "it"},
    {DisplaySenderLanguage::english, "english", "en"},
    {DisplaySenderLanguage::german, "german", "de"},
    {DisplaySenderLanguage::french, "french", "fr"},
    {DisplaySenderLanguage::chinese, "chinese", "zh"},
}};
const LanguageRow& rowOf(DisplaySenderLanguage language) { return kRows[static_cast<size_t>(language)]; }
}  // namespace

const std::array<DisplaySenderLanguage, 5>& allDisplaySenderLanguages() {
    static const std::array<DisplaySenderLanguage, 5> all{DisplaySenderLanguage::italian, DisplaySenderLanguage::english,
                                                          DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                                                          DisplaySenderLanguage::chinese};
    return all;
}

std::string_view toString(DisplaySenderLanguage language) { return rowOf(language).raw; }
std::string_view languageCode(DisplaySenderLanguage language) { return rowOf(language).code; }

namespace DisplaySenderLanguages {

std::optional<DisplaySenderLanguage> fromRawValue(std::string_view text) {
    for (const auto& row : kRows)
        if (row.raw == text) return row.language;
    return std::nullopt;
}

std::optional<DisplaySenderLanguage> fromLocaleIdentifier(std::string_view identifier) {
    std::string lowered(identifier);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto cut = lowered.find_first_of("-_.");
    // Only the part before the first separator is compared, and as a whole: "de_AT.UTF-8" gives
    // "de", while "deu" stays "deu" and matches no row.
    const std::string prefix = cut == std::string::npos ? lowered : lowered.substr(0, cut);
    for (const auto& row : kRows)
        if (row.code == prefix) return row.language;
    return std::nullopt;
}

DisplaySenderLanguage resolve(const std::optional<std::string>& stored, const std::vector<std::string>& preferred) {
    if (stored)
        if (auto language = fromRawValue(*stored)) return *language;
    for (const auto& identifier : preferred)
        if (auto language = fromLocaleIdentifier(identifier)) return *language;
    return DisplaySenderLanguage::english;
}

std::vector<std::string> systemPreferredLanguages() {
    std::vector<std::string> out;
    auto add = [&](std::string_view identifier) {
        if (!identifier.empty() && identifier != "C" && identifier != "POSIX" && identifier.rfind("C.", 0) != 0)
            out.emplace_back(identifier);
    };
    if (auto list = Environment::get("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // Without a colon, substr takes the whole rest. The break must then come before
            // remove_prefix: npos + 1 wraps to 0, nothing would be removed and the loop would not
            // end.
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The first variable that is not empty ends the search even if add drops its value, so
    // LC_ALL=C keeps LANG=it_IT.UTF-8 out of the list.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = Environment::get(name); value && !value->empty()) {
            add(*value);
            break;
        }
    }
    return out;
}

DisplaySenderLanguage current(const UserDefaults& defaults) {
    return resolve(defaults.stringForKey(kLanguageDefaultsKey), systemPreferredLanguages());
}

DisplaySenderLanguage current() { return current(*UserDefaults::standard()); }

void store(UserDefaults& defaults, DisplaySenderLanguage language) {
    defaults.set(kLanguageDefaultsKey, std::string(toString(language)));
}

}  // namespace DisplaySenderLanguages

}  // namespace tarnwick
