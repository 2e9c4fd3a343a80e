#pragma once
// The gallery of the kit's pieces: a page with a section of three rows (a
// feature tile, a pill, a switch, a meter), a key sentence and a banner,
// shown in light and dark side by side. The kit-gallery program shows it; the
// tests render it.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/KitColor.hpp"
#include "kit/MotionClock.hpp"

namespace tarnwick {

using GalleryText = std::function<std::string(std::string_view key)>;

// The page alone (its pieces carry object names: "gallery.group", "gallery.meter").
QWidget* makeKitGalleryPage(const GalleryText& text);
// One page in a window root of a fixed appearance.
QWidget* makeKitGalleryPane(const GalleryText& text, KitAppearance appearance, std::shared_ptr<MotionClock> clock);
// Light and dark side by side, or only the one asked for.
QWidget* makeKitGalleryWindow(const GalleryText& text, std::optional<KitAppearance> only,
                              std::shared_ptr<MotionClock> clock);

}  // namespace tarnwick
