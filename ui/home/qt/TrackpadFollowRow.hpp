#pragma once
// The keyboard page's row about the receiver's Bluetooth trackpad or mouse
// and trackpad follows: the device, where it is now (this computer, the
// iMac, or on its way), a pair button while it is not paired here, and after
// a failed hand-over a hint with what went wrong and a try-again button.
// Everything it shows follows from one TrackpadFollowFacts value.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "input/trackpad/TrackpadFollowState.hpp"
#include "kit/KitLayout.hpp"

class QWidget;

namespace tarnwick {

struct TrackpadFollowRowContent {
    enum class Mark { ok, amber, off, spinner };
    TarnGlyph tile = TarnGlyph::trackpad;
    std::string labelKey;
    std::optional<std::string> noteKey;
    std::string valueKey;
    Mark mark = Mark::off;
    std::optional<std::string> buttonKey;
    std::optional<std::string> failureKey;
    std::optional<std::string> fixKey;
    bool operator==(const TrackpadFollowRowContent&) const = default;

    static TrackpadFollowRowContent make(TrackpadFollowState state, PointerHomeNudge::Device device);
};

// What the page hands the row: the facts of its session, the two actions and
// the text of a localisation key in the page's language.
struct TrackpadFollowRowPort {
    std::function<void()> pair = [] {};
    std::function<void()> tryAgain = [] {};
    std::function<std::string(std::string_view key)> text = [](std::string_view key) { return std::string(key); };
};

// The row (with its hint under it when there is one); the page shows it
// while the facts say a move may be offered.
QWidget* makeTrackpadFollowRow(const TrackpadFollowFacts& facts, bool first, TrackpadFollowRowPort port,
                               QWidget* parent = nullptr);

}  // namespace tarnwick
