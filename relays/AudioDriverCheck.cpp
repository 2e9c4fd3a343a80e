#include "relays/AudioDriverCheck.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/Environment.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kVersionKey = "CFBundleVersion";
constexpr std::string_view kFeedKey = "SUFeedURL";

std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A usable version text: not empty once trimmed and no unexpanded build setting.
std::optional<std::string> usable(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string text = trimmed(*value);
    if (text.empty() || text.starts_with("$(")) return std::nullopt;
    return text;
}

std::string unescaped(std::string_view text) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : entities)
            if (text.substr(i).starts_with(entity)) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        if (!replaced) out += text[i++];
    }
    return out;
}

// A small reader of the XML property-list form: the top-level dictionary's
// key and the element that follows it.
class PlistReader {
public:
    explicit PlistReader(std::string_view text) : text_(text) {}

    // The value element after `key` in the top-level dictionary: its tag and text.
    std::optional<std::pair<std::string, std::string>> valueOf(std::string_view key) {
        if (!skipTo("<plist") || !skipPast(">") || !openTag("dict")) return std::nullopt;
        int depth = 0;
        while (true) {
            const auto tag = nextTag();
            if (!tag) return std::nullopt;
            if (*tag == "/dict" && depth == 0) return std::nullopt;
            if (*tag == "dict" || *tag == "array") ++depth;
            if (*tag == "/dict" || *tag == "/array") --depth;
            if (*tag != "key" || depth != 0) continue;
            const auto name = textUntil("</key>");
            if (!name) return std::nullopt;
            const auto valueTag = nextTag();
            if (!valueTag) return std::nullopt;
            if (unescaped(*name) != key) {
                if (*valueTag == "dict" || *valueTag == "array") ++depth;
                continue;
            }
            if (valueTag->ends_with("/")) return std::pair{valueTag->substr(0, valueTag->size() - 1), std::string()};
            const auto value = textUntil("</" + *valueTag + ">");
            if (!value) return std::nullopt;
            return std::pair{*valueTag, unescaped(*value)};
        }
    }

private:
    bool skipTo(std::string_view marker) {
        const size_t at = text_.find(marker, at_);
        if (at == std::string_view::npos) return false;
        at_ = at;
        return true;
    }
    bool skipPast(std::string_view marker) {
        if (!skipTo(marker)) return false;
        at_ += marker.size();
        return true;
    }
    bool openTag(std::string_view name) {
        const auto tag = nextTag();
        return tag && *tag == name;
    }
    // The next element tag's name ("key", "/dict", "true/"); comments are skipped.
    std::optional<std::string> nextTag() {
        while (skipTo("<")) {
            if (text_.substr(at_).starts_with("<!--")) {
                if (!skipPast("-->")) return std::nullopt;
                continue;
            }
            const size_t end = text_.find('>', at_);
            if (end == std::string_view::npos) return std::nullopt;
            std::string tag(text_.substr(at_ + 1, end - at_ - 1));
            at_ = end + 1;
            if (auto space = tag.find_first_of(" \t\r\n"); space != std::string::npos)
                tag = tag.substr(0, space) + (tag.ends_with("/") ? "/" : "");
            return tag;
        }
        return std::nullopt;
    }
    std::optional<std::string> textUntil(const std::string& closing) {
        const size_t end = text_.find(closing, at_);
        if (end == std::string_view::npos) return std::nullopt;
        std::string text(text_.substr(at_, end - at_));
        at_ = end + closing.size();
        return text;
    }

    std::string_view text_;
    size_t at_ = 0;
};

std::optional<int64_t> component(std::string_view piece) {
    std::string text = trimmed(piece);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (text.front() == '-' && value != 0) return std::nullopt;  // negative
    return value;
}

struct HttpsAddress {
    std::string origin;  // "https://host"
    std::string path;    // from the first "/" on, without query or fragment
};

std::optional<HttpsAddress> httpsAddress(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (text.size() < scheme.size()) return std::nullopt;
    std::string lower(text.substr(0, scheme.size()));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != scheme) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (host.empty() || host.find_first_of(" \t\r\n@\\") != std::string_view::npos) return std::nullopt;
    return HttpsAddress{"https://" + std::string(host), slash == std::string_view::npos ? "/" : std::string(rest.substr(slash))};
}

