#pragma once
// The small values with which the sender describes the receiver's display: the
// snapshot of its current size and profile, the resolution menu, what its
// brightness follows, and the pointer smoothing in milliseconds.

#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

struct ResolutionMenu {
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
        auto operator<=>(const Size&) const = default;
    };

    std::vector<Size> sizes;
    Size selection;

    // 5120 × 2880, 3200 × 1800 and 2560 × 1440, then the current size when it is
    // none of them; the current size selected.
    explicit ResolutionMenu(Size current);
    // The capture preset a pick asks for; none when it changes nothing.
    static std::optional<DisplayCapturePreset> presetName(Size picked, Size selection);

    bool operator==(const ResolutionMenu&) const = default;
};

struct DisplaySettingsSnapshot {
    struct Profile {
        std::string name;
        bool setAutomatically = false;
        bool operator==(const Profile&) const = default;
    };
    struct Size {
        ResolutionMenu::Size pixels;
        ResolutionMenu::Size looksLike;
        bool operator==(const Size&) const = default;
    };

    std::optional<Profile> profile;
    std::optional<Size> size;

    bool operator==(const DisplaySettingsSnapshot&) const = default;

    struct ResolutionLabel {
        std::string key;
        std::string looksLike;  // "2560 × 1440"
        bool operator==(const ResolutionLabel&) const = default;
    };
    // The text key and its argument for the current resolution; none when the
    // display's pixels and points agree or the size is unknown.
    static std::optional<ResolutionLabel> resolutionLabel(const DisplaySettingsSnapshot& snapshot);
    // That label in a language.
    static std::optional<std::string> resolutionText(const DisplaySettingsSnapshot& snapshot,
                                                     DisplaySenderLanguage language);
};

namespace BrightnessRowModel {
// What the receiver's brightness follows.
enum class Follows { manual, thisMac, room };
inline constexpr Follows kAllFollows[] = {Follows::manual, Follows::thisMac, Follows::room};
}  // namespace BrightnessRowModel

// The smoothing in milliseconds (0, 4, 8) and back; any other number gives none.
int pointerSmoothingMilliseconds(PointerSmoothing smoothing);
std::optional<PointerSmoothing> pointerSmoothingFromMilliseconds(int milliseconds);

}  // namespace tarnwick
