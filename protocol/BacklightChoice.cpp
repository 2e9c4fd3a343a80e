/*
 * Picks one backlight out of a folder of kernel interfaces. Each entry is read into a Backlight,
 * or dropped when its numbers are unusable; when the panel's output is known, entries tied to
 * another connector go too. The smallest of the rest by type, panel match and name wins. The files
 * are read anew at each call and nothing is kept in between.
 */
#include "protocol/BacklightChoice.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <tuple>
#include <vector>

#include "protocol/EnvironmentReaders.hpp"

namespace tarnwick {

namespace {

// A file that can't be opened or has no bytes gives nothing, while a blank first line gives an
// empty text. Only white space at the end is cut, so a leading space stays and makes
// parseDecimalInteger refuse the line.
std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

std::optional<int64_t> numberIn(const std::filesystem::path& file) {
    const auto line = firstLine(file);
    return line ? parseDecimalInteger(*line) : std::nullopt;
}

// The connector of the device the interface's "device" link leads to: a DRM
// connector's folder is named "card<N>-<connector>".
std::optional<std::string> connectorOf(const std::filesystem::path& device) {
    std::error_code error;
    const auto target = std::filesystem::canonical(device / "device", error);
    if (error) return std::nullopt;
    const std::string name = target.filename().string();
    if (name.rfind("card", 0) != 0) return std::nullopt;
    const auto dash = name.find('-');
    // "card0-eDP-1" has its first dash at 5 and gives "eDP-1", later dashes included. A dash at 4
    // means there is no card number, and a bare "card0" names no connector.
    if (dash == std::string::npos || dash == 4 || dash + 1 == name.size()) return std::nullopt;
    if (!std::all_of(name.begin() + 4, name.begin() + std::ptrdiff_t(dash), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return name.substr(dash + 1);
}

// The display server and the kernel spell one connector a little apart
// ("eDP-1" and "eDP1"); case and dashes aside they are the same.
std::string connectorKey(const std::string& name) {
    std::string key;
    for (unsigned char c : name)
        if (c != '-') key += char(std::tolower(c));
    return key;
}

// Lower is better; an unknown or empty type ranks last but can still be chosen.
int typeRank(const std::string& type) {
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

std::optional<Backlight> readBacklightAt(const std::filesystem::path& device) {
    const auto brightness = numberIn(device / "brightness");
    const auto maximum = numberIn(device / "max_brightness");
    // A brightness of 0 is a valid reading of a dark panel, but a maximum of 0 gives no scale to
    // measure it on.
    if (!brightness || !maximum || *maximum <= 0 || *brightness < 0) return std::nullopt;
    Backlight found;
    found.device = device;
    found.name = device.filename().string();
    found.type = firstLine(device / "type").value_or("");
    found.connector = connectorOf(device);
    found.brightness = *brightness;
    found.maximum = *maximum;
    return found;
}

}  // namespace

double Backlight::level() const {
    // 120 of 480 gives 0.25. The inner bound avoids a division by zero for a Backlight that was
    // filled in elsewhere, the outer one caps a brightness above the maximum.
    return std::min(1.0, static_cast<double>(brightness) / static_cast<double>(std::max<int64_t>(1, maximum)));
}

std::string Backlight::describe() const {
    std::string out = name + " (" + (type.empty() ? "no type" : type);
    if (connector) out += ", " + *connector;
    return out + ")";
}

std::optional<Backlight> chooseBacklight(const std::filesystem::path& root, const std::optional<std::string>& panelOutput) {
    std::error_code error;
    std::vector<Backlight> candidates;
    // With the error code, a missing folder yields an empty iteration instead of an exception, and
    // the function ends with nothing.
    for (const auto& entry : std::filesystem::directory_iterator(root, error))
        if (auto found = readBacklightAt(entry.path())) candidates.push_back(std::move(*found));
    const std::optional<std::string> panel = panelOutput ? std::optional(connectorKey(*panelOutput)) : std::nullopt;
    auto onPanel = [&](const Backlight& b) { return panel && b.connector && connectorKey(*b.connector) == *panel; };
    // An interface without a connector stays in, since nothing shows that it drives another
    // screen.
    if (panel)
        std::erase_if(candidates, [&](const Backlight& b) { return b.connector && !onPanel(b); });
    // Type outweighs the panel match: a "firmware" interface without a connector beats a "raw" one
    // tied to the panel. The name comes last so that the unspecified order of the folder's entries
    // can't change the choice.
    auto key = [&](const Backlight& b) { return std::make_tuple(typeRank(b.type), onPanel(b) ? 0 : 1, b.name); };
    const auto best = std::min_element(candidates.begin(), candidates.end(),
                                       [&](const Backlight& a, const Backlight& b) { return key(a) < key(b); });
    if (best == candidates.end()) return std::nullopt;
    return *best;
}

}  // namespace tarnwick
