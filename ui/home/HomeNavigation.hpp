#pragma once
// What the home window shows and remembers: the sidebar's selection, the
// destination of the detail pane, and the app-wide navigator that keeps the
// page last opened for each iMac, the rows expanded in the sidebar and a
// selection asked for from outside the window. A session is named by a
// 64-bit number given the first time the window sees it and never reused
// (see HomeSessionIds). Main queue only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Published.hpp"
#include "ui/home/HomePage.hpp"

namespace tarnwick {

using HomeSessionId = uint64_t;

struct HomeSelection {
    enum class Kind : uint8_t { thisMac, session, page };
    Kind kind = Kind::thisMac;
    HomeSessionId id = 0;
    HomePage page = HomePage::display;

    static HomeSelection thisMac() { return {}; }
    static HomeSelection session(HomeSessionId id) { return {Kind::session, id, HomePage::display}; }
    static HomeSelection onPage(HomeSessionId id, HomePage page) { return {Kind::page, id, page}; }
    bool operator==(const HomeSelection&) const = default;
};

struct HomeDestination {
    enum class Kind : uint8_t { status, page, empty, thisMac };
    Kind kind = Kind::empty;
    HomeSessionId id = 0;
    HomePage page = HomePage::display;

    static HomeDestination status(HomeSessionId id) { return {Kind::status, id, HomePage::display}; }
    static HomeDestination onPage(HomeSessionId id, HomePage page) { return {Kind::page, id, page}; }
    static HomeDestination empty() { return {}; }
    static HomeDestination thisMac() { return {Kind::thisMac, 0, HomePage::display}; }
    bool operator==(const HomeDestination&) const = default;
};

// What the navigation reads of one session of the service's list.
struct HomeSessionFacts {
    HomeSessionId id = 0;
    bool active = false;        // connecting by its status, connected or streaming
    bool hasReceiver = false;   // connected, streaming or a receiver address
    bool readyOnCable = false;  // see isReadyOnCable
};

// An idle iMac with a receiver, auto-connect waiting for the person, and a
// cable auto-connect can use.
struct ReadyOnCableFacts {
    bool idle = false;
    bool hasReceiver = false;
    bool waitingForUser = false;
    bool cableUsable = false;
};
bool isReadyOnCable(const ReadyOnCableFacts& facts);

class HomeNavigator {
public:
    Published<std::map<HomeSessionId, HomePage>> pages;
    Published<std::map<HomeSessionId, bool>> disclosures;
    Published<std::optional<HomeSelection>> pending;
    std::map<HomeSessionId, bool> lastLive;
    std::map<HomeSessionId, double> leftLiveAt;
    std::map<HomeSessionId, bool> followed;

    void open(HomePage page, HomeSessionId session);
    HomePage pageFor(HomeSessionId session) const;
    bool isDisclosed(HomeSessionId session, bool fallback) const;
    void setDisclosed(HomeSessionId session, bool value);
    void setPage(HomeSessionId session, HomePage page);
    void follow(HomeSessionId session, bool expanded);
    void noteLive(HomeSessionId session, bool live, double at);
    // Drops what it keeps of sessions that are no longer in the list.
    void forgetAllBut(const std::vector<HomeSessionId>& present);
};

// The detail pane's destination for a selection over the service's sessions.
HomeDestination homeDestination(const std::optional<HomeSelection>& selection,
                                const std::vector<HomeSessionFacts>& sessions, const HomeNavigator& navigator);

// Whether the session of the shown destination arrives there from being
// live: its stream ended at most a second ago while its status page, or its
// display page while it is not live, is shown. Every session's liveness is
// noted; the record of the stream's end is used up by that one answer.
struct HomeLiveness {
    HomeSessionId id = 0;
    bool live = false;  // its panel phase is streaming
};
bool homeArrivedFromLive(const HomeDestination& shown, const std::vector<HomeLiveness>& sessions,
                         HomeNavigator& navigator, double nowSeconds);

// What an entry of the history would show now: nothing for the empty state
// and for iMacs that are gone or have no receiver.
std::optional<HomeDestination> resolveHomeEntry(const HomeDestination& entry,
                                                const std::vector<HomeSessionFacts>& sessions,
                                                const HomeNavigator& navigator);

// Carries out a history entry: the selection it gives (none for the empty
// state); a page entry also sets the navigator's page and opens the row.
std::optional<HomeSelection> applyHomeEntry(const HomeDestination& entry, HomeNavigator& navigator);

// The numbers of the sessions: one per session object, given the first time
// it is seen and never handed out again. Holding the object weakly keeps its
// control block, so a later session can never be taken for an earlier one.
template <typename Session>
class HomeSessionIds {
public:
    HomeSessionId idFor(const std::shared_ptr<Session>& session) {
        for (const auto& [weak, id] : known_)
            if (!weak.owner_before(session) && !session.owner_before(weak)) return id;
        known_.emplace_back(session, ++last_);
        return last_;
    }
    std::shared_ptr<Session> sessionFor(HomeSessionId id) const {
        for (const auto& [weak, known] : known_)
            if (known == id) return weak.lock();
        return nullptr;
    }
    // Forgets the objects that are gone; their numbers are never reused.
    void dropExpired() {
        std::erase_if(known_, [](const auto& entry) { return entry.first.expired(); });
    }

private:
    std::vector<std::pair<std::weak_ptr<Session>, HomeSessionId>> known_;
    HomeSessionId last_ = 0;
};

}  // namespace tarnwick
