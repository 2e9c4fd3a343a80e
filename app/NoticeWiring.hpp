#pragma once
// The notice coordinator's change stream in the app: the service's changes,
// its discovered receivers, its auto-connect-on-cable setting and every
// current session's connection, streaming, link and receiver (rebuilt when the
// session list changes) are folded to at most one evaluation per 500 ms,
// keeping the latest; each evaluation reads the facts afresh and hands them to
// TarnNotices. Nothing is evaluated until the notices were started (never
// under a test host). Main queue only; it holds the service weakly.

#include <functional>
#include <memory>

#include "app/TarnNotices.hpp"
#include "platform/Clock.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class AutoConnect;
class DisplaySenderService;

// What an evaluation reads beyond the service: the app's windows and auto-connect.
// The defaults are a bare evaluation's; the app's wiring replaces each with its reading.
struct NoticeWatchSources {
    std::function<bool()> mainWindowShowing = [] { return false; };
    std::function<bool()> setupWindowShowing = [] { return false; };
    std::function<bool()> autoConnectWaitingForUser = [] { return false; };
    // Calls back when auto-connect's published state changes; none: not watched.
    std::function<Subscription(std::function<void()>)> watchAutoConnect;
    // Runs with each evaluation: the setup walk's entries look again.
    std::function<void()> tick = [] {};
};

// The facts of one evaluation as the service holds them now.
NoticeFacts noticeFacts(const DisplaySenderService& service, const NoticeWatchSources& sources);

class NoticeWatch : public std::enable_shared_from_this<NoticeWatch> {
public:
    static constexpr double kThrottleSeconds = 0.5;

    // Watches `service` and evaluates once on the clock's next turn.
    static std::shared_ptr<NoticeWatch> make(const std::shared_ptr<DisplaySenderService>& service,
                                             std::shared_ptr<TarnNotices> notices, NoticeWatchSources sources,
                                             Clock clock);
    // Evaluates now (when started and the service is alive).
    void evaluate();

private:
    NoticeWatch(std::weak_ptr<DisplaySenderService> service, std::shared_ptr<TarnNotices> notices,
                NoticeWatchSources sources, Clock clock);
    void watchService(DisplaySenderService& service);
    void watchSessions(DisplaySenderService& service);
    void changed();

    std::weak_ptr<DisplaySenderService> service_;
    std::shared_ptr<TarnNotices> notices_;
    NoticeWatchSources sources_;
    Clock clock_;
    SubscriptionSet serviceWatches_;
    SubscriptionSet sessionWatches_;
    bool scheduled_ = false;
    std::optional<double> lastRun_;
};

// Auto-connect's waiting-for-the-person flag and its changes, read through
// `autoConnect` (which may answer none: the sources then answer false).
void readAutoConnect(NoticeWatchSources& sources, std::function<std::shared_ptr<AutoConnect>()> autoConnect);

// The app's windows on this desktop: a visible, unminimised top-level window
// whose name begins "main", and a visible "setup" window.
NoticeWatchSources desktopNoticeSources();

}  // namespace tarnwick
