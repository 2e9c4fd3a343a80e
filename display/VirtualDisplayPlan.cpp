/*
 * Turns a receiver's profile, identity text and environment overrides into the values a virtual
 * display is made with. The choices form a chain: the environment is read first, it helps settle
 * the deep-colour word, the word helps settle the transfer function and twin, and these become the
 * list of modes. Once the display lists its own modes, pickDisplayMode selects one. No state is
 * kept between calls, and malformed overrides are dropped rather than reported.
 */
#include "display/VirtualDisplayPlan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "platform/Environment.hpp"

namespace tarnwick {
namespace {

constexpr std::string_view stableServicePrefix = "service:Tarnwick ";

std::string trimmed(std::string_view text, std::string_view blanks) {
    auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    auto end = text.find_last_not_of(blanks);
    return std::string(text.substr(start, end - start + 1));
}

std::string lowercased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A decimal number that parses completely, C locale, no leading blank.
std::optional<double> parseWholeDouble(const std::string& text) {
    // Stream extraction would skip leading blanks by itself, so they are refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    std::istringstream in(text);
    // The classic locale keeps the point as decimal separator whatever the process locale is.
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail()) return std::nullopt;
    // Peeking past the number reaches the end only when nothing follows: "2.5" passes, "2.5x" and
    // "2.5 " do not.
    in.peek();
    if (!in.eof()) return std::nullopt;
    return value;
}

bool isDeepWord(const std::string& word) { return word == "off" || word == "sdr" || word == "hdr"; }

}  // namespace

// Multiplies by 33 and adds each byte, wrapping at 32 bits. "A" (65) gives 5381 * 33 + 65 =
// 177638. An identity with the service prefix is hashed without it and from another seed. Changing
// a seed or the prefix gives existing receivers new identity numbers.
uint32_t receiverIdentityHashValue(const std::string& identity) {
    std::string_view text = identity;
    uint32_t hash = 5381;
    if (text.starts_with(stableServicePrefix)) {
        text.remove_prefix(stableServicePrefix.size());
        hash = 0x26D284C4;
    }
    for (unsigned char byte : text) hash = hash * 33u + byte;
    return hash;
}

// Spreads hash bits over fixed bases. The product number stays odd, from 0x6001 to 0x60FF, so it
// never equals the default 0x5000; the serial number keeps bit 8 set and bit 0 clear. For "A" the
// hash is 0x2B5E6, giving product 0x60E7 and serial 0x2027B5E6. Only 14 hash bits survive, so two
// identities can share both numbers.
ReceiverIdentityNumbers receiverIdentityHash(const std::string& identity) {
    uint32_t hash = receiverIdentityHashValue(identity);
    return {0x6001u | (hash & 0xFEu), 0x20270100u | (hash & 0xFEFEu)};
}

ModeSize profileModeSize(const MonitorDisplayProfile& profile) {
    if (profile.panelWidth == 1920 && profile.panelHeight == 1080 && !profile.hiDPI) return {1920, 1080};
    // Negative sizes become 0 first, since the cast to unsigned would turn them into huge ones.
    return {static_cast<uint32_t>(std::max<int64_t>(0, profile.modeWidth)),
            static_cast<uint32_t>(std::max<int64_t>(0, profile.modeHeight))};
}

ModeSize checkedModeSize(const MonitorDisplayProfile& profile, std::optional<ModeSize> modeOverride,
                         std::string* fallbackLog) {
    // Without an override the profile's own mode stands: there is nothing to fall back from.
    if (!modeOverride) return profileModeSize(profile);
    ModeSize size = *modeOverride;
    // Doubled in 64 bits so that a large override cannot wrap and seem to fit. On a 5120 × 2880
    // panel, 2560 × 1440 just fits, while a width of 2561 needs 5122 and falls back.
    int64_t backingW = 2 * static_cast<int64_t>(size.width);
    int64_t backingH = 2 * static_cast<int64_t>(size.height);
    if (backingW > profile.panelWidth || backingH > profile.panelHeight) {
        if (fallbackLog)
            *fallbackLog = fmt::format(
                "Tarnwick: mode override {}x{} needs a {}x{} backing store, exceeds panel {}x{}; falling back to "
                "receiver profile",
                size.width, size.height, backingW, backingH, profile.panelWidth, profile.panelHeight);
        return profileModeSize(profile);
    }
    return size;
}

