/*
 * Reads the switch file afresh on each call and compares its cleaned-up text with the four words
 * that mean off.
 */
#include "session/InputOffMainSwitch.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/HomePaths.hpp"

namespace tarnwick {

bool isInputOffMainEnabled(const std::filesystem::path& file) {
    std::error_code ec;
    // The error code form keeps a failed lookup from throwing; a folder of that name also reads as
    // off.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    // The backward search stops at first, so a file of blanks gives an empty word, which counts as
    // on. " Off\n" becomes "off" and gives false.
    const auto last = std::find_if_not(text.rbegin(), std::string::reverse_iterator(first), isSpace).base();
    std::string word(first, last);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    return word != "0" && word != "false" && word != "no" && word != "off";
}

bool isInputOffMainEnabled() { return isInputOffMainEnabled(HomePaths::applicationSupport() / "input-off-main"); }

}  // namespace tarnwick
