// The protected-video notice: the service a browser title names, the one
// stream a window must overlap, the report made once per window until its
// session streams again, and the observer's poll that runs only while the
// browser is in front and a session streams.
#include <gtest/gtest.h>

#include "input/watch/ProtectedVideoNoticeObserver.hpp"

using namespace tarnwick;
using namespace tarnwick::ProtectedVideoNotice;

namespace {

const WatchRect kIMac{1920, 0, 1920, 1080}, kOther{3840, 0, 1920, 1080};

struct Desk {
    std::optional<std::string> front = std::string("Google-chrome");
    std::optional<Window> window = Window{42, "Show | Netflix", {2000, 100, 800, 600}};
    std::vector<Stream> streams = {{1, kIMac}};
    bool watching = false, enabled = true;
    int timersMade = 0;
    std::function<void()> timerAction;
    std::function<void(const ProtectedVideoNoticeObserver::WorkspaceEvent&)> workspace;
    std::vector<std::optional<Context>> changes;
    std::shared_ptr<ProtectedVideoNoticeObserver> observer;

    struct StandInTimer : ProtectedVideoNoticeObserver::Timer {
        explicit StandInTimer(std::function<void()>* action) : action_(action) {}
        ~StandInTimer() override { *action_ = nullptr; }
        std::function<void()>* action_;
    };

    Desk() {
        ProtectedVideoNoticeObserver::Ports ports;
        ports.isEnabled = [this] { return enabled; };
        ports.ownApp = "tarnwick";
        ports.frontmostApp = [this] { return front; };
        ports.frontWindow = [this](const std::string&) { return window; };
        ports.streams = [this] { return streams; };
        ports.isWatching = [this] { return watching; };
        ports.makeTimer = [this](double seconds, std::function<void()> action) {
            EXPECT_EQ(seconds, 5.0);
            ++timersMade;
            timerAction = std::move(action);
            return std::make_unique<StandInTimer>(&timerAction);
        };
        ports.observeWorkspace = [this](auto handler) {
            workspace = handler;
            return std::function<void()>([this] { workspace = nullptr; });
        };
        observer = ProtectedVideoNoticeObserver::make(std::move(ports));
        observer->onChange = [this](const std::optional<Context>& c) { changes.push_back(c); };
    }
    void activate(std::optional<std::string> app) {
        front = app;
        workspace({ProtectedVideoNoticeObserver::WorkspaceEvent::Kind::activated, app});
    }
};

}  // namespace

TEST(ProtectedVideoNotice, TheTitleNamesOneServiceOfTheBrowser) {
    struct Row {
        std::optional<std::string> app, title;
        WatchServiceID service;
    };
    const std::optional<std::string> chrome = "google-chrome";
    const Row rows[] = {
        {chrome, "Show | Netflix", WatchServiceID::netflix},
        {chrome, "  Netflix \n", WatchServiceID::netflix},
        {chrome, "Andor - Disney+ - Google Chrome", WatchServiceID::disney},
        {chrome, "Film \u2013 Prime Video", WatchServiceID::prime},
        {chrome, "Severance \u2014 Apple TV+", WatchServiceID::appleTV},
        {"Google-chrome", "Show | Netflix", WatchServiceID::netflix},
        {chrome, "Netflix and Disney+", WatchServiceID::choose},
        {chrome, "Netflixx", WatchServiceID::choose},
        {chrome, " - Google Chrome", WatchServiceID::choose},
        {chrome, std::nullopt, WatchServiceID::choose},
        {"firefox", "Show | Netflix", WatchServiceID::choose},
        {std::nullopt, "Show | Netflix", WatchServiceID::choose},
    };
    for (const auto& row : rows)
        EXPECT_EQ(serviceOf(row.app, row.title), row.service) << row.app.value_or("-") << " / " << row.title.value_or("-");
}