std::string packageName(std::string_view version) {
    std::string v = trimmed(version);
    return "Tarnwick-" + (v.empty() ? std::string("1.0") : v) + ".pkg";
}

}  // namespace

std::string toString(AudioDriverInstallState state) {
    switch (state) {
        case AudioDriverInstallState::missing: return "missing";
        case AudioDriverInstallState::older: return "older";
        case AudioDriverInstallState::current: return "current";
        case AudioDriverInstallState::newer: return "newer";
        case AudioDriverInstallState::unreadable: return "unreadable";
    }
    return "unreadable";
}

std::filesystem::path audioDriverInfoFile(const std::filesystem::path& driverFolder) {
    return driverFolder / "TarnwickAudio.driver" / "Contents" / "Info.plist";
}

std::optional<std::string> expectedAudioDriverVersion(const BundleInfo& bundle) {
    for (std::string_view key : {"TK_AUDIO_DRIVER_VERSION", "AudioDriverVersion"})
        if (auto value = usable(bundle ? bundle(key) : std::nullopt)) return value;
    return usable(Environment::get("TK_AUDIO_DRIVER_VERSION"));
}

std::optional<std::string> installedAudioDriverVersion(ByteView file) {
    const std::string text(file.begin(), file.end());
    const auto value = PlistReader(text).valueOf(kVersionKey);
    if (!value) return std::nullopt;
    const auto& [tag, content] = *value;
    if (tag == "string") {
        std::string version = trimmed(content);
        return version.empty() ? std::nullopt : std::optional(version);
    }
    if (tag == "integer" || tag == "real") {
        std::string number = trimmed(content);
        return number.empty() ? std::nullopt : std::optional(number);
    }
    return std::nullopt;
}

std::optional<std::vector<int64_t>> parseVersionComponents(std::string_view text) {
    text = text.substr(0, text.find('-'));
    std::vector<int64_t> components;
    while (true) {
        const size_t dot = text.find('.');
        const auto value = component(text.substr(0, dot));
        if (!value) return std::nullopt;
        components.push_back(*value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return components;
}

AudioDriverInstallState compareAudioDriverVersions(std::string_view installed, std::optional<std::string> expected) {
    const auto wanted = usable(expected);
    if (!wanted) return AudioDriverInstallState::current;
    const auto have = usable(std::string(installed));
    if (!have) return AudioDriverInstallState::missing;
    const auto a = parseVersionComponents(*have);
    const auto b = parseVersionComponents(*wanted);
    if (!a || !b) return AudioDriverInstallState::unreadable;
    for (size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const int64_t x = i < a->size() ? (*a)[i] : 0;
        const int64_t y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x < y ? AudioDriverInstallState::older : AudioDriverInstallState::newer;
    }
    return AudioDriverInstallState::current;
}

AudioDriverInstallState audioDriverInstallState(const std::filesystem::path& infoFile, std::optional<std::string> expected) {
    const auto wanted = usable(expected);
    if (!wanted) return AudioDriverInstallState::current;
    std::error_code error;
    if (!std::filesystem::exists(infoFile, error)) return AudioDriverInstallState::missing;
    std::ifstream in(infoFile, std::ios::binary);
    if (!in) return AudioDriverInstallState::unreadable;
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto installed = installedAudioDriverVersion(bytes);
    if (!installed) return AudioDriverInstallState::unreadable;
    return compareAudioDriverVersions(*installed, wanted);
}

std::string installerURL(std::string_view feed, std::string_view version) {
    const auto address = httpsAddress(trimmed(feed));
    if (!address) return kBuiltInInstallerFolder + packageName(version);
    const std::string folder = address->path.substr(0, address->path.rfind('/') + 1);
    return address->origin + folder + packageName(version);
}

std::string audioDriverInstallerURL(const BundleInfo& bundle) {
    std::string version = trimmed(bundle ? bundle("CFBundleShortVersionString").value_or("") : "");
    if (version.empty()) version = "1.0";
    std::optional<std::string> feed = Environment::get("APPCAST_URL_SENDER");
    if (!feed || feed->empty()) feed = bundle ? bundle(kFeedKey) : std::nullopt;
    return installerURL(feed.value_or(""), version);
}

}  // namespace tarnwick
