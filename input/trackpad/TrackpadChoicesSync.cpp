/*
 * Decides whether the trackpad choices are sent, from an override word and then the stored
 * setting, and collects the choices through a caller-supplied reader with a fallback for each.
 */
#include "input/trackpad/TrackpadChoicesSync.hpp"

#include <cctype>

#include "platform/UserDefaults.hpp"

namespace tarnwick {

bool trackpadChoicesSyncEnabled(const UserDefaults& defaults, const std::optional<std::string>& override) {
    // The word is trimmed and lowercased, so " ON " counts as on. A word such as "maybe" falls
    // through to the stored setting, which is off when absent.
    if (override) {
        std::string_view text = *override;
        // The cast matters: isspace and tolower are undefined for negative char values.
        auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
        while (!text.empty() && blank(text.front())) text.remove_prefix(1);
        while (!text.empty() && blank(text.back())) text.remove_suffix(1);
        std::string word(text);
        for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "1" || word == "on" || word == "true" || word == "yes") return true;
        if (word == "0" || word == "off" || word == "false" || word == "no") return false;
    }
    return defaults.storedBool(kSyncTrackpadChoicesKey).value_or(false);
}

TrackpadChoices readTrackpadChoices(const PreferenceIntegerReader& read) {
    // The first domain holding a value wins, even when that value is 0; the second is asked only
    // when the first has none.
    auto trackpad = [&](std::string_view key, int64_t fallback) {
        if (auto v = read("com.apple.AppleMultitouchTrackpad", key)) return *v;
        if (auto v = read("com.apple.driver.AppleBluetoothMultitouch.trackpad", key)) return *v;
        return fallback;
    };
    TrackpadChoices c;
    c.clicking = trackpad("Clicking", 1);
    c.dragging = trackpad("Dragging", 0);
    c.dragLock = trackpad("DragLock", 0);
    c.threeFingerDrag = trackpad("TrackpadThreeFingerDrag", 0);
    // Not looked up in the two trackpad domains; on when absent.
    c.naturalScroll = read("", "com.apple.swipescrolldirection").value_or(1);
    return c;
}

}  // namespace tarnwick
