/*
 * Holds the home window's selection and keeps the shown destination, the history and the navigator
 * in step. A selection goes through store, which updates the navigator and records a changed
 * destination in the history; requests and setup checks reach a page by calling the navigator's
 * open and then taking the pending selection themselves. The session list is read afresh through
 * the ports at each step, so nothing here holds on to an old list. sessions and firstRunDone are
 * called untested and must be set, while the other ports may be left empty.
 */
#include "ui/home/HomeRoot.hpp"

#include <algorithm>

namespace tarnwick {

namespace {
std::vector<HomeSessionFacts> factsOf(const std::vector<HomeRootSession>& sessions) {
    std::vector<HomeSessionFacts> facts;
    for (const auto& s : sessions) facts.push_back(s.facts);
    return facts;
}
std::vector<std::pair<HomeSessionId, bool>> presencesOf(const std::vector<HomeRootSession>& sessions) {
    std::vector<std::pair<HomeSessionId, bool>> out;
    for (const auto& s : sessions) out.emplace_back(s.facts.id, s.facts.hasReceiver);
    return out;
}
}  // namespace

HomeRoot::HomeRoot(std::shared_ptr<HomeNavigator> navigator, std::shared_ptr<HomeRequests> requests,
                   HomeRootPorts ports)
    : navigator_(std::move(navigator)), requests_(std::move(requests)), ports_(std::move(ports)) {
    // The starting point for sessionsChanged, which prunes the history only when this differs.
    presences_ = presencesOf(ports_.sessions());
}

// The stored selection counts only while its session is in the list. Otherwise a default is worked
// out on each call and not stored, so it can move, for instance to a session that starts
// streaming.
std::optional<HomeSelection> HomeRoot::currentSelection() const {
    const auto sessions = ports_.sessions();
    if (selection_) {
        if (selection_->kind == HomeSelection::Kind::thisMac) return selection_;
        for (const auto& s : sessions)
            if (s.facts.id == selection_->id) return selection_;
    }
    // Also true for an empty list, so front() below has an element.
    if (std::none_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.facts.hasReceiver; }))
        return std::nullopt;
    for (const auto& s : sessions)
        if (s.streaming) return HomeSelection::session(s.facts.id);
    return HomeSelection::session(sessions.front().facts.id);
}

HomeDestination HomeRoot::destination() const {
    return homeDestination(currentSelection(), factsOf(ports_.sessions()), *navigator_);
}

HomeHistory::Resolver HomeRoot::resolver(const std::vector<HomeRootSession>& sessions) const {
    // The facts are copied, so the resolver keeps judging by the list it was made from, while the
    // navigator is shared and read as it is at the time of the call.
    return [facts = factsOf(sessions), nav = navigator_](const HomeDestination& entry) {
        return resolveHomeEntry(entry, facts, *nav);
    };
}

void HomeRoot::notify() {
    if (changed) changed();
}

void HomeRoot::shown() {
    const auto sessions = ports_.sessions();
    const bool noReceiver =
        std::none_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.facts.hasReceiver; });
    // Someone who already has a receiver is past the first run, so it is marked done and not
    // opened.
    if (!ports_.firstRunDone()) {
        if (noReceiver) {
            if (ports_.openFirstRun) ports_.openFirstRun();
        } else if (ports_.setFirstRunDone) {
            ports_.setFirstRunDone();
        }
    }
    // The first record: a selection waiting to be applied counts instead.
    HomeDestination first = destination();
    if (auto pending = navigator_->pending.get())
        first = homeDestination(*pending, factsOf(sessions), *navigator_);
    history_.record(first, resolver(sessions));
    // Taken from the selection as it stands before the pending one is applied, so takePending
    // below can still see a change.
    lastDestination_ = destination();
    takePending();
    takeRequest();
    notify();
}

void HomeRoot::store(const std::optional<HomeSelection>& selection) {
    selection_ = selection;
    // Done before the destination is worked out; a later plain selection of an active session then
    // returns to this page.
    if (selection && selection->kind == HomeSelection::Kind::page) navigator_->setPage(selection->id, selection->page);
    // The listener is not told here: a caller may store more than once before the state is
    // complete.
    destinationMaybeChanged();
}

void HomeRoot::select(const std::optional<HomeSelection>& selection) {
    store(selection);
    notify();
}

void HomeRoot::destinationMaybeChanged() {
    const HomeDestination now = destination();
    // Selecting what is already shown adds nothing to the history.
    if (lastDestination_ && *lastDestination_ == now) return;
    lastDestination_ = now;
    history_.record(now, resolver(ports_.sessions()));
}

void HomeRoot::sessionsChanged() {
    const auto sessions = ports_.sessions();
    std::vector<HomeSessionId> ids;
    for (const auto& s : sessions) ids.push_back(s.facts.id);
    // The navigator forgets first, so pruning and the new destination do not rest on pages kept
    // for lost sessions.
    navigator_->forgetAllBut(ids);
    auto presences = presencesOf(sessions);
    // Compares ids, their order and the receiver flags. A change in streaming alone does not
    // prune, though the destination is still checked below.
    if (presences != presences_) {
        presences_ = std::move(presences);
        history_.prune(resolver(sessions));
    }
    destinationMaybeChanged();
    notify();
}

void HomeRoot::takePending() {
    auto pending = navigator_->pending.get();
    if (!pending) return;
    // Cleared before it is applied, so a new selection made by a listener during store or notify
    // is not wiped out.
    navigator_->pending.set(std::nullopt);
    store(*pending);
    notify();
}

