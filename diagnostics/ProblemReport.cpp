/*
 * Builds the JSON of a problem report, cleans log lines for it and chooses the address it goes to.
 * json and payload share reportObject, so both carry the same report fields. scrubReportLine runs
 * its replacements in a fixed order, because later patterns look for the placeholders that earlier
 * ones put in. reportTailLines supplies raw lines and does no scrubbing, so its caller has to pass
 * them on. The endpoint functions rest on schemeAndHost, which answers with empty parts for what
 * it cannot read.
 */
#include "diagnostics/ProblemReport.hpp"

#include <array>
#include <fstream>

#include <nlohmann/json.hpp>

#include "diagnostics/RegexPattern.hpp"

namespace tarnwick {

namespace {

using nlohmann::json;

template <class T>
void put(json& object, const char* key, const std::optional<T>& value) {
    // An unknown value leaves its key out altogether, so a reader can tell "not known" from false
    // or 0.
    if (value) object[key] = *value;
}

json imacObject(const ProblemReportIMac& m) {
    json o = json::object();
    put(o, "model", m.model), put(o, "os", m.os), put(o, "cpu", m.cpu);
    put(o, "coresPhysical", m.coresPhysical), put(o, "coresLogical", m.coresLogical);
    put(o, "aes", m.aes), put(o, "avx2", m.avx2), put(o, "memBytes", m.memBytes), put(o, "gpu", m.gpu);
    put(o, "gpuMemBytes", m.gpuMemBytes), put(o, "gpuUnified", m.gpuUnified), put(o, "hevcHW", m.hevcHW);
    put(o, "h264HW", m.h264HW), put(o, "panelWidth", m.panelWidth), put(o, "panelHeight", m.panelHeight);
    put(o, "panelRefresh", m.panelRefresh), put(o, "panelDepth", m.panelDepth), put(o, "panelP3", m.panelP3);
    put(o, "tileProtocol", m.tileProtocol), put(o, "tileDeep", m.tileDeep), put(o, "tileCopy", m.tileCopy);
    put(o, "cursorUDP", m.cursorUDP), put(o, "drawableRetention", m.drawableRetention);
    return o;
}

json reportObject(const ProblemReport& r) {
    json o = json::object();
    o["version"] = r.version;
    o["source"] = r.source;
    o["timestamp"] = r.timestamp;
    o["app"] = {{"name", r.appName}, {"version", r.appVersion}, {"build", r.appBuild}};
    if (r.mac) {
        const Bytes bytes = r.mac->toJson();
        o["mac"] = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    if (r.imac) o["imac"] = imacObject(*r.imac);
    if (r.settings) o["settings"] = *r.settings;
    if (r.logs) o["logs"] = *r.logs;
    return o;
}

// Only A to Z change; other bytes, UTF-8 ones included, stay as they are whatever the locale, and
// the length is kept.
std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string replaceLiteral(std::string text, const std::string& what, const std::string& with) {
    // An empty search text is found at every position, so it has to be turned away here.
    if (what.empty()) return text;
    // The search goes on behind the inserted text. Replacing "ab" by "[ab]" in "abab" gives
    // "[ab][ab]"; starting again at `at` would find the new "ab" for ever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

struct ScrubPatterns {
    // Dotted groups of digits, or two or more colon-ended groups of hex digits with an optional
    // "%" zone. They are matched by shape, without a check of the number ranges.
    RegexPattern addresses{
        R"(\b(?:\d{1,3}\.){3}\d{1,3}\b|\b(?:[0-9a-fA-F]{0,4}:){2,}[0-9a-fA-F]{0,4}(?:%[a-zA-Z0-9]+)?\b)"};
    RegexPattern userFolder{R"(/(Users|home)/[^/\s"'\\]+)"};
    // Group 1 is the lead-in, group 2 the published name up to a dot, slash or line end, and group
    // 3 the dotted rest; the replacement drops group 2 only.
    RegexPattern bonjour{R"((\[bonjour\] published (?:(?:Tarnwick|Tarnwick)\s+)?)([^.\r\n/]+)(\.[a-zA-Z0-9_.-]*|$))"};
    // Needs the address placeholder already in the text. The lookahead keeps a name from running
    // across ", " into the next peer, so "peer(s) Desk@[address removed]#if4, Hall@[address
    // removed]#if4" has both names replaced one by one.
    RegexPattern peers{R"(((?:peer\(s\)|,) )(?:(?!, )[^@\r\n])+?(@\[address removed\]#if\d+))"};
    RegexPattern interfaces{R"((@\[address removed\]#if\d+)( ?)\([^)\r\n]+\))"};
    RegexPattern userPaths{R"(/(?:Users|home)/\[user\]/[^\s"'\\]+)"};
};

const ScrubPatterns& scrubPatterns() {
    // Compiled at the first call and shared by all later ones; the language makes this
    // initialisation safe across threads.
    static const ScrubPatterns patterns;
    return patterns;
}

constexpr std::array<std::string_view, 6> kKeptUnderUser{
    "Library/Logs/Tarnwick", "Library/Application Support/Tarnwick", ".local/state/tarnwick", ".local/share/tarnwick",
    ".config/tarnwick",      ".cache/tarnwick"};

std::string scrubUserPaths(const std::string& text) {
    return scrubPatterns().userPaths.replace(text, [](const RegexPattern::Groups& g) {
        const std::string_view path = g[0];
        // "[user]/" has 7 characters, and the pattern guarantees it is there, so `rest` is where
        // the part below the home folder starts. "/home/[user]/.cache/tarnwick/x" leaves
        // ".cache/tarnwick/x", which starts with a kept entry and stays;
        // "/home/[user]/Documents/a.txt" becomes "[path]".
        const size_t rest = path.find("[user]/") + 7;
        for (auto kept : kKeptUnderUser)
            if (path.substr(rest).starts_with(kept)) return std::string(path);
        return std::string("[path]");
    });
}

// Compared with lower-cased text, so an entry with a capital letter would never match. A word
// counts inside a longer one too: "tokens" is caught by "token".
constexpr std::array<std::string_view, 9> kSensitive{"password", "secret",     "token",      "authorization", "clipboard",
                                                     "pairing_pin", "pairingpin", "private_key", "privatekey"};

// Splits a URL into its lower-cased scheme and host; empty parts when it has none.
std::pair<std::string, std::string> schemeAndHost(std::string_view url) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string scheme = lowerASCII(url.substr(0, colon));
    for (char c : scheme)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        // The brackets mark an IPv6 host, whose own colons must not be read as the start of a
        // port: "[::1]:8080" gives "::1". Without a closing bracket the host is empty.
        host = close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    for (char c : host)
        if (std::isspace(static_cast<unsigned char>(c))) return {};
    return {scheme, lowerASCII(host)};
}

}  // namespace

ProblemReportIMac ProblemReportIMac::fromProfile(const MonitorDisplayProfile& profile) {
    ProblemReportIMac m;
    // Without a capability these fields stay unset, and imacObject then leaves their keys out.
    if (const auto& c = profile.capability) {
        m.model = c->model, m.os = c->os, m.cpu = c->cpu, m.coresPhysical = c->coresPhysical;
        m.coresLogical = c->coresLogical, m.aes = c->aes, m.avx2 = c->avx2, m.memBytes = c->memBytes;
        m.gpu = c->gpu, m.gpuMemBytes = c->gpuMemBytes, m.gpuUnified = c->gpuUnified, m.hevcHW = c->hevcHW;
        m.h264HW = c->h264HW;
    }
    m.panelWidth = profile.panelWidth, m.panelHeight = profile.panelHeight, m.panelRefresh = profile.refreshRate;
    // Fixed values, not read from the profile.
    m.panelDepth = 10, m.panelP3 = true;
    m.tileProtocol = profile.tileProtocol, m.tileDeep = profile.tileDeep, m.tileCopy = profile.tileCopy;
    m.cursorUDP = profile.cursorUDP;
    return m;
}

std::string ProblemReport::json(bool pretty) const { return reportObject(*this).dump(pretty ? 2 : -1); }

std::string ProblemReport::payload() const {
    // The full type name is needed here, because inside the class `json` means the member
    // function.
    nlohmann::json body = nlohmann::json::object();
    // Written as true for every payload, so the person's consent has to be had before this is
    // called.
    body["consent"] = true;
    body["report"] = reportObject(*this);
    return body.dump();
}

std::optional<std::string> scrubReportLine(std::string_view line, const ReportScrubFacts& facts) {
    const auto& p = scrubPatterns();
    const size_t first = line.find_first_not_of(" \t\r\n");
    // A blank line gives none, as does one with a sensitive word; the caller has to drop both.
    if (first == std::string_view::npos) return std::nullopt;
    std::string text(line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1));
    // Comes first because the peer and interface patterns look for this very placeholder.
    text = p.addresses.replace(text, "[address removed]");
    text = p.userFolder.replace(text, [](const RegexPattern::Groups& g) { return "/" + std::string(g[1]) + "/[user]"; });
    if (!facts.userName.empty() && facts.userName != "[user]") text = replaceLiteral(text, facts.userName, "[user]");
    text = p.bonjour.replace(text, [](const RegexPattern::Groups& g) {
        return std::string(g[1]) + "[computer]" + std::string(g.size() > 3 ? g[3] : std::string_view());
    });
    text = p.peers.replace(text, [](const RegexPattern::Groups& g) {
        return std::string(g[1]) + "[computer]" + std::string(g[2]);
    });
    text = p.interfaces.replace(text, [](const RegexPattern::Groups& g) {
        return std::string(g[1]) + std::string(g[2]) + "([computer])";
    });
    // A name equal to a placeholder is skipped, so the marks set above are not rewritten.
    if (!facts.computerName.empty() && facts.computerName != "[computer]" && facts.computerName != "[user]")
        text = replaceLiteral(text, facts.computerName, "[computer]");
    // Has to follow the user folder step, as its pattern looks for "/[user]/".
    text = scrubUserPaths(text);
    // The test sees the scrubbed text, so a word that stood only in a path now reading "[path]"
    // does not cost the whole line.
    const std::string lower = lowerASCII(text);
    for (auto word : kSensitive)
        if (lower.find(word) != std::string::npos) return std::nullopt;
    return text;
}

std::vector<std::string> reportTailLines(const std::filesystem::path& file, int maxLines, int maxBytes) {
    if (maxLines < 1 || maxBytes < 1) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto size = static_cast<int64_t>(in.tellg());
    if (!in || size < 0) return {};
    // The block stays at 65536 bytes at most, whatever the caller asks for. A file of 100000 bytes
    // is then read from offset 34464.
    const int64_t n = std::min<int64_t>(maxBytes, 65536);
    const int64_t start = size > n ? size - n : 0;
    in.seekg(start);
    std::string block(static_cast<size_t>(size - start), '\0');
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (!in) return {};
    // A block that starts inside the file probably starts inside a line, so everything up to the
    // first newline goes. With no newline at all there is no whole line to give.
    if (n < size) {
        const size_t newline = block.find('\n');
        if (newline == std::string::npos) return {};
        block.erase(0, newline + 1);
    }
    std::vector<std::string> lines;
    size_t at = 0;
    while (true) {
        const size_t end = block.find('\n', at);
        // A newline at the end of the file yields an empty last entry, which counts towards
        // maxLines: "a\nb\n" with maxLines 2 gives "b" and "".
        lines.push_back(block.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (lines.size() > static_cast<size_t>(maxLines)) lines.erase(lines.begin(), lines.end() - maxLines);
    return lines;
}

std::string endpointHost(std::string_view url) { return schemeAndHost(url).second; }

// The first acceptable address wins: environment, then user default, then built-in. A refused
// value falls through to the next and is not an error; an empty result means none was acceptable.
std::string reportEndpoint(const std::optional<std::string>& environment, const std::optional<std::string>& userDefault,
                           const std::string& builtIn) {
    if (environment) {
        const auto [scheme, host] = schemeAndHost(*environment);
        if (!host.empty() && (scheme == "https" || (scheme == "http" && host == "localhost"))) return *environment;
    }
    if (userDefault) {
        const auto [scheme, host] = schemeAndHost(*userDefault);
        if (!host.empty() && scheme == "https") return *userDefault;
    }
    const auto [scheme, host] = schemeAndHost(builtIn);
    return !host.empty() && scheme == "https" ? builtIn : std::string();
}

}  // namespace tarnwick
