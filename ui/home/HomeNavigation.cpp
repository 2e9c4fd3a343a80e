/*
 * Works out what the detail pane shows from a selection, the session list and what the navigator
 * remembers. Requests from outside go through open, which leaves a pending selection for the
 * window to take up. homeDestination holds the rules for turning a selection into a destination,
 * and history entries are sent through it again, so going back follows the sessions' present
 * state. Liveness is tracked apart, to tell a page reached just after a stream ended from one
 * reached otherwise.
 */
#include "ui/home/HomeNavigation.hpp"

#include <algorithm>

namespace tarnwick {

bool isReadyOnCable(const ReadyOnCableFacts& f) { return f.idle && f.hasReceiver && f.waitingForUser && f.cableUsable; }

void HomeNavigator::setPage(HomeSessionId session, HomePage page) {
    // The map is copied, changed and handed back whole, so the change goes through set.
    auto map = pages.get();
    map[session] = page;
    pages.set(std::move(map));
}

void HomeNavigator::setDisclosed(HomeSessionId session, bool value) {
    auto map = disclosures.get();
    map[session] = value;
    disclosures.set(std::move(map));
}

void HomeNavigator::open(HomePage page, HomeSessionId session) {
    setPage(session, page);
    setDisclosed(session, true);
    // Set last, so whoever reacts to it already finds the page and the opened row in place.
    pending.set(HomeSelection::onPage(session, page));
}

HomePage HomeNavigator::pageFor(HomeSessionId session) const {
    const auto map = pages.get();
    auto it = map.find(session);
    // A session with no remembered page starts on display.
    return it == map.end() ? HomePage::display : it->second;
}

bool HomeNavigator::isDisclosed(HomeSessionId session, bool fallback) const {
    const auto map = disclosures.get();
    auto it = map.find(session);
    return it == map.end() ? fallback : it->second;
}

// Carries an outside expanded state into the row without undoing the person's own choice. After
// follow(true) opens a row and the person closes it, another follow(true) changes nothing;
// follow(false) and then follow(true) opens it again.
void HomeNavigator::follow(HomeSessionId session, bool expanded) {
    const auto map = disclosures.get();
    auto last = followed.find(session);
    if (!map.contains(session) || (last != followed.end() && last->second != expanded)) setDisclosed(session, expanded);
    followed[session] = expanded;
}

void HomeNavigator::noteLive(HomeSessionId session, bool live, double at) {
    if (live) {
        leftLiveAt.erase(session);
    } else if (auto it = lastLive.find(session); it != lastLive.end() && it->second) {
        leftLiveAt[session] = at;
    }
    lastLive[session] = live;
}

void HomeNavigator::forgetAllBut(const std::vector<HomeSessionId>& present) {
    auto gone = [&](const auto& entry) { return std::find(present.begin(), present.end(), entry.first) == present.end(); };
    auto p = pages.get();
    // Published again only when an entry was really removed, so an unchanged list causes no set.
    if (std::erase_if(p, gone) > 0) pages.set(std::move(p));
    auto d = disclosures.get();
    if (std::erase_if(d, gone) > 0) disclosures.set(std::move(d));
    std::erase_if(lastLive, gone);
    std::erase_if(leftLiveAt, gone);
    std::erase_if(followed, gone);
    // A selection of this computer names no session, so it outlives the list.
    if (auto sel = pending.get(); sel && sel->kind != HomeSelection::Kind::thisMac &&
                                  std::find(present.begin(), present.end(), sel->id) == present.end())
        pending.set(std::nullopt);
}

namespace {
const HomeSessionFacts* findSession(const std::vector<HomeSessionFacts>& sessions, HomeSessionId id) {
    auto it = std::find_if(sessions.begin(), sessions.end(), [id](const auto& s) { return s.id == id; });
    return it == sessions.end() ? nullptr : &*it;
}
}  // namespace

HomeDestination homeDestination(const std::optional<HomeSelection>& selection,
                                const std::vector<HomeSessionFacts>& sessions, const HomeNavigator& navigator) {
    if (!selection) return HomeDestination::empty();
    if (selection->kind == HomeSelection::Kind::thisMac) return HomeDestination::thisMac();
    const HomeSessionFacts* session = findSession(sessions, selection->id);
    if (!session) return HomeDestination::empty();
    // A page selection is honoured whatever the session's state; only a plain session selection
    // goes through the choices below. An active session comes before a cable-ready one, so it
    // returns to its remembered page.
    if (selection->kind == HomeSelection::Kind::page) return HomeDestination::onPage(session->id, selection->page);
    if (session->active) return HomeDestination::onPage(session->id, navigator.pageFor(session->id));
    if (session->readyOnCable) return HomeDestination::onPage(session->id, HomePage::display);
    return HomeDestination::status(session->id);
}

bool homeArrivedFromLive(const HomeDestination& shown, const std::vector<HomeLiveness>& sessions,
                         HomeNavigator& navigator, double nowSeconds) {
    constexpr double kWithinSeconds = 1.0;
    bool arrived = false;
    for (const auto& session : sessions) {
        // Noted before the check below, so the sessions that are not shown keep their records up
        // to date too.
        navigator.noteLive(session.id, session.live, nowSeconds);
        const bool here = shown.id == session.id &&
                          (shown.kind == HomeDestination::Kind::status ||
                           (shown.kind == HomeDestination::Kind::page && shown.page == HomePage::display && !session.live));
        if (!here) continue;
        const auto left = navigator.leftLiveAt.find(session.id);
        // Without a recorded end there is nothing to answer, and an answer already given for
        // another session is kept.
        if (left == navigator.leftLiveAt.end()) continue;
        // A stream that ended at 10.0 counts at 10.8 but not at 11.5. The record is erased either
        // way, so a late look cannot count again.
        arrived = nowSeconds - left->second <= kWithinSeconds;
        navigator.leftLiveAt.erase(left);
    }
    return arrived;
}

std::optional<HomeDestination> resolveHomeEntry(const HomeDestination& entry,
                                                const std::vector<HomeSessionFacts>& sessions,
                                                const HomeNavigator& navigator) {
    switch (entry.kind) {
        case HomeDestination::Kind::empty: return std::nullopt;
        case HomeDestination::Kind::thisMac: return HomeDestination::thisMac();
        case HomeDestination::Kind::status:
        case HomeDestination::Kind::page: break;
    }
    const HomeSessionFacts* session = findSession(sessions, entry.id);
    if (!session || !session->hasReceiver) return std::nullopt;
    // The entry is resolved by today's rules: a status entry whose session has since become active
    // gives that session's remembered page.
    return homeDestination(entry.kind == HomeDestination::Kind::page ? HomeSelection::onPage(entry.id, entry.page)
                                                                     : HomeSelection::session(entry.id),
                           sessions, navigator);
}

std::optional<HomeSelection> applyHomeEntry(const HomeDestination& entry, HomeNavigator& navigator) {
    switch (entry.kind) {
        case HomeDestination::Kind::page:
            // The navigator is brought in line before the selection is returned; pending is left
            // alone, as storing the selection is up to the caller.
            navigator.setPage(entry.id, entry.page);
            navigator.setDisclosed(entry.id, true);
            return HomeSelection::onPage(entry.id, entry.page);
        case HomeDestination::Kind::status: return HomeSelection::session(entry.id);
        case HomeDestination::Kind::thisMac: return HomeSelection::thisMac();
        case HomeDestination::Kind::empty: return std::nullopt;
    }
    // Reached only by a kind outside the enumerators.
    return std::nullopt;
}

}  // namespace tarnwick