void HomeRoot::takeRequest() {
    auto request = requests_->pending.get();
    if (!request) return;
    // Cleared before handling for the same reason as the pending selection.
    requests_->pending.set(std::nullopt);
    handle(*request);
    notify();
}

std::optional<HomeRootSession> HomeRoot::find(const std::string& key) const {
    for (const auto& s : ports_.sessions())
        if (s.key == key) return s;
    return std::nullopt;
}

void HomeRoot::handle(const HomeRequests::Request& request) {
    const auto sessions = ports_.sessions();
    auto firstStreamingOrFirst = [&]() -> std::optional<HomeRootSession> {
        for (const auto& s : sessions)
            if (s.streaming) return s;
        if (sessions.empty()) return std::nullopt;
        return sessions.front();
    };
    if (auto* check = std::get_if<HomeRequests::SetupCheck>(&request)) {
        std::optional<HomeRootSession> target = check->session ? find(*check->session) : std::nullopt;
        // A key whose session has gone falls back just like a request without a key.
        if (!target) target = firstStreamingOrFirst();
        if (!target) return;
        // Selects the session, then its page. open only leaves a pending selection, so takePending
        // has to follow to apply it.
        store(HomeSelection::session(target->facts.id));
        navigator_->open(HomePage::connection, target->facts.id);
        // Set before takePending, because that call notifies and the listener should find the
        // session to check.
        requests_->setupCheckFor = target->key;
        takePending();
    } else if (auto* pointer = std::get_if<HomeRequests::PointerHome>(&request)) {
        std::optional<HomeRootSession> target = pointer->id ? find(*pointer->id) : std::nullopt;
        // Without a session named by the request, the one marked receiverMaster is preferred, then
        // the first in the list.
        if (!target)
            for (const auto& s : sessions)
                if (s.receiverMaster) {
                    target = s;
                    break;
                }
        if (!target && !sessions.empty()) target = sessions.front();
        if (target) {
            store(HomeSelection::session(target->facts.id));
            navigator_->open(HomePage::keyboard, target->facts.id);
            takePending();
        }
        // Opened even when there is no session to select.
        if (ports_.openPointerHomeHelp) ports_.openPointerHomeHelp();
    } else if (std::holds_alternative<HomeRequests::FirstRun>(request) ||
               std::holds_alternative<HomeRequests::SetupGuideAtStoredStep>(request)) {
        // The setup check follows only when the guide port answers true; without that port nothing
        // happens.
        if (ports_.openGuide && ports_.openGuide()) openSetupCheck();
    } else if (std::holds_alternative<HomeRequests::Permissions>(request)) {
        if (ports_.openPermissions) ports_.openPermissions();
    } else if (std::holds_alternative<HomeRequests::About>(request)) {
        if (ports_.openAbout) ports_.openAbout();
    } else if (std::holds_alternative<HomeRequests::CloseSetup>(request)) {
        if (ports_.closeSetup) ports_.closeSetup();
    }
}

void HomeRoot::openSetupCheck() {
    const auto sessions = ports_.sessions();
    std::optional<HomeRootSession> target;
    for (const auto& s : sessions)
        if (s.streaming) {
            target = s;
            break;
        }
    if (!target && !sessions.empty()) target = sessions.front();
    if (!target) return;
    store(HomeSelection::session(target->facts.id));
    const auto checks = ports_.attentionChecks ? ports_.attentionChecks(target->key) : std::vector<std::string>{};
    // A single open check leads straight to where it is dealt with. With none, or with two or
    // more, the connection page is used.
    if (checks.size() == 1) {
        const std::string& id = checks.front();
        // These three ids go to the privacy pane port; the session stays selected and no page is
        // forced.
        if (id == "screen_recording" || id == "sender_input_monitoring" || id == "sender_accessibility") {
            if (ports_.openPrivacyPane) ports_.openPrivacyPane(id);
            // This path skips takePending, so it has to tell the listener itself.
            notify();
            return;
        }
        // The receiver's input checks lead to the keyboard page, and setupCheckFor is left as it
        // was.
        if (id == "receiver_input_monitoring" || id == "receiver_accessibility") {
            navigator_->open(HomePage::keyboard, target->facts.id);
            takePending();
            return;
        }
    }
    navigator_->open(HomePage::connection, target->facts.id);
    requests_->setupCheckFor = target->key;
    takePending();
}

void HomeRoot::setSheetUp(bool up) {
    sheetUp_ = up;
    // The flag is an input to both canGo answers, so the actions must be read again.
    notify();
}

void HomeRoot::go(HomeHistory::Direction direction) {
    auto entry = history_.go(direction, destination(), resolver(ports_.sessions()), sheetUp_);
    if (!entry) return;
    // Recording what going shows rewrites the entry taken rather than adding one.
    if (auto selection = applyHomeEntry(*entry, *navigator_)) store(selection);
    notify();
}

HomeHistoryActions HomeRoot::historyActions() {
    const auto current = destination();
    const auto resolve = resolver(ports_.sessions());
    // The two flags are a snapshot, while the callback reads the sessions anew when it runs. It
    // holds a plain pointer to this object and must not be called after the object is gone.
    return {history_.canGo(HomeHistory::Direction::back, current, resolve, sheetUp_),
            history_.canGo(HomeHistory::Direction::forward, current, resolve, sheetUp_),
            [this](HomeHistory::Direction d) { go(d); }};
}

}  // namespace tarnwick