TEST(ProtectedVideoNotice, AWindowCountsOnExactlyOneStream) {
    const std::optional<std::string> chrome = "google-chrome";
    Window window{42, "Show | Netflix", {1500, 100, 800, 600}};  // across this computer's screen and the iMac's
    EXPECT_EQ(match(chrome, window, {{1, kIMac}}), (Context{1, 42, WatchServiceID::netflix}));
    window.bounds = {3500, 100, 800, 600};  // across two streamed displays
    EXPECT_FALSE(match(chrome, window, {{1, kIMac}, {2, kOther}}));
    window.bounds = {0, 0, 1920, 1080};  // touching the edge only
    EXPECT_FALSE(match(chrome, window, {{1, kIMac}}));
    EXPECT_FALSE(match(chrome, std::nullopt, {{1, kIMac}}));
}

TEST(ProtectedVideoNotice, AReportIsMadeOnceUntilItsSessionStreamsAgain) {
    const Context c{1, 42, WatchServiceID::netflix};
    State s = reduce({}, Events::Observed{c});
    EXPECT_EQ(s.showing, c);
    s = reduce(s, Events::Posted{});
    EXPECT_FALSE(s.showing);
    s = reduce(s, Events::Observed{c});
    EXPECT_FALSE(s.showing) << "dismissed";
    s = reduce(s, Events::SessionEnded{2});
    EXPECT_FALSE(reduce(s, Events::Observed{c}).showing) << "another session's end changes nothing";
    s = reduce(s, Events::SessionEnded{1});
    EXPECT_EQ(reduce(s, Events::Observed{c}).showing, c);
    // Cleared before it posted: reported again.
    s = reduce(reduce({}, Events::Observed{c}), Events::Cleared{});
    EXPECT_EQ(reduce(s, Events::Observed{c}).showing, c);
    EXPECT_EQ(logLine(WatchServiceID::netflix, "; notice delivered"),
              "[notice] protected video: Netflix in front on the iMac's display; notice delivered");
}

TEST(ProtectedVideoNoticeObserver, PollsWhileTheBrowserIsInFrontAndReportsOnce) {
    Desk d;
    d.observer->start();
    d.observer->streamsChanged();  // the notices tell the sessions as they change
    ASSERT_EQ(d.changes.size(), 1u);
    EXPECT_EQ(d.changes[0], (Context{1, 42, WatchServiceID::netflix}));
    EXPECT_TRUE(d.observer->polling());
    d.observer->apply(Events::Posted{});
    d.timerAction();
    d.timerAction();
    EXPECT_EQ(d.changes.size(), 2u) << "posted, then nothing more for the same window";
    EXPECT_EQ(d.observer->titleReads(), 3);

    // This app in front: the poll stops and the state stays.
    d.activate("tarnwick");
    EXPECT_FALSE(d.observer->polling());
    // The browser again, then another app: the poll stops and nothing is showing.
    d.activate("google-chrome");
    EXPECT_TRUE(d.observer->polling());
    EXPECT_EQ(d.timersMade, 2);
    d.activate("xterm");
    EXPECT_FALSE(d.observer->polling());

    // The session stops streaming and starts again: the window is reported anew.
    d.streams.clear();
    d.observer->streamsChanged();
    d.front = "google-chrome";
    d.streams = {{1, kIMac}};
    d.observer->streamsChanged();
    EXPECT_EQ(d.changes.back(), (Context{1, 42, WatchServiceID::netflix}));
}

TEST(ProtectedVideoNoticeObserver, NothingWhileWatchingSwitchedOffOrOverTwoStreams) {
    Desk watching;
    watching.watching = true;
    watching.observer->start();
    EXPECT_TRUE(watching.changes.empty());
    EXPECT_FALSE(watching.observer->polling());

    Desk off;
    off.enabled = false;
    off.observer->start();
    EXPECT_FALSE(off.workspace) << "never starts";

    Desk two;
    two.streams = {{1, kIMac}, {2, kOther}};
    two.window->bounds = {3500, 100, 800, 600};
    two.observer->start();
    EXPECT_TRUE(two.changes.empty());
    EXPECT_TRUE(two.observer->polling());
    // A watch episode begins while polling: the poll stops.
    two.watching = true;
    two.timerAction();
    EXPECT_FALSE(two.observer->polling());
}