std::string displaySizeLabel(int64_t width, int64_t height) {
    if (width == 1920 && height == 1080) return "1080p";
    if (width == 2560 && height == 1440) return "1440p";
    if (width == 3200 && height == 1800) return "1800p";
    if ((width == 3840 && height == 2160) || (width == 4096 && height == 2304)) return "4K";
    if (width == 5120 && height == 2880) return "5K";
    return fmt::format("{} × {}", width, height);
}

// A missing or blank computer name becomes "iMac". The label describes pixels, not points: a HiDPI
// size of 2560 × 1440 is doubled to 5120 × 2880 and reads "5K".
std::string virtualDisplayName(const MonitorDisplayProfile& profile, ModeSize size) {
    std::string computer = profile.computerName ? trimmed(*profile.computerName, " \t\n\r\v\f") : std::string();
    if (computer.empty()) computer = "iMac";
    int64_t factor = profile.hiDPI ? 2 : 1;
    return computer + " · " + displaySizeLabel(size.width * factor, size.height * factor);
}

std::map<std::string, double> parseVirtualDisplayInfo(const std::string& value) {
    std::map<std::string, double> info;
    size_t start = 0;
    // The last piece sets start to one past the size, which is what ends the loop.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        std::string piece = value.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimmed(piece.substr(0, eq), " \t");
        std::string text = trimmed(piece.substr(eq + 1), " \t");
        if (key.empty()) continue;
        if (auto number = parseWholeDouble(text)) info[key] = *number;
    }
    return info;
}

// Lists the info keys in sorted order without their values, and "-" for an unset number, as in
// "tf=1 info=a,b deadline=- reference=false".
std::string VirtualDisplayEnvironment::experimentText() const {
    std::string keys;
    for (const auto& [key, value] : info) keys += (keys.empty() ? "" : ",") + key;
    std::string deadline = "-";
    if (refreshDeadline) deadline = fmt::format("{}", *refreshDeadline);
    return fmt::format("tf={} info={} deadline={} reference={}",
                       transferFunction ? std::to_string(*transferFunction) : std::string("-"), keys, deadline,
                       reference ? "true" : "false");
}

VirtualDisplayEnvironment readVirtualDisplayEnvironment() {
    VirtualDisplayEnvironment env;
    if (auto tf = Environment::get("TK_VD_TF")) {
        uint32_t value = 0;
        auto [end, ec] = std::from_chars(tf->data(), tf->data() + tf->size(), value);
        // The whole text must be digits that fit 32 bits; "16x", "-1" or an empty value leaves the
        // override unset.
        if (ec == std::errc() && end == tf->data() + tf->size() && !tf->empty()) env.transferFunction = value;
    }
    if (auto deadline = Environment::get("TK_VD_DEADLINE")) {
        auto value = parseWholeDouble(*deadline);
        // Zero is a valid deadline; a negative one is ignored.
        if (value && std::isfinite(*value) && *value >= 0) env.refreshDeadline = value;
    }
    env.reference = Environment::isOne("TK_VD_REFERENCE");
    if (auto info = Environment::get("TK_VD_INFO")) env.info = parseVirtualDisplayInfo(*info);
    env.pqOnly = Environment::isOne("TK_VD_PQ_ONLY");
    env.sdrTwin = Environment::value("TK_VD_SDR_TWIN") != "0";
    if (auto deep = Environment::get("TK_DEEP")) {
        auto word = lowercased(*deep);
        if (isDeepWord(word)) env.deep = word;
    }
    return env;
}

