/*
 * Turns setting texts, marker files and the automatic configuration into values the encoder can
 * use directly. The text parsers share trimmedLowercase and answer unusable input with a fallback,
 * with the mode off or with a zero factor, so a bad setting never raises an error. Two stores, the
 * automatic configuration and the marker override, are shared by the whole process. Readers take a
 * copy from them and work on that copy, so a later set does not disturb a call already running.
 */
#include "tiles/TileEncoderSettings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Locked.hpp"

namespace tarnwick {

namespace {

// The function-local static is built on the first call, so the store exists even when another
// file's static initialiser asks for it.
Locked<TileAutoConfig>& autoConfigStore() {
    static Locked<TileAutoConfig> store;
    return store;
}

Locked<std::optional<std::filesystem::path>>& bandPipelineOverride() {
    static Locked<std::optional<std::filesystem::path>> location;
    return location;
}

// A fixed ASCII set instead of std::isspace, so the answer does not depend on the locale and a
// negative char is harmless.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Decodes each sequence and checks the resulting code point too: overlong forms, surrogates and
// values above 0x10FFFF are refused. Empty text is valid.
bool isValidUTF8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t value;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte, so a sequence cut off by the end
        // of the text fails before it is read.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            value = (value << 6) | (d & 0x3F);
        }
        // Indexed by extra; entry 0 is unused because ASCII has already continued. The bytes C0 AF
        // decode to 0x2F, below 0x80, and are refused as overlong.
        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (value < smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

void setTileAutoConfig(TileAutoConfig config) { autoConfigStore().set(std::move(config)); }
TileAutoConfig tileAutoConfig() { return autoConfigStore().get(); }

double systemUptime() { return uptimeSeconds(); }

std::string trimmedLowercase(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> readUTF8File(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file passes and gives an empty string, which callers can tell from an absent
    // answer.
    if (in.bad() || !isValidUTF8(text)) return std::nullopt;
    return text;
}

bool bandPipelineMarkerExists() {
    auto location = bandPipelineOverride().get();
    std::filesystem::path file = location ? *location : HomePaths::applicationSupport() / "band-pipeline";
    std::error_code error;
    // With the error_code overload a failed lookup counts as "no marker" instead of throwing.
    return std::filesystem::exists(file, error);
}

// One cache serves all callers. After a read at 10.0 the answer holds until 11.0, while a call at
// 9.5 reads again at once. A new marker override does not reset it, so the old answer can last for
// the rest of that second.
bool bandPipelineEnabled(double now) {
    static SettingCache<bool> cache(1.0, true, false);
    return cache.value(now, [] { return bandPipelineMarkerExists(); });
}

void setBandPipelineMarkerOverride(std::optional<std::filesystem::path> location) {
    bandPipelineOverride().set(std::move(location));
}

int tileBandsKnob() {
    auto config = tileAutoConfig();
    std::optional<double> value;
    // An empty std::function would throw when called, hence the test first.
    if (config.knobDefaultValue) value = config.knobDefaultValue("tileBands");
    if (!value || !std::isfinite(*value)) return 4;
    // Clamping comes before the cast because converting a double outside the int range is
    // undefined. 7.9 gives 7 and 0.3 gives 1.
    return static_cast<int>(std::clamp(*value, 1.0, 16.0));
}

int parseTileBandCount(std::optional<std::string_view> text, int fallback) {
    int result = fallback;
    if (text) {
        std::string word = trimmedLowercase(*text);
        std::string_view digits = word;
        bool negative = false;
        // The sign is taken off by hand because std::from_chars does not accept a plus. The digit
        // check below then refuses a second sign, so "+-3" keeps the fallback.
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            long long value = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // A number too long for long long still has a clear direction, so its sign picks the
            // end of the range.
            if (error == std::errc::result_out_of_range) {
                result = negative ? 1 : 16;
            } else if (error == std::errc() && end == digits.data() + digits.size()) {
                value = negative ? -value : value;
                result = static_cast<int>(std::clamp<long long>(value, 1, 16));
            }
        }
    }
    // Clamps the fallback as well: a fallback of 40 comes back as 16.
    return std::clamp(result, 1, 16);
}

HorizontalShift::Mode parseHorizontalShiftMode(std::optional<std::string_view> first,
                                               std::optional<std::string_view> second) {
    // A present first text wins even when its word is unknown; the second is not consulted then.
    auto text = first ? first : second;
    if (!text) return HorizontalShift::Mode::auto_;
    return HorizontalShift::modeFromString(trimmedLowercase(*text)).value_or(HorizontalShift::Mode::off);
}

HorizontalShift::Mode HorizontalShift::effectiveMode(const std::function<Mode()>& cached) {
    auto config = tileAutoConfig();
    // The configuration is asked only while the environment variable is unset. If it has no
    // answer, control falls through to the caller's cached mode, and to auto when no reader was
    // given.
    if (config.decidedString && !Environment::isSet("TK_HSHIFT")) {
        if (auto decided = config.decidedString("sidewaysCopies")) {
            return modeFromString(trimmedLowercase(*decided)).value_or(Mode::off);
        }
    }
    return cached ? cached() : Mode::auto_;
}

// The first word picks the mode and its starting factors, and later key=value words replace them
// one at a time. A malformed word or a repeated key turns the whole setting off.
TileResidual::Configuration parseTileResidualConfiguration(std::optional<std::string_view> first, int capability,
                                                           std::optional<std::string_view> second) {
    const TileResidual::Configuration off{};
    if (capability <= 0) return off;
    std::string text = trimmedLowercase(first ? *first : second ? *second : std::string_view("off"));
    std::vector<std::string> words;
    {
        std::string current;
        for (char c : text) {
            if (isSpace(c)) {
                if (!current.empty()) words.push_back(std::move(current));
                current.clear();
            } else {
                current.push_back(c);
            }
        }
        // The text is trimmed, so no space follows the last word and it must be added here.
        if (!current.empty()) words.push_back(std::move(current));
    }
    if (words.empty()) return off;
    TileResidual::Configuration result;
    if (words[0] == "shadow") {
        result = {TileResidual::Mode::shadow, 0, 0};
    } else if (words[0] == "on") {
        result = {TileResidual::Mode::on, 2.0, 4.0};
    } else {
        return off;
    }
    std::vector<std::string> seen;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        auto equals = word.find('=');
        // Key and value must both be non-empty: "k", "=3" and "k=" each give off.
        if (equals == std::string::npos || equals == 0 || equals + 1 >= word.size()) return off;
        std::string key = word.substr(0, equals);
        std::string value = word.substr(equals + 1);
        if (key[0] != 'k' && key[0] != 'm') return off;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return off;
        seen.push_back(key);
        double number = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        // An unusable number does not turn the mode off; it sets that factor to 0. "on k=abc"
        // stays on with a k factor of 0.
        if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number) || number < 0) {
            number = 0;
        }
        if (key[0] == 'k') {
            result.residualOverNV12Factor = number;
        } else {
            result.exactOverNV12Factor = number;
        }
    }
    return result;
}

}  // namespace tarnwick
