/*
 * Removes identifying text from log output in two stages. redact first drops whole lines that
 * contain one of the listed words, then runs a fixed chain of patterns over the rest, each working
 * on the result of the one before. Paths go first, because redactPath judges a path as a whole and
 * must see it before names inside it are replaced. The machine's serials, names and folders arrive
 * as RedactionFacts, which the constructor turns into further patterns.
 */
#include "diagnostics/LogRedaction.hpp"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <sstream>

#include "diagnostics/RegexPattern.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/LogLine.hpp"
#include "platform/OutsideText.hpp"

namespace tarnwick {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// characters pass through as they are.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Entries must be in lower case, since they are looked up in a lowered line; one with a capital
// would never match.
constexpr std::array<std::string_view, 13> kDroppedWords{
    "clipboard", "password", "secret",   "token",     "authorization", "pairing", "private key",
    "privatekey", "private_key", "passkey", "keystroke", "keycode",    "key code"};

// A plain substring search, so a word also counts inside a longer one: a line with "Tokenizer" is
// dropped because of "token".
bool mentionsASecret(std::string_view line) {
    const std::string lower = asciiLower(line);
    for (auto word : kDroppedWords)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// "\Qa\E|\Qb\E" of the names worth matching, longest first so that a
// whole name wins over its parts.
std::string literalAlternatives(std::vector<std::string> names, size_t shortest) {
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::string out;
    for (const auto& name : names) {
        // \Q quotes up to the next \E, so a name that contains \E would end the quoting early and
        // have its remainder read as pattern; such names are left out. `shortest` counts bytes,
        // not characters.
        if (name.size() < shortest || name.find("\\E") != std::string::npos) continue;
        out += (out.empty() ? "" : "|") + std::string("\\Q") + name + "\\E";
    }
    return out;
}

// Each name as it was given, as the log writes it (line breaks and control
// characters escaped) and as the app keeps outside text (one line of plain
// text): a name with a line break in it is found in the log all the same.
std::vector<std::string> withLoggedForms(const std::vector<std::string>& names) {
    std::vector<std::string> out = names;
    for (const auto& name : names)
        for (std::string form : {oneLogLine(name), cleanOutsideText(name)})
            if (!form.empty() && std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
    return out;
}

// Returns null when no name qualifies, and redact then skips the step; an empty alternative would
// match between any two non-word characters. The checks on both sides keep a name such as "max"
// from matching inside "maximum".
std::unique_ptr<RegexPattern> wordsPattern(const std::vector<std::string>& names, size_t shortest) {
    const std::string alternatives = literalAlternatives(withLoggedForms(names), shortest);
    if (alternatives.empty()) return nullptr;
    return std::make_unique<RegexPattern>("(?<![\\w])(?:" + alternatives + ")(?![\\w])", true);
}

// An IPv6 candidate is an address only when the system's parser takes it (its zone aside).
bool isIPv6(std::string_view candidate) {
    // Anything from the percent sign on is cut off before parsing, as inet_pton takes no zone;
    // without a percent sign the whole text is used.
    const std::string address(candidate.substr(0, candidate.find('%')));
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// Folder names of the app under any home: the XDG defaults and the receiver's own.
constexpr std::array<std::string_view, 8> kKeptUnderHome{
    "[home]/.config/tarnwick",        "[home]/.local/state/tarnwick", "[home]/.local/share/tarnwick",
    "[home]/.cache/tarnwick",         "Library/Logs/Tarnwick",        "Library/Application Support/Tarnwick",
    "Library/Preferences/app.tarnwick", "Tarnwick.app"};

// Compares whole folder names: /opt/app covers /opt/app and /opt/app/x but not /opt/apple. An
// empty folder covers nothing, otherwise an unset entry would match each path.
bool startsWithFolder(std::string_view path, std::string_view folder) {
    if (folder.empty() || !path.starts_with(folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

// A missing or unreadable file gives an empty string, which the callers pass over.
std::string readFirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

void addUnique(std::vector<std::string>& list, std::string value) {
    if (value.empty()) return;
    for (const auto& v : list)
        if (v == value) return;
    list.push_back(std::move(value));
}

}  // namespace

// The compiled patterns, built once per LogRedaction. The three pointers depend on the facts and
// stay null when these offer nothing to match.
struct LogRedaction::Patterns {
    // The slash must not follow a word character, dot, dash, colon or slash, so "either/or" and
    // the slashes of a web link are not taken for paths. A space ends the match.
    RegexPattern path{R"((?<![\w.\-:/])(/(?:[A-Za-z0-9._~@+%\-]+/)*[A-Za-z0-9._~@+%\-]+))"};
    RegexPattern otherHome{R"(^/(?:Users|home)/[^/]+|^/root(?=/|$))"};
    // Groups 1 and 2 hold the word and its separator, which redact puts back; only the value after
    // them is replaced. The check for "[" keeps the pattern off the "[serial removed]" marker that
    // an earlier step may have inserted.
    RegexPattern serialWord{R"((?<!\[)\b(serial(?:\s+number)?|s/n)([\s:=#]+)([^\s,;]+))", true};
    RegexPattern hexRun{R"(\b(?:0[xX])?[0-9A-Fa-f]{32,}\b)"};
    // A loose match that also fits a time such as 09:30:12, so redact puts each hit to isIPv6
    // before replacing it.
    RegexPattern ipv6{R"((?<![\w:.%])[0-9A-Fa-f]*:[0-9A-Fa-f:.]*[0-9A-Fa-f:](?:%[\w.-]+)?(?![\w:]))"};
    // The back reference demands the same separator, colon or dash, between all six pairs.
    RegexPattern hardware{R"(\b[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(?:\1[0-9A-Fa-f]{2}){4}\b)"};
    // The groups are not checked for range, so a four-part version number is replaced as well.
    RegexPattern ipv4{R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"};
    RegexPattern localName{R"((?<![\w.-])[\w-]+(?:\.[\w-]+)*\.local\b)", true};
    std::unique_ptr<RegexPattern> serials;
    std::unique_ptr<RegexPattern> users;
    std::unique_ptr<RegexPattern> hosts;
};

LogRedaction::LogRedaction(RedactionFacts facts) : facts_(std::move(facts)), patterns_(std::make_unique<Patterns>()) {
    // Serials are matched even inside a longer word and need at least four bytes; user and host
    // names need only two but must stand as whole words.
    if (auto alternatives = literalAlternatives(facts_.serials, 4); !alternatives.empty())
        patterns_->serials = std::make_unique<RegexPattern>("(?:" + alternatives + ")", true);
    patterns_->users = wordsPattern(facts_.userNames, 2);
    patterns_->hosts = wordsPattern(facts_.hostNames, 2);
}

LogRedaction::~LogRedaction() = default;

// Returns the path with its home part shortened if it belongs to the app, and nothing otherwise.
// The kept folders are compared with the path as given, the markers with the shortened one.
std::optional<std::string> LogRedaction::redactPath(std::string_view path) const {
    bool kept = false;
    for (const auto& folder : facts_.keptFolders) kept = kept || startsWithFolder(path, folder);
    std::string result(path);
    bool homed = false;
    for (const auto& home : facts_.homeFolders) {
        // A home of just "/" would cover each absolute path, so one-character entries are passed
        // over.
        if (home.size() > 1 && startsWithFolder(path, home)) {
            result = "[home]" + std::string(path.substr(home.size()));
            homed = true;
            break;
        }
    }
    // Covers homes that are not among the facts, such as those of other accounts.
    if (!homed) result = patterns_->otherHome.replace(result, "[home]");
    for (auto marker : kKeptUnderHome) {
        // Markers that begin with [home] must stand at the front of the shortened path; the others
        // may stand anywhere in it.
        if (marker.starts_with("[home]") ? startsWithFolder(result, marker) : result.find(marker) != std::string::npos)
            kept = true;
    }
    if (kept) return result;
    return std::nullopt;
}

std::string LogRedaction::redact(std::string_view text) const {
    std::string kept;
    size_t start = 0;
    bool first = true;
    // Running up to and including the size picks up the empty piece after a final line break, so
    // "a\n" comes back with its break.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!mentionsASecret(line)) {
            // The break is written before each kept line except the first, so a dropped line takes
            // its own break with it and leaves no blank line.
            if (!first) kept += '\n';
            kept.append(line);
            first = false;
        }
        start = end + 1;
    }
    const auto& p = *patterns_;
    std::string out = p.path.replace(kept, [this](const RegexPattern::Groups& g) {
        return redactPath(g[0]).value_or("[path removed]");
    });
    if (p.serials) out = p.serials->replace(out, "[serial removed]");
    out = p.serialWord.replace(out, [](const RegexPattern::Groups& g) {
        return std::string(g[1]) + std::string(g[2]) + "[serial removed]";
    });
    out = p.hexRun.replace(out, "[serial removed]");
    out = p.ipv6.replace(out, [](const RegexPattern::Groups& g) {
        // Returning the match itself leaves text that is no address unchanged.
        return isIPv6(g[0]) ? std::string("[address removed]") : std::string(g[0]);
    });
    // A hardware address with colons also fits the IPv6 candidate, but the parser refuses its six
    // groups, so it arrives here intact.
    out = p.hardware.replace(out, "[address removed]");
    // Runs after the IPv6 step, so that an IPv6 address with a dotted tail is still whole when it
    // is parsed.
    out = p.ipv4.replace(out, "[address removed]");
    if (p.users) out = p.users->replace(out, "[user]");
    if (p.hosts) out = p.hosts->replace(out, "[host removed]");
    return p.localName.replace(out, "[host removed]");
}

// Gathers what it can: a source that is missing or unreadable adds nothing and raises no error.
// The firmware serials are commonly readable by root alone.
RedactionFacts RedactionFacts::ofThisMachine() {
    RedactionFacts facts;
    for (const char* file : {"/sys/class/dmi/id/product_serial", "/sys/class/dmi/id/board_serial",
                             "/sys/class/dmi/id/chassis_serial", "/sys/class/dmi/id/product_uuid", "/etc/machine-id",
                             "/var/lib/dbus/machine-id"}) {
        const std::string value = readFirstLine(file);
        // Firmware fills unset serials with words ("Default string"): only values with a digit count.
        if (value.find_first_of("0123456789") != std::string::npos) addUnique(facts.serials, value);
    }
    if (const passwd* pw = ::getpwuid(::getuid())) {
        if (pw->pw_name) addUnique(facts.userNames, pw->pw_name);
        if (pw->pw_gecos) {
            std::string real(pw->pw_gecos);
            // The full name is the part before the first comma. It is added whole and word by
            // word, so that a first or last name standing alone is found too.
            real = real.substr(0, real.find(','));
            addUnique(facts.userNames, real);
            std::istringstream words(real);
            for (std::string word; words >> word;) addUnique(facts.userNames, word);
        }
        if (pw->pw_dir) addUnique(facts.homeFolders, pw->pw_dir);
    }
    for (const char* variable : {"USER", "LOGNAME"}) addUnique(facts.userNames, Environment::value(variable));
    std::array<char, 256> host{};
    // The last byte of the zeroed buffer is held back, so the name is terminated even if it was
    // cut short.
    if (::gethostname(host.data(), host.size() - 1) == 0) {
        const std::string name(host.data());
        addUnique(facts.hostNames, name);
        // The part before the first dot is added too, since logs often show the short name.
        addUnique(facts.hostNames, name.substr(0, name.find('.')));
    }
    addUnique(facts.hostNames, readFirstLine("/etc/hostname"));
    std::ifstream info("/etc/machine-info");
    for (std::string line; std::getline(info, line);) {
        if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        std::string pretty = line.substr(16);
        if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'')) pretty = pretty.substr(1, pretty.size() - 2);
        addUnique(facts.hostNames, pretty);
    }
    addUnique(facts.homeFolders, HomePaths::home().string());
    for (const auto& folder : {HomePaths::logs(), HomePaths::applicationSupport(), HomePaths::preferences(),
                               HomePaths::cache()})
        addUnique(facts.keptFolders, folder.string());
    return facts;
}

}  // namespace tarnwick
