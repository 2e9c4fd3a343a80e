#pragma once
// The toolbar's two-line heading: a title (the page or the iMac) and a status
// line with a coloured dot, worked out from what the detail pane shows.

#include <optional>
#include <string>
#include <vector>

#include "ui/home/HomeSessionLine.hpp"

namespace tarnwick {

enum class HomeDot { ok, amber, bad, off };
// live: ok, wait: amber, bad: bad, none: off.
HomeDot homeDot(HomeStatusTone tone);

struct HomeToolbarHeading {
    std::string title;
    std::optional<std::string> status;
    std::optional<HomeDot> dot;
    bool arrows = false;
    std::optional<HomeSessionId> subject;
    bool operator==(const HomeToolbarHeading&) const = default;
};

struct HomeHeadingContext {
    std::string thisMacTitle;
    std::string overallStatus;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
};

// "name · …": the iMac-only and lid-closed words with the lid shut, "live
// over" the link while live, else the summary.
std::string homeHeadingStatusLine(const HomeSessionLine& line, DisplaySenderLanguage language,
                                  LocalizationStore& store = LocalizationStore::shared());

HomeToolbarHeading makeHomeToolbarHeading(const HomeDestination& destination, const std::vector<HomeSessionLine>& lines,
                                          const HomeHeadingContext& context,
                                          LocalizationStore& store = LocalizationStore::shared());

// The window's title: a page's own title on a page (also while its iMac
// connects), else the heading's title.
std::string homeWindowTitle(const HomeDestination& destination, const HomeToolbarHeading& heading,
                            DisplaySenderLanguage language, LocalizationStore& store = LocalizationStore::shared());

// What a double click on the heading does, by the desktop's setting for a
// double click on a title bar (GNOME's "action-double-click-titlebar"):
// "minimize" minimises, "none" does nothing, anything else or nothing read
// maximises (or restores a maximised window).
enum class HomeTitlebarAction { toggleMaximize, minimize, none };
HomeTitlebarAction homeTitlebarAction(const std::optional<std::string>& setting);

}  // namespace tarnwick