// A profile without tileDeep of at least 1 gives "off" whatever else is set. After that the
// environment wins over the argument, and the argument over the stored word. An argument that is
// present but unknown gives "sdr"; it does not fall through to the stored word.
std::string chooseDeepColour(const MonitorDisplayProfile& profile, const VirtualDisplayEnvironment& environment,
                             const std::optional<std::string>& deepColourArgument,
                             const std::optional<std::string>& storedDeepColour) {
    if (!profile.tileDeep || *profile.tileDeep < 1) return "off";
    if (environment.deep) return *environment.deep;
    const auto& source = deepColourArgument ? deepColourArgument : storedDeepColour;
    if (!source) return "sdr";
    auto word = lowercased(*source);
    return isDeepWord(word) ? word : "sdr";
}

// The order of the tests matters. An engaged PQ mode with pqOnly set always gets a function, 1
// unless overridden, and no twin. Otherwise an explicit override applies, also without a twin.
// Only the "sdr" word with no override can bring a twin; "off" and "hdr" leave the function unset.
TransferFunctionChoice chooseTransferFunction(bool pqModeEngaged, const std::string& deepColour,
                                              const VirtualDisplayEnvironment& environment) {
    if (pqModeEngaged && environment.pqOnly) return {environment.transferFunction.value_or(1), false};
    if (environment.transferFunction) return {environment.transferFunction, false};
    if (deepColour != "sdr") return {std::nullopt, false};
    return {1, environment.sdrTwin};
}

std::vector<VirtualDisplayModeSpec> virtualDisplayModes(ModeSize size, double refreshRate,
                                                        const TransferFunctionChoice& choice,
                                                        bool transferFunctionModesAvailable) {
    // The main mode comes first and the twin, with function 0, second. Where modes cannot carry a
    // function, both the function and the twin are dropped and one plain mode remains.
    if (choice.transferFunction && transferFunctionModesAvailable) {
        std::vector<VirtualDisplayModeSpec> modes{{size.width, size.height, refreshRate, choice.transferFunction}};
        if (choice.sdrTwin) modes.push_back({size.width, size.height, refreshRate, 0u});
        return modes;
    }
    return {{size.width, size.height, refreshRate, std::nullopt}};
}

std::optional<DisplayModeInfo> pickDisplayMode(const std::vector<DisplayModeInfo>& modes,
                                               const std::optional<DisplayModeInfo>& remembered, ModeSize size,
                                               double refreshRate) {
    // A remembered mode must match in all four sizes. The rate may differ by 0.5, so 59.94 finds
    // 60; failing that, the first mode of the same sizes is taken, before the requested size is
    // considered at all.
    if (remembered) {
        std::vector<DisplayModeInfo> same;
        for (const auto& m : modes)
            if (m.pointWidth == remembered->pointWidth && m.pointHeight == remembered->pointHeight &&
                m.pixelWidth == remembered->pixelWidth && m.pixelHeight == remembered->pixelHeight)
                same.push_back(m);
        for (const auto& m : same)
            if (std::abs(m.refreshRate - remembered->refreshRate) <= 0.5) return m;
        if (!same.empty()) return same.front();
    }
    std::vector<DisplayModeInfo> candidates;
    for (const auto& m : modes)
        if (m.pointWidth == size.width && m.pointHeight == size.height) candidates.push_back(m);
    std::vector<DisplayModeInfo> doubled;
    for (const auto& m : candidates)
        if (m.pixelWidth == 2 * static_cast<int64_t>(size.width) && m.pixelHeight == 2 * static_cast<int64_t>(size.height))
            doubled.push_back(m);
    // Doubled modes displace the others only when there are some, so a display without them still
    // gets a mode.
    if (!doubled.empty()) candidates = doubled;
    // Highest rate first, with ties left in the display's order. With 30, 59.94 and 120 on offer,
    // a request for 60 takes 59.94, while a request for 50 matches nothing and takes the highest,
    // 120.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.refreshRate > b.refreshRate; });
    for (const auto& m : candidates)
        if (std::abs(m.refreshRate - refreshRate) <= 0.5) return m;
    if (!candidates.empty()) return candidates.front();
    return std::nullopt;
}

}  // namespace tarnwick
