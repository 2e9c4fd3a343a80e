// Reading automation commands: URLs, launch arguments, flags, session
// numbers, the value words of the connect action, window routes, the trust
// store; and the suspension of automatic reconnection.
#include <cctype>
#include <charconv>

#include "discovery/DiscoveredReceiver.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/AutomationTaskSlot.hpp"
#include "service/DisplaySenderAutomation.hpp"

namespace tarnwick {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

bool hasPrefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<CommandURL> DisplaySenderAutomation::parseURL(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    CommandURL out;
    out.scheme = lowerCased(url.substr(0, colon));
    std::string_view rest = std::string_view(url).substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    if (hasPrefix(rest, "//")) {
        std::string_view authority = rest.substr(2, rest.find('/', 2) == std::string_view::npos ? std::string_view::npos
                                                                                              : rest.find('/', 2) - 2);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        if (auto port = authority.find(':'); port != std::string_view::npos) authority = authority.substr(0, port);
        auto host = percentDecoded(authority);
        if (!host) return std::nullopt;
        out.host = lowerCased(*host);
    }
    size_t start = 0;
    while (!query.empty() && start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string_view item = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (auto eq = item.find('='); eq != std::string_view::npos) {
            auto key = percentDecoded(item.substr(0, eq));
            auto value = percentDecoded(item.substr(eq + 1));
            if (!key || !value) return std::nullopt;
            out.parameters[lowerCased(*key)] = *value;  // a later item wins
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

std::optional<AutomationWindowRoute> DisplaySenderAutomation::openWindowRoute(const std::string& url) {
    auto parsed = parseURL(url);
    if (!parsed || parsed->scheme != "tarnwick" || parsed->host.empty()) return std::nullopt;
    using Kind = AutomationWindowRoute::Kind;
    const auto& host = parsed->host;
    const auto& p = parsed->parameters;
    AutomationWindowRoute route;
    if (host == "main") route.kind = Kind::main;
    else if (host == "panel") route.kind = Kind::panel;
    else if (host == "about") route.kind = Kind::about;
    else if (host == "settings") {
        route.kind = Kind::settings;
        auto tab = p.find("tab");
        route.tab = tab != p.end() && lowerCased(tab->second) == "advanced" ? SettingsTab::advanced : SettingsTab::general;
    } else if (host == "setup") {
        route.kind = Kind::setup;
        if (auto step = p.find("step"); step != p.end()) {
            std::string_view text = step->second;
            if (!text.empty() && text.front() == '+') text.remove_prefix(1);
            int64_t value = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (!text.empty() && error == std::errc() && end == text.data() + text.size()) route.step = value;
        }
        auto close = p.find("close");
        route.close = close != p.end() && close->second == "1";
    } else {
        return std::nullopt;
    }
    return route;
}

std::pair<std::optional<std::string>, CommandParameters> DisplaySenderAutomation::parseLaunchArguments(
    const std::vector<std::string>& arguments) {
    std::optional<std::string> action;
    CommandParameters parameters;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const auto& a = arguments[i];
        if (a == "--connect") action = "connect";
        else if (a == "--disconnect") action = "disconnect";
        else if (hasPrefix(a, "--")) {
            std::string value;
            if (i + 1 < arguments.size() && !hasPrefix(arguments[i + 1], "--")) value = arguments[++i];
            parameters[lowerCased(a.substr(2))] = value;
        }
    }
    return {action, parameters};
}

bool DisplaySenderAutomation::flagValue(const std::optional<std::string>& value) {
    if (!value) return false;
    const auto v = lowerCased(trimmedText(*value));
    return v != "0" && v != "false" && v != "no" && v != "off";
}

std::set<std::string> DisplaySenderAutomation::trustedReceivers(const UserDefaults& defaults) {
    std::set<std::string> out;
    const std::string prefix = kTrustPrefix;
    for (const auto& key : defaults.keys())
        if (hasPrefix(key, prefix) && defaults.storedBool(key) == std::optional<bool>(true))
            out.insert(key.substr(prefix.size()));
    return out;
}

bool DisplaySenderAutomation::isIPv4Address(const std::string& text) {
    size_t pieces = 0, start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view piece = std::string_view(text).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (piece.empty() || piece.size() > 3) return false;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        ++pieces;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return pieces == 4;
}

TransportKind DisplaySenderAutomation::transportKind(const std::string& value) {
    return namedTransportKind(value).value_or(TransportKind::thunderboltBridge);
}

std::optional<TransportKind> DisplaySenderAutomation::namedTransportKind(const std::string& value) {
    const auto v = lowerCased(value);
    if (v == "net" || v == "network" || v == "networklink" || v == "link") return TransportKind::networkLink;
    if (v == "usb" || v == "usbcable" || v == "usb-cable") return TransportKind::usbCable;
    if (v == "thunderbolt" || v == "thunderboltbridge" || v == "thunderbolt-bridge" || v == "tb" || v == "bridge")
        return TransportKind::thunderboltBridge;
    return std::nullopt;
}

std::optional<DisplayCaptureSource> DisplaySenderAutomation::captureSource(const std::string& value) {
    const auto v = lowerCased(value);
    if (v == "extended" || v == "extend" || v == "extendeddesktop" || v == "ext") return DisplayCaptureSource::extendedDesktop;
    if (v == "mirror" || v == "mirrored" || v == "desktopmirror") return DisplayCaptureSource::desktopMirror;
    return std::nullopt;
}

std::optional<DisplayCapturePreset> DisplaySenderAutomation::capturePreset(const std::string& value) {
    if (auto exact = displayCapturePresetFromString(value)) return exact;
    const auto v = lowerCased(value);
    for (auto preset : allDisplayCapturePresets())
        if (lowerCased(toString(preset)) == v) return preset;
    static const std::vector<std::pair<DisplayCapturePreset, std::vector<std::string>>> words = {
        {DisplayCapturePreset::standard1440p, {"1440p", "1440", "standard"}},
        {DisplayCapturePreset::smooth1440p60, {"1440p60", "smooth", "smooth1440"}},
        {DisplayCapturePreset::smooth1800p60, {"1800p", "1800p60", "smooth1800"}},
        {DisplayCapturePreset::crisp2160p60, {"2160p", "2160p60", "4k", "crisp"}},
        {DisplayCapturePreset::retina4k60, {"retina4k", "4096x2304", "imac4k"}},
        {DisplayCapturePreset::native5k, {"5k", "native", "5120x2880"}},
        {DisplayCapturePreset::native5k60Experimental, {"5k60", "native5k60"}},
    };
    for (const auto& [preset, list] : words)
        for (const auto& w : list)
            if (w == v) return preset;
    return std::nullopt;
}

bool DisplaySenderAutomation::receiverMatches(const std::string& text, const DiscoveredReceiver& r) {
    if (text.empty()) return false;
    const auto wanted = lowerCased(text);
    std::vector<std::string> values = {r.id(),    r.receiverName, r.preferredIP, r.thunderboltIP,
                                       r.usbIP,   r.ethernetIP,   r.wifiIP,      r.networkIP};
    values.insert(values.end(), r.resolvedIPv4Addresses.begin(), r.resolvedIPv4Addresses.end());
    if (r.computerName) values.push_back(*r.computerName);
    if (auto shortName = r.shortHostName()) values.push_back(*shortName);
    for (const auto& v : values)
        if (!v.empty() && lowerCased(v) == wanted) return true;
    return false;
}

void suspendAutoReconnect(AutomationTaskSlot& slot, const std::string& reason, const std::filesystem::path& marker) {
    slot.cancelAndClear();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(marker, ec))) return;
    if (std::filesystem::remove(marker, ec) && !ec) {
        automationLog().info("[automation] automatic reconnect suspended: {}", reason);
    } else {
        automationLog().error("[automation] automatic reconnect could not be suspended ({}): {}", reason,
                              ec ? ec.message() : std::string("not removed"));
    }
}

}  // namespace tarnwick
