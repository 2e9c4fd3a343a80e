/*
 * Converts colour-profile choices to text and back, builds the menu and keeps one choice per
 * receiver in the user defaults. The choices share a single dictionary entry, so storing reads it
 * whole, replaces one member and writes it back. Loading tries the receiver's keys in the order
 * given, while storing uses the first; the customise entry belongs to the menu and is refused by
 * the store.
 */
#include "ui/settings/ColourProfileChoices.hpp"
#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>

#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kCustomPrefix = "custom:";

std::string lowercased(std::string text) {
    // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The receivers' stored choices. An entry whose value is not a text is dropped
// on its own; the others stay, so that storing one receiver's choice never
// wipes the rest.
std::map<std::string, std::string> readReceiverChoices(const UserDefaults& defaults) {
    auto data = defaults.dataForKey(kReceiverColourProfilesKey);
    return data ? jsonTextMembers(*data) : std::map<std::string, std::string>();
}

}  // namespace

std::string storedForm(const ColourProfileChoice& choice) {
    switch (choice.kind) {
        case ColourProfileChoice::Kind::displayP3: return "displayP3";
        case ColourProfileChoice::Kind::sRGB: return "sRGB";
        case ColourProfileChoice::Kind::imac: return "imac";
        case ColourProfileChoice::Kind::custom: return std::string(kCustomPrefix) + choice.customFile.string();
        case ColourProfileChoice::Kind::customise: return "customise";
    }
    // Reached only with a kind outside the enumerators; leaving out a default case lets the
    // compiler warn when a new kind is added.
    return "customise";
}

std::optional<ColourProfileChoice> colourProfileChoiceFromStored(std::string_view text) {
    if (text.starts_with(kCustomPrefix)) {
        auto path = text.substr(kCustomPrefix.size());
        // A bare prefix names no file, so it counts as no choice and a load goes on to the next
        // key.
        if (path.empty()) return std::nullopt;
        return ColourProfileChoice::custom(std::filesystem::path(path));
    }
    // Matched with exact case, unlike the receiver's colour space names in
    // isPresetColourSpaceName.
    if (text == "displayP3") return ColourProfileChoice::displayP3();
    if (text == "sRGB") return ColourProfileChoice::sRGB();
    if (text == "imac") return ColourProfileChoice::imac();
    return std::nullopt;
}

bool isPresetColourSpaceName(const std::optional<std::string>& name) {
    if (!name) return false;
    const auto lower = lowercased(*name);
    return lower == "p3" || lower == "srgb";
}

ColourProfileChoice resolvedColourProfileChoice(const std::optional<ColourProfileChoice>& stored, bool imacAllowed) {
    if (!stored) return ColourProfileChoice::displayP3();
    // Only the result falls back; the stored choice stays and applies again once the receiver
    // allows it.
    if (stored->kind == ColourProfileChoice::Kind::imac && !imacAllowed) return ColourProfileChoice::displayP3();
    return *stored;
}

std::vector<ColourProfileChoice> colourProfileMenuChoices(bool includeIMac,
                                                          const std::optional<std::filesystem::path>& customFile,
                                                          const std::optional<ColourProfileChoice>& current) {
    std::vector<ColourProfileChoice> out{ColourProfileChoice::displayP3(), ColourProfileChoice::sRGB()};
    if (includeIMac) out.push_back(ColourProfileChoice::imac());
    if (customFile) out.push_back(ColourProfileChoice::custom(*customFile));
    // The current choice is added when the list lacks it, so the menu can show it. With no iMac
    // entry, custom file a.icc and current file b.icc, the order is Display P3, sRGB, a.icc,
    // b.icc, customise.
    if (current) {
        const bool hiddenIMac = current->kind == ColourProfileChoice::Kind::imac && !includeIMac;
        if (!hiddenIMac && std::find(out.begin(), out.end(), *current) == out.end()) out.push_back(*current);
    }
    out.push_back(ColourProfileChoice::customise());
    return out;
}

std::optional<ColourProfileChoice> loadColourProfileForReceiver(const std::vector<std::string>& receiverKeys,
                                                                UserDefaults& defaults) {
    // This runs before the read below, which would otherwise miss entries just taken over. The 5
    // is the length of "uuid:".
    for (const auto& key : receiverKeys)
        if (key.starts_with("uuid:")) migrateLegacyReceiverKeys("", key.substr(5), defaults);
    const auto choices = readReceiverChoices(defaults);
    // The order of receiverKeys decides, not that of the map. A text that does not parse is passed
    // over: "foo" under the first key and "sRGB" under the second give sRGB.
    for (const auto& key : receiverKeys) {
        auto it = choices.find(key);
        if (it == choices.end()) continue;
        if (auto choice = colourProfileChoiceFromStored(it->second)) return choice;
    }
    return std::nullopt;
}

void storeColourProfileForReceiver(const ColourProfileChoice& choice, const std::vector<std::string>& receiverKeys,
                                   UserDefaults& defaults) {
    // The check for no keys also guards the call to front below, which is undefined on an empty
    // vector.
    if (receiverKeys.empty() || choice.kind == ColourProfileChoice::Kind::customise) return;
    auto choices = readReceiverChoices(defaults);
    choices[receiverKeys.front()] = storedForm(choice);
    storeIdentityDictionary(defaults, kReceiverColourProfilesKey, choices);
}

bool colourProfileMenuEnabled(const UserDefaults& defaults) {
    // Absence is tested on its own because an unset switch means on.
    if (!defaults.contains(kColourProfileMenuKey)) return true;
    return defaults.boolForKey(kColourProfileMenuKey);
}

}  // namespace tarnwick
