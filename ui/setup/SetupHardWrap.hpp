#pragma once
// Titles and lines of the setup pages broken at fixed widths, so that a page
// shows the same lines wherever it is drawn: a line feed replaces the space
// before each word that would overflow. Texts with CJK characters are kept
// as they are (they wrap anywhere).

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

bool containsCJK(std::string_view utf8);

// The width of a text in points as the caller draws it.
using MeasureText = std::function<double(const std::string& text)>;

std::string hardWrappedMeasured(const std::string& text, const MeasureText& measure, double maxWidth);

namespace SetupWrap {
inline constexpr double titleWidth = 415.5945419103314;
inline constexpr double titleWidthWide = 446.0038986354776;
inline constexpr double lineWidth = 370.4274162495187;
inline constexpr double lineWidthWide = 430.4967269926839;
// A line that holds a link (the iMac app's web address).
inline constexpr double linkedLineWidth = 384.8;
}  // namespace SetupWrap

}  // namespace tarnwick
