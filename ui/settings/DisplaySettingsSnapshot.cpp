/*
 * Translates display sizes and pointer smoothing into the values the sender offers, names or
 * sends. The three fixed sizes serve both the resolution menu and the capture presets, and the
 * largest also selects its own label. A picked size or a millisecond count that matches no fixed
 * value gives none, not the nearest one.
 */
#include "ui/settings/DisplaySettingsSnapshot.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

namespace {

constexpr ResolutionMenu::Size k5K{5120, 2880};
constexpr ResolutionMenu::Size k1800p{3200, 1800};
constexpr ResolutionMenu::Size k1440p{2560, 1440};

}  // namespace

ResolutionMenu::ResolutionMenu(Size current) : sizes{k5K, k1800p, k1440p}, selection(current) {
    // A current size of 1920 × 1080 becomes a fourth entry, so the selection is always in the
    // list.
    if (std::find(sizes.begin(), sizes.end(), current) == sizes.end()) sizes.push_back(current);
}

std::optional<DisplayCapturePreset> ResolutionMenu::presetName(Size picked, Size selection) {
    // Tested first, so picking the selected size asks for no preset even if it has one.
    if (picked == selection) return std::nullopt;
    if (picked == k5K) return DisplayCapturePreset::native5k;
    if (picked == k1800p) return DisplayCapturePreset::smooth1800p60;
    if (picked == k1440p) return DisplayCapturePreset::smooth1440p60;
    return std::nullopt;
}

std::optional<DisplaySettingsSnapshot::ResolutionLabel> DisplaySettingsSnapshot::resolutionLabel(
    const DisplaySettingsSnapshot& snapshot) {
    if (!snapshot.size || snapshot.size->pixels == snapshot.size->looksLike) return std::nullopt;
    const auto& [pixels, looksLike] = *snapshot.size;
    // Retina needs exactly double in both directions: 5120 × 2880 looking like 2560 × 1440 gets
    // the 5K text, 3200 × 1800 looking like 1600 × 900 the general one, and 5120 × 2880 looking
    // like 3200 × 1800 the standard one.
    const bool retina = pixels.width == 2 * looksLike.width && pixels.height == 2 * looksLike.height;
    std::string key = !retina             ? "sender.settings.resolution_standard"
                      : pixels == k5K     ? "sender.settings.resolution_retina_5k"
                                          : "sender.settings.resolution_retina";
    return ResolutionLabel{std::move(key), fmt::format("{} × {}", looksLike.width, looksLike.height)};
}

std::optional<std::string> DisplaySettingsSnapshot::resolutionText(const DisplaySettingsSnapshot& snapshot,
                                                                   DisplaySenderLanguage language) {
    auto label = resolutionLabel(snapshot);
    if (!label) return std::nullopt;
    return LocalizationStore::shared().text(label->key, language, {{"looksLike", label->looksLike}});
}

int pointerSmoothingMilliseconds(PointerSmoothing smoothing) {
    switch (smoothing) {
        case PointerSmoothing::off: return 0;
        case PointerSmoothing::on: return 4;
        case PointerSmoothing::more: return 8;
    }
    return 0;
}

std::optional<PointerSmoothing> pointerSmoothingFromMilliseconds(int milliseconds) {
    // Searching through the forward mapping keeps the two directions in step: 4 gives on, 5 gives
    // none.
    for (auto s : {PointerSmoothing::off, PointerSmoothing::on, PointerSmoothing::more})
        if (pointerSmoothingMilliseconds(s) == milliseconds) return s;
    return std::nullopt;
}

}  // namespace tarnwick
