#pragma once
// The saved arrangement of a receiver's virtual display beside one other
// display, in its JSON form: which of the two was the main display, the other's
// offset from it, and the identity of the display that is not the virtual one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace tarnwick::ExtendedDisplayArrangement {

enum class Main { virtualDisplay, other };  // "virtual", "other"
std::string_view toString(Main main);
std::optional<Main> mainFromString(std::string_view text);

struct Origin {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Origin&) const = default;
};

struct Saved {
    Main main = Main::other;
    Origin offset;
    std::string otherUUID;
    bool operator==(const Saved&) const = default;

    Bytes toJson() const;
    // Nothing when a key is missing or has the wrong type.
    static std::optional<Saved> fromJson(ByteView data);
};

// Which of the two is the main display, and where each stands.
struct Current {
    enum class MainIs { virtualDisplay = 0, other = 1, neither = 2 };
    MainIs main = MainIs::neither;
    Origin virtualOrigin;
    Origin otherOrigin;
    bool operator==(const Current&) const = default;
};

// "TK_SAVED_DISPLAY_ARRANGEMENT" is exactly "1".
bool isEnabled();
// Nothing for missing data, data that does not decode, or an empty otherUUID.
std::optional<Saved> load(const std::optional<Bytes>& data);
std::optional<Saved> makeSaved(const Current& current, const std::string& otherUUID);

struct Plan {
    bool matches = false;
    // When it does not match: the saved main display at (0, 0), the other at offset.
    Main main = Main::other;
    Origin offset;
    bool operator==(const Plan&) const = default;
};
Plan plan(const Current& current, const Saved& saved);

}  // namespace tarnwick::ExtendedDisplayArrangement
