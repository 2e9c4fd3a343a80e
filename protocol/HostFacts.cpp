/*
 * Finds the computer's name and model and boils the model down to a family word. Unreadable
 * sources end as empty text, which helloSenderName takes as the sign to try its next choice, from
 * the localized name over the computer name to the family word. That last step has an answer for
 * any input, so the result is never empty. The sources are read again at each call that needs
 * them.
 */
#include "protocol/HostFacts.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <sstream>


namespace tarnwick {

namespace {

std::string trimmed(std::string_view text) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A missing file and an empty one look the same to the callers.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    if (in) out << in.rdbuf();
    return out.str();
}

std::string unquoted(std::string value) {
    // Without the size test a lone quote would count as its own partner. One matching pair is
    // removed; escapes inside stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string thisMacComputerName(const HostFactSources& sources) {
    std::istringstream info(readAll(sources.machineInfo));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("PRETTY_HOSTNAME=", 0) == 0) {
            // The inner trim comes first because a trailing space or carriage return would hide
            // the closing quote; the outer one cleans what stood inside. 16 is the length of the
            // key with its equals sign, so PRETTY_HOSTNAME=" Den " gives "Den".
            auto name = trimmed(unquoted(trimmed(line.substr(16))));
            // A blank value doesn't end the search: a later line may still name the machine, and
            // after that the host name is asked.
            if (!name.empty()) return name;
        }
    }
    char host[256] = {};
    // The last byte is held back and stays zero, because a host name cut to fit may come without
    // its terminator.
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return trimmed(host);
}

std::string thisMacModelIdentifier(const HostFactSources& sources) { return trimmed(readAll(sources.productName)); }

std::string macFamilyName(const std::optional<std::string>& modelIdentifier) {
    const std::string m = modelIdentifier ? trimmed(*modelIdentifier) : std::string();
    auto startsWith = [&m](std::string_view p) { return m.rfind(p, 0) == 0; };
    if (m.empty() || m == "Mac") return "Mac";
    if (startsWith("MacBook")) return "MacBook";
    if (startsWith("iMac")) return "iMac";
    if (startsWith("Mac mini") || startsWith("Macmini")) return "Mac mini";
    if (startsWith("Mac Studio") || startsWith("MacStudio")) return "Mac Studio";
    if (startsWith("Mac Pro") || startsWith("MacPro")) return "Mac Pro";
    // Has to follow the family tests above, since this prefix matches their names as well.
    if (startsWith("Mac")) {
        // The newer "MacNN,N" identifiers name no family: the known ones by table,
        // the rest are laptops.
        auto any = [&](std::initializer_list<std::string_view> prefixes) {
            return std::any_of(prefixes.begin(), prefixes.end(), startsWith);
        };
        // These are prefix matches, so entries can overlap: a "Mac16,1" added to this list would
        // also catch "Mac16,10", which belongs to the next one.
        if (any({"Mac13,1", "Mac13,2", "Mac14,13", "Mac14,14"})) return "Mac Studio";
        if (any({"Mac14,3", "Mac14,12", "Mac16,10", "Mac16,15"})) return "Mac mini";
        if (any({"Mac15,4", "Mac15,5", "Mac16,2", "Mac16,3"})) return "iMac";
        if (startsWith("Mac14,8")) return "Mac Pro";
        return "MacBook";
    }
    // Reached by names that don't begin with any of these prefixes, such as the product name of an
    // ordinary PC.
    return "Mac";
}

std::string helloSenderName(const std::optional<std::string>& localizedName, const HostFactSources& sources) {
    // Taken as given, without trimming, unlike the names read from the machine.
    if (localizedName && !localizedName->empty()) return *localizedName;
    auto name = thisMacComputerName(sources);
    if (!name.empty()) return name;
    return macFamilyName(thisMacModelIdentifier(sources));
}

}  // namespace tarnwick
