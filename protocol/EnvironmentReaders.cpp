/*
 * Reads tuning values from the environment, the user defaults and a switch file, plus the panel's
 * brightness, and answers unusable input with a default or no value instead of an error. One
 * locked box holds the knob registry; the scroll-copy functions ask a copy of it for their key and
 * path and fall back to fixed ones. The switch file's text is cached behind a mutex of its own.
 * parseScrollCopySwitch and resolveScrollCopyMode keep no state and work on their arguments alone.
 */
#include "protocol/EnvironmentReaders.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Locked.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/BacklightChoice.hpp"

namespace tarnwick {

namespace {

// strtod in the C locale, whole text only, no leading white space.
std::optional<double> parseWholeDouble(const std::string& text) {
    // strtod skips leading white space by itself, so " 60" would pass the whole-text test below
    // unless it is refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // Made once and kept for the life of the process. Under a user locale with a decimal comma,
    // "59.94" would stop parsing at the point.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// An empty file gives an empty text, not nothing, so an empty switch file still counts as present.
std::optional<std::string> readTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

Locked<AutoConfigKnobRegistry>& registryBox() {
    static Locked<AutoConfigKnobRegistry> box{AutoConfigKnobRegistry{}};
    return box;
}

// A negative lastRead means no read yet. The note outlives each single read, so that only a change
// of presence is logged.
struct SwitchCache {
    double lastRead = -1.0;
    std::optional<std::string> text;
    SwitchFileNote note{"scrollCopy", std::nullopt};
};

// Guards switchCache(), which hands out a bare reference: take this mutex first and hold it as
// long as the reference is used.
std::mutex& switchMutex() {
    static std::mutex m;
    return m;
}
SwitchCache& switchCache() {
    static SwitchCache cache;
    return cache;
}

std::string trimmedLower(std::string_view text) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

}  // namespace

std::optional<double> virtualDisplayRefreshOverride() {
    auto text = Environment::get("TK_VD_HZ");
    if (!text) return std::nullopt;
    auto value = parseWholeDouble(*text);
    // Written as a negated range so that "nan", which strtod accepts, is refused; testing for
    // below 24 or above 240 would let it through.
    if (!value || !(*value >= 24.0 && *value <= 240.0)) return std::nullopt;
    return value;
}

std::optional<int64_t> parseDecimalInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The empty test catches a lone sign, for which all_of would be true. A second sign, as in
    // "+-5", fails as a non-digit.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Accumulate as a negative number so that the minimum fits.
    int64_t value = 0;
    for (char c : text) {
        const int digit = c - '0';
        // Checked before the step, since signed overflow is undefined. At -922337203685477580 a
        // digit 8 passes and gives exactly the minimum; a digit 9 moves the bound to
        // -922337203685477579 and is refused.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // refused instead of negated.
        if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<int64_t> environmentInteger(std::string_view name) {
    auto text = Environment::get(name);
    if (!text) return std::nullopt;
    return parseDecimalInteger(*text);
}

std::optional<int64_t> screenCaptureFrameRateOverride() {
    auto value = environmentInteger("TK_SCK_FPS");
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

bool sleepWithMacPreference(const UserDefaults& defaults) {
    return defaults.storedBool("app.tarnwick.preferences.sleepWithMac").value_or(true);
}
bool matchThisMacDisplayTonePreference(const UserDefaults& defaults) {
    return defaults.storedBool("app.tarnwick.preferences.matchThisMacDisplayTone").value_or(true);
}
bool sleepWithMacPreference() { return sleepWithMacPreference(*UserDefaults::standard()); }
bool matchThisMacDisplayTonePreference() { return matchThisMacDisplayTonePreference(*UserDefaults::standard()); }

// Replaces the registry as a whole: a member left unset in the new one loses its earlier answer.
void setAutoConfigKnobRegistry(AutoConfigKnobRegistry registry) { registryBox().set(std::move(registry)); }
AutoConfigKnobRegistry autoConfigKnobRegistry() { return registryBox().get(); }

std::optional<std::string> SwitchFileNote::logLine(bool presentNow, const std::string& path) {
    const auto before = wasPresent;
    wasPresent = presentNow;
    // An unknown earlier state counts as absent here, so a file present at the first look is
    // logged and one missing then is not. The looks absent, present, present, absent give two
    // lines.
    if (presentNow && before != true) return "[config] " + knob + ": switch file " + path + " overrides the registry";
    if (!presentNow && before == true) return "[config] " + knob + ": switch file gone, the registry decides again";
    return std::nullopt;
}

std::string scrollCopyDefaultsKey() {
    auto registry = autoConfigKnobRegistry();
    // Calling an empty std::function throws, hence the test first. No answer or an empty one leads
    // to the fixed key.
    if (registry.defaultsKey)
        if (auto key = registry.defaultsKey("scrollCopy"); key && !key->empty()) return *key;
    return "app.tarnwick.preferences.scrollCopy";
}

std::filesystem::path scrollCopySwitchFileURL() {
    auto registry = autoConfigKnobRegistry();
    if (registry.switchFilePath)
        if (auto path = registry.switchFilePath("scrollCopy"); path && !path->empty()) return HomePaths::inHome(*path);
    return HomePaths::inHome("Library/Logs/Tarnwick.scrollcopy");
}

std::optional<std::string> readScrollCopySwitchFile(double now) {
    std::lock_guard lock(switchMutex());
    auto& cache = switchCache();
    // After a read at 10.0, a call at 10.4 gets the kept text and one at 11.0 reads again. Without
    // the middle test, a clock set back would freeze the text until it caught up.
    if (cache.lastRead < 0 || now < cache.lastRead || now - cache.lastRead >= 1.0) {
        // Set whatever the read brings, so a missing file is also looked for at most once a
        // second.
        cache.lastRead = now;
        // This runs the registry's switchFilePath while the switch mutex is held; that function
        // must not call readScrollCopySwitchFile or the reset, as the mutex isn't recursive.
        const auto path = scrollCopySwitchFileURL();
        cache.text = readTextFile(path);
        if (auto line = cache.note.logLine(cache.text.has_value(), path.string())) Log("config").info("{}", *line);
    }
    return cache.text;
}

void resetScrollCopySwitchCache() {
    std::lock_guard lock(switchMutex());
    // The note is reset as well, so a file that is still there is logged again at the next read.
    switchCache() = SwitchCache{};
}

int parseScrollCopySwitch(int mode, const std::optional<std::string>& text) {
    // The file can only lower a mode: when it is off already, even "on" leaves it off.
    if (mode <= 0 || !text) return mode;
    const auto word = trimmedLower(*text);
    if (word == "off") return 0;
    if (word == "on") return 1;
    // "verify" keeps 2 but doesn't raise 1 to it, while "on" above takes 2 down to 1. Unknown
    // words change nothing.
    if (word == "verify") return mode == 2 ? 2 : 1;
    return mode;
}

int resolveScrollCopyMode(std::optional<int> mode, const std::optional<std::string>& environment,
                          std::optional<bool> allowed) {
    // No mode, or a number other than 1 and 2, counts as off.
    if (!mode || (*mode != 1 && *mode != 2)) return 0;
    if (environment && *environment == "0") return 0;
    // Only an explicit false blocks; an unknown permission lets the mode stand.
    if (allowed && !*allowed) return 0;
    return *mode;
}

std::optional<double> builtInDisplayBrightness(const std::filesystem::path& backlightRoot) {
    // No panel output is passed, so no interface is ruled out by its connector; type and then
    // folder name decide.
    const auto backlight = chooseBacklight(backlightRoot);
    if (!backlight) return std::nullopt;
    return backlight->level();
}

std::optional<double> builtInDisplayBrightness() { return builtInDisplayBrightness("/sys/class/backlight"); }

bool virtualDisplaySupportsTransferFunction() {
    static const bool supported = false;
    return supported;
}

}  // namespace tarnwick
