/*
 * Checks a history of visited destinations: recording, stepping back and forward, and pruning. The
 * history holds the destinations and a position among them; what an entry shows at present is
 * asked through a resolver passed into the calls, which here reads the sessions and the navigator
 * of a World. A test can therefore change the sessions between two calls to make old entries
 * stale, and the next call takes that into account.
 */
#include "ui/home/HomeHistory.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using D = HomeDestination;
using Dir = HomeHistory::Direction;

struct World {
    std::vector<HomeSessionFacts> sessions;
    HomeNavigator nav;
    // The lambda points to this World and reads its sessions when it is called, so a resolver
    // taken earlier sees later changes, and the World has to outlive it.
    HomeHistory::Resolver resolver() {
        return [this](const D& entry) { return resolveHomeEntry(entry, sessions, nav); };
    }
};

TEST(HomeHistoryTest, EmptyIsNeverRecorded) {
    World w;
    HomeHistory h;
    h.record(D::empty(), w.resolver());
    EXPECT_TRUE(h.entries().empty());
    EXPECT_EQ(h.position(), -1);
}

TEST(HomeHistoryTest, KeepsTheLast64) {
    World w;
    for (HomeSessionId id = 1; id <= 65; ++id) w.sessions.push_back({id, true, true, false});
    HomeHistory h;
    for (HomeSessionId id = 1; id <= 65; ++id) h.record(D::onPage(id, HomePage::display), w.resolver());
    // 65 records into 64 places push out the oldest, session 1, so the entries run from 2 to 65
    // and the position is the last index, 63.
    ASSERT_EQ(h.entries().size(), 64u);
    EXPECT_EQ(h.position(), 63);
    EXPECT_EQ(h.entries().front(), D::onPage(2, HomePage::display));
    EXPECT_EQ(h.entries().back(), D::onPage(65, HomePage::display));
}

TEST(HomeHistoryTest, RecordingTheSameOrAfterGoingBack) {
    World w;
    w.sessions = {{1, true, true, false}, {2, false, true, true}};
    HomeHistory h;
    h.record(D::thisMac(), w.resolver());
    h.record(D::thisMac(), w.resolver());
    EXPECT_EQ(h.entries().size(), 1u);
    // The status entry of an iMac now ready on the cable resolves to its display page: rewritten.
    h.record(D::status(2), w.resolver());
    h.record(D::onPage(2, HomePage::display), w.resolver());
    EXPECT_EQ(h.entries(), (std::vector<D>{D::thisMac(), D::onPage(2, HomePage::display)}));
    h.record(D::onPage(1, HomePage::sound), w.resolver());
    // Going back moves the position from 2 to 1. The record that follows cuts off the sound entry
    // after it, so drive takes index 2.
    auto back = h.go(Dir::back, D::onPage(1, HomePage::sound), w.resolver(), false);
    EXPECT_EQ(back, D::onPage(2, HomePage::display));
    h.record(D::onPage(1, HomePage::drive), w.resolver());
    EXPECT_EQ(h.entries(), (std::vector<D>{D::thisMac(), D::onPage(2, HomePage::display), D::onPage(1, HomePage::drive)}));
    EXPECT_EQ(h.position(), 2);
}

TEST(HomeHistoryTest, BackSkipsWhatShowsNothingOrTheSame) {
    World w;
    w.sessions = {{1, true, true, false}, {2, false, false, false}, {3, true, true, false}};
    HomeHistory h;
    const std::vector<D> visited{D::thisMac(), D::onPage(1, HomePage::sound), D::onPage(9, HomePage::display),
                                 D::status(2), D::onPage(3, HomePage::display), D::onPage(1, HomePage::camera)};
    for (const auto& d : visited) h.record(d, w.resolver());
    // Showing page "sound" of iMac 1 now: 9 is forgotten, 2 has no receiver,
    // 3's page is fine.
    const D current = D::onPage(1, HomePage::camera);
    auto r = w.resolver();
    EXPECT_EQ(h.go(Dir::back, current, r, false), D::onPage(3, HomePage::display));
    // From index 4, the status of 2 at index 3 and the page of the unknown session 9 at index 2
    // are passed over, which leads to index 1.
    EXPECT_EQ(h.go(Dir::back, D::onPage(3, HomePage::display), r, false), D::onPage(1, HomePage::sound));
    EXPECT_EQ(h.position(), 1);
    // What is shown is skipped too: from "sound", back reaches This Mac.
    EXPECT_TRUE(h.canGo(Dir::back, D::onPage(1, HomePage::sound), r, false));
    EXPECT_FALSE(h.canGo(Dir::back, D::onPage(1, HomePage::sound), r, true));
    // With true as the last argument, go refuses just as canGo does and leaves the position at 1:
    // the next call, with false, still finds This Mac one step back.
    EXPECT_EQ(h.go(Dir::back, D::onPage(1, HomePage::sound), r, true), std::nullopt);
    EXPECT_EQ(h.go(Dir::back, D::onPage(1, HomePage::sound), r, false), D::thisMac());
    EXPECT_FALSE(h.canGo(Dir::back, D::thisMac(), r, false));
    // A go that finds nothing leaves the position where it was, and the later entries stay within
    // reach of forward.
    EXPECT_EQ(h.go(Dir::back, D::thisMac(), r, false), std::nullopt);
    EXPECT_EQ(h.position(), 0);
    EXPECT_TRUE(h.canGo(Dir::forward, D::thisMac(), r, false));
}

TEST(HomeHistoryTest, ASessionMadeAfterAForgottenOneNeverResolvesItsEntries) {
    World w;
    w.sessions = {{1, true, true, false}};
    HomeHistory h;
    h.record(D::onPage(1, HomePage::sound), w.resolver());
    h.record(D::thisMac(), w.resolver());
    w.sessions = {{2, true, true, false}};  // 1 forgotten, 2 made since
    // Entries are matched by session id, so session 2 does not stand in for 1 although its other
    // facts are the same.
    EXPECT_FALSE(h.canGo(Dir::back, D::thisMac(), w.resolver(), false));
    h.prune(w.resolver());
    EXPECT_EQ(h.entries(), std::vector<D>{D::thisMac()});
    EXPECT_EQ(h.position(), 0);
}

TEST(HomeHistoryTest, PruneKeepsTheCurrentAndMergesNeighbours) {
    World w;
    w.sessions = {{1, true, true, false}, {2, true, true, false}};
    HomeHistory h;
    for (const auto& d : {D::thisMac(), D::onPage(2, HomePage::sound), D::thisMac(), D::onPage(1, HomePage::drive)})
        h.record(d, w.resolver());
    w.sessions = {{2, true, false, false}};  // 1 gone, 2 without a receiver
    // There are four entries and the position is 3. The page of 2 is dropped, which puts two This
    // Mac entries side by side; merging them brings the position down to 1.
    h.prune(w.resolver());
    // The current entry stays although it shows nothing; the two This Mac entries merge.
    EXPECT_EQ(h.entries(), (std::vector<D>{D::thisMac(), D::onPage(1, HomePage::drive)}));
    EXPECT_EQ(h.position(), 1);
}

}  // namespace
}  // namespace tarnwick
