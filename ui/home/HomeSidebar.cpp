/*
 * Turns the root's sessions, or one session's summary, into the words, icons and choices the
 * sidebar draws. Nothing is kept between calls; the sessions come in afresh each time. Whether
 * some session has a receiver settles both the idle This Mac line and the set-up row, so the two
 * agree for the same list.
 */
#include "ui/home/HomeSidebar.hpp"

#include <algorithm>

namespace tarnwick {

bool anyHomeReceiver(const std::vector<HomeRootSession>& sessions) {
    return std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.facts.hasReceiver; });
}

std::string thisMacSummary(const std::vector<HomeRootSession>& sessions, DisplaySenderLanguage language,
                           LocalizationStore& store) {
    // Streaming is tested before receivers, so a streaming session counts as sending even if its
    // facts name no receiver. Two streaming sessions take the plural text with count "2"; an empty
    // list falls through to the last text.
    const auto sending = std::count_if(sessions.begin(), sessions.end(), [](const auto& s) { return s.streaming; });
    if (sending == 1) return store.text("sender.home.sending_to", language, {{"count", "1"}});
    if (sending > 1) return store.text("sender.home.sending_to_many", language, {{"count", std::to_string(sending)}});
    if (anyHomeReceiver(sessions)) return store.text("sender.v4.not_sending", language);
    return store.text("sender.home.this_mac_no_imac", language);
}

HomeSetUpRow homeSetUpRow(const std::vector<HomeRootSession>& sessions) {
    return anyHomeReceiver(sessions) ? HomeSetUpRow::addIMac : HomeSetUpRow::firstRun;
}

bool homeLiveOrProblem(PanelPhase phase, bool virtualDisplayFailure) {
    return phase == PanelPhase::streaming || phase == PanelPhase::problem || virtualDisplayFailure;
}

std::string sidebarSessionDetail(const HomeSummary& summary, TarnHomeCable cable, DisplaySenderLanguage language,
                                 LocalizationStore& store) {
    if (!summary.live) return summary.text;
    // Any cable other than USB-A or the network is named as Thunderbolt.
    const char* link = cable == TarnHomeCable::usbA      ? "sender.connection.usb_link"
                       : cable == TarnHomeCable::network ? "sender.connection.local_network"
                                                         : "sender.connection.thunderbolt_short";
    return summary.text + " \u00B7 " + store.text(link, language);
}

TarnGlyph homePageGlyph(HomePage page) {
    switch (page) {
        case HomePage::display: return TarnGlyph::display;
        case HomePage::sound: return TarnGlyph::sound;
        case HomePage::keyboard: return TarnGlyph::keyboard;
        case HomePage::camera: return TarnGlyph::camera;
        case HomePage::drive: return TarnGlyph::drive;
        case HomePage::connection: return TarnGlyph::cable;
    }
    return TarnGlyph::display;
}

std::optional<HomeRootSession> setupCheckSubject(const std::vector<HomeRootSession>& sessions) {
    for (const auto& s : sessions)
        if (s.streaming) return s;
    // Must come before front(), which is undefined on an empty vector. For idle, streaming,
    // streaming, the loop has already returned the second session.
    if (sessions.empty()) return std::nullopt;
    return sessions.front();
}

}  // namespace tarnwick
