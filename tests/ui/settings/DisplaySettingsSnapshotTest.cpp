// The display snapshot's resolution label, the resolution menu and the small
// display choices.

#include <gtest/gtest.h>

#include "ui/settings/DisplaySettingsSnapshot.hpp"

namespace tarnwick {
namespace {

using Size = ResolutionMenu::Size;

// Builds a snapshot with no colour profile, so the tests that use it vary only the two sizes: the
// real pixels and the size the desktop looks like.
DisplaySettingsSnapshot sized(Size pixels, Size looksLike) {
    return DisplaySettingsSnapshot{std::nullopt, DisplaySettingsSnapshot::Size{pixels, looksLike}};
}

// Each row pairs a snapshot with its expected label, and an empty optional means no label is
// shown. 5120 × 2880 over 2560 × 1440 is exactly 2 on both axes, which counts as Retina. 3008 over
// 2560 is 1.175, so that row gets the standard label. With 2560 × 1441 the doubled height is 2882
// rather than 2880, so a single line off the exact factor also falls back to standard.
TEST(DisplaySettingsSnapshot, ResolutionLabel) {
    using Label = DisplaySettingsSnapshot::ResolutionLabel;
    struct Case {
        DisplaySettingsSnapshot snapshot;
        std::optional<Label> label;
    };
    for (const Case& c : std::initializer_list<Case>{
             {sized({5120, 2880}, {2560, 1440}), Label{"sender.settings.resolution_retina_5k", "2560 × 1440"}},
             {sized({3840, 2160}, {1920, 1080}), Label{"sender.settings.resolution_retina", "1920 × 1080"}},
             {sized({2560, 1440}, {2560, 1440}), std::nullopt},
             {sized({3008, 1692}, {2560, 1440}), Label{"sender.settings.resolution_standard", "2560 × 1440"}},
             {sized({5120, 2880}, {2560, 1441}), Label{"sender.settings.resolution_standard", "2560 × 1441"}},
             {DisplaySettingsSnapshot{}, std::nullopt}}) {
        EXPECT_EQ(DisplaySettingsSnapshot::resolutionLabel(c.snapshot), c.label);
    }
    // The text form resolves the label's key in the given language and fills in the looks-like
    // size, not the pixel size. The Retina note belongs to the 5K key, so the scaled German case
    // below has no bracketed part.
    EXPECT_EQ(DisplaySettingsSnapshot::resolutionText(sized({5120, 2880}, {2560, 1440}), DisplaySenderLanguage::english),
              "Looks like 2560 × 1440 (Retina 5K)");
    EXPECT_EQ(DisplaySettingsSnapshot::resolutionText(sized({3008, 1692}, {2560, 1440}), DisplaySenderLanguage::german),
              "Wirkt wie 2560 × 1440");
}

TEST(DisplaySettingsSnapshot, EqualityIsMemberwise) {
    const auto a = sized({5120, 2880}, {2560, 1440});
    auto b = a;
    EXPECT_EQ(a, b);
    b.profile = DisplaySettingsSnapshot::Profile{"Display P3", false};
    EXPECT_NE(a, b);
    // Starts from b, so the two differ only in the flag inside the profile; this shows that the
    // comparison reaches into the optional's value.
    auto c = b;
    c.profile->setAutomatically = true;
    EXPECT_NE(b, c);
    EXPECT_NE(a, sized({5120, 2880}, {2560, 1441}));
}

TEST(ResolutionMenu, EntriesAndPresets) {
    const ResolutionMenu menu({3840, 2160});
    // The three preset sizes come first in a fixed order, and a current size that is not among
    // them is appended. The list is therefore not sorted: 3840 × 2160 comes last although it is
    // larger than 3200 × 1800.
    EXPECT_EQ(menu.sizes, (std::vector<Size>{{5120, 2880}, {3200, 1800}, {2560, 1440}, {3840, 2160}}));
    EXPECT_EQ(menu.selection, (Size{3840, 2160}));
    // A current size that is already a preset is not added again, so the count stays at three.
    EXPECT_EQ(ResolutionMenu({3200, 1800}).sizes.size(), 3u);

    // The current selection has no preset name, even when its size equals a preset's, as the 2560
    // × 1440 pair further down shows. A size that is neither selected nor a preset, such as 1920 ×
    // 1080, has none either.
    EXPECT_EQ(ResolutionMenu::presetName({3840, 2160}, menu.selection), std::nullopt);
    EXPECT_EQ(ResolutionMenu::presetName({5120, 2880}, menu.selection), DisplayCapturePreset::native5k);
    EXPECT_EQ(ResolutionMenu::presetName({3200, 1800}, menu.selection), DisplayCapturePreset::smooth1800p60);
    EXPECT_EQ(ResolutionMenu::presetName({2560, 1440}, menu.selection), DisplayCapturePreset::smooth1440p60);
    EXPECT_EQ(ResolutionMenu::presetName({2560, 1440}, {2560, 1440}), std::nullopt);
    EXPECT_EQ(ResolutionMenu::presetName({1920, 1080}, menu.selection), std::nullopt);
}

TEST(DisplayChoices, PointerSmoothingMilliseconds) {
    EXPECT_EQ(pointerSmoothingMilliseconds(PointerSmoothing::off), 0);
    EXPECT_EQ(pointerSmoothingMilliseconds(PointerSmoothing::on), 4);
    EXPECT_EQ(pointerSmoothingMilliseconds(PointerSmoothing::more), 8);
    EXPECT_EQ(pointerSmoothingFromMilliseconds(8), PointerSmoothing::more);
    // The way back accepts exact values only: 2 lies between off (0) and on (4) and is not rounded
    // to either.
    EXPECT_EQ(pointerSmoothingFromMilliseconds(2), std::nullopt);
    EXPECT_EQ(std::size(BrightnessRowModel::kAllFollows), 3u);
}

}  // namespace
}  // namespace tarnwick
