/*
 * Builds the text that names this computer in the host role. thisComputerName asks the system, and
 * thisMacHostLabel turns that result, or the lack of one, into a localized label.
 */
#include "ui/home/HomeLabels.hpp"

#include <unistd.h>

#include <array>

#include "DisplayShared/ShownText.hpp"

namespace tarnwick {
namespace {
std::string trimmed(std::string text) {
    const char* blank = " \t\r\n";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}
}  // namespace

std::optional<std::string> thisComputerName() {
    // The last byte is kept out of the call and stays zero, so a name cut off at 255 bytes still
    // ends properly.
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
    std::string text = trimmed(name.data());
    if (text.empty()) return std::nullopt;
    return text;
}

std::string thisMacHostLabel(const std::optional<std::string>& computerName, DisplaySenderLanguage language,
                             LocalizationStore& store) {
    // Trimmed again because the caller may pass a string that did not come from thisComputerName.
    std::string name = computerName ? trimmed(*computerName) : std::string();
    if (name.empty()) name = store.text("sender.home.this_computer_unnamed", language);
    return isolatedForShowing(name) + " \u00B7 " + store.text("common.role.host", language);
}

}  // namespace tarnwick
