/*
 * Works out the toolbar heading, the window title and the title bar's double-click action.
 * makeHomeToolbarHeading picks a fallback, This Mac, status or page heading for the destination,
 * taking the dot and the page's status line from homeDot and homeHeadingStatusLine.
 * homeWindowTitle needs the finished heading, so that one is made first.
 */
#include "ui/home/HomeToolbarHeading.hpp"

#include "DisplayShared/ShownText.hpp"

namespace tarnwick {

HomeDot homeDot(HomeStatusTone tone) {
    switch (tone) {
        case HomeStatusTone::live: return HomeDot::ok;
        case HomeStatusTone::wait: return HomeDot::amber;
        case HomeStatusTone::bad: return HomeDot::bad;
        case HomeStatusTone::none: return HomeDot::off;
    }
    return HomeDot::off;
}

std::string homeHeadingStatusLine(const HomeSessionLine& line, DisplaySenderLanguage language,
                                  LocalizationStore& store) {
    std::string after;
    // Tested before live, so a session that streams with the lid closed does not name its link.
    if (line.lidClosedIMacOnly) {
        after = store.text("sender.panel.imac_only", language) + " \u00B7 " + store.text("sender.lid.closed", language);
    } else if (line.summary.live) {
        // Any cable other than usbA and network is worded as Thunderbolt, so a new kind would be
        // too until it gets its own case.
        const char* link =
            line.cable == TarnHomeCable::usbA ? "sender.connection.usb_link"
            : line.cable == TarnHomeCable::network ? "sender.connection.local_network"
                                                   : "sender.connection.thunderbolt_short";
        after = store.text("sender.home.live_over", language, {{"link", store.text(link, language)}});
    } else {
        after = line.summary.text;
    }
    return isolatedForShowing(line.name) + " \u00B7 " + after;
}

HomeToolbarHeading makeHomeToolbarHeading(const HomeDestination& destination, const std::vector<HomeSessionLine>& lines,
                                          const HomeHeadingContext& context, LocalizationStore& store) {
    // Also the answer when the destination's session is not among the lines.
    const HomeToolbarHeading fallback{store.text("common.app_name", context.language), std::nullopt, std::nullopt,
                                      false, std::nullopt};
    if (destination.kind == HomeDestination::Kind::empty) return fallback;
    if (destination.kind == HomeDestination::Kind::thisMac)
        return {context.thisMacTitle, context.overallStatus, std::nullopt, true, std::nullopt};
    const HomeSessionLine* line = nullptr;
    // The loop runs to the end, so the last line wins if an id occurs twice. The pointer refers
    // into lines and is used only within this call.
    for (const auto& l : lines)
        if (l.id == destination.id) line = &l;
    if (!line) return fallback;
    const HomeToolbarHeading asStatus{line->name, line->summary.text, homeDot(line->summary.tone), true, line->id};
    if (destination.kind == HomeDestination::Kind::status) return asStatus;
    const std::string pageTitle = store.text(titleKey(destination.page), context.language);
    // Stands before the connecting test, so a display page keeps its own title while the session
    // is updating.
    if (destination.page == HomePage::display && line->updating)
        return {pageTitle, isolatedForShowing(line->name) + " \u00B7 " + store.text("sender.display.updating_status", context.language),
                HomeDot::off, true, line->id};
    if (destination.page == HomePage::display && !line->summary.live &&
        (line->phase == PanelPhase::connecting || line->readyOnCable))
        return asStatus;
    // A Thunderbolt link that does not hold turns the dot amber whatever the tone, bad included.
    return {pageTitle, homeHeadingStatusLine(*line, context.language, store),
            line->thunderboltNotHolding ? HomeDot::amber : homeDot(line->summary.tone), true, line->id};
}

std::string homeWindowTitle(const HomeDestination& destination, const HomeToolbarHeading& heading,
                            DisplaySenderLanguage language, LocalizationStore& store) {
    if (destination.kind == HomeDestination::Kind::page) return store.text(titleKey(destination.page), language);
    return heading.title;
}

HomeTitlebarAction homeTitlebarAction(const std::optional<std::string>& setting) {
    // An empty optional equals no string, so an unread setting passes both tests and ends at
    // toggleMaximize.
    if (setting == "minimize") return HomeTitlebarAction::minimize;
    if (setting == "none") return HomeTitlebarAction::none;
    return HomeTitlebarAction::toggleMaximize;
}

}  // namespace tarnwick
