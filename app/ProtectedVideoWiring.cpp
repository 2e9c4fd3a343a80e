/*
 * Connects the protected-video observer to the X11 active window, the main queue and the
 * notification service. The ports read the active window afresh when called, so the observer gets
 * the present state and no cached one. When the observer reports a context, onChange delivers a
 * notice, and a posted outcome goes back into the observer as an event. That callback and the
 * delivery hold the observer weakly; the caller owns it through the returned pointer.
 */
#include "app/ProtectedVideoWiring.hpp"

#include <algorithm>
#include <cctype>

#include "app/NoticeDelivery.hpp"
#include "display/X11WindowList.hpp"
#include "input/watch/ActiveWindowWatch.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

using namespace ProtectedVideoNotice;
using Observer = ProtectedVideoNoticeObserver;

// Gives the ending of a log line, which is why the texts begin with a semicolon.
std::string outcomeText(const NoticeOutcome& outcome) {
    if (std::holds_alternative<NoticeOutcomes::HeldBack>(outcome)) return "; notice held back (cleared before it posted)";
    if (const auto* posted = std::get_if<NoticeOutcomes::Posted>(&outcome))
        return posted->shown ? "; notice delivered"
                             : "; notice delivered to Notification Center only (alert style None for Tarnwick)";
    // The two returns above leave Refused as the remaining case. A further alternative in
    // NoticeOutcome would need its own branch before this line, or std::get would throw.
    const auto& refusal = std::get<NoticeOutcomes::Refused>(outcome).refusal;
    switch (refusal.kind) {
        case NoticeRefusal::Kind::declined: return "; notice refused by macOS (notifications were declined when asked)";
        case NoticeRefusal::Kind::notAllowed: return "; notice refused by macOS (notifications are off for Tarnwick)";
        default: return "; notice refused by macOS (error " + std::to_string(refusal.code) + ")";
    }
}

// The active window, when the window manager names one and it can be read.
std::optional<ClientWindow> activeWindow() {
    const auto id = x11ActiveWindow();
    return id ? x11ClientWindow({}, *id) : std::nullopt;
}

std::string lower(std::string text) {
    // tolower takes values in the range of unsigned char; a plain char can be negative for bytes
    // above 127, hence the lambda's parameter type.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Repeats its action on the main queue until dropped.
class QueueTimer final : public Observer::Timer {
public:
    QueueTimer(std::shared_ptr<DispatchQueue> queue, double seconds, std::function<void()> action)
        : alive_(std::make_shared<bool>(true)) {
        schedule(std::move(queue), seconds, std::make_shared<std::function<void()>>(std::move(action)), alive_);
    }
    // A block already given to the queue is not taken back. It shares this flag, finds it false
    // when it falls due and returns without acting.
    ~QueueTimer() override { *alive_ = false; }

private:
    // Static, with its state in shared pointers, because a queued block can outlive the timer and
    // must not touch its members.
    static void schedule(std::shared_ptr<DispatchQueue> queue, double seconds,
                         std::shared_ptr<std::function<void()>> action, std::shared_ptr<bool> alive) {
        auto again = queue;
        queue->asyncAfter(seconds, [again, seconds, action, alive] {
            if (!*alive) return;
            (*action)();
            // Read a second time because the action itself may have dropped the timer. The next
            // wait starts after the action ends, so the period is the given seconds plus the time
            // the action took.
            if (*alive) schedule(again, seconds, action, alive);
        });
    }
    std::shared_ptr<bool> alive_;
};

}  // namespace

std::shared_ptr<ProtectedVideoNoticeObserver> startProtectedVideoNotice(std::shared_ptr<DispatchQueue> mainQueue,
                                                                         ProtectedVideoSources sources) {
    Observer::Ports ports;
    // An unset variable compares unequal to "0", so the notice is on by default; "1" or other text
    // leaves it on as well.
    ports.isEnabled = [] { return Environment::get("TK_PROTECTED_VIDEO_NOTICE") != std::optional<std::string>("0"); };
    // In lower case, like the names frontmostApp gives.
    ports.ownApp = "tarnwick";
    // The app in front is the active window's WM_CLASS.
    ports.frontmostApp = []() -> std::optional<std::string> {
        auto window = activeWindow();
        if (!window || window->appClass.empty()) return std::nullopt;
        return lower(window->appClass);
    };
    // Expects the name in lower case, as frontmostApp returns it. The active window may have
    // changed since that call, so its class is compared again and a mismatch gives nothing. A
    // window one pixel wide or high, such as 1 by 600, gives nothing either.
    ports.frontWindow = [](const std::string& app) -> std::optional<Window> {
        auto window = activeWindow();
        if (!window || lower(window->appClass) != app || window->frame.width <= 1 || window->frame.height <= 1)
            return std::nullopt;
        Window front{window->number, std::nullopt,
                     {window->frame.x, window->frame.y, window->frame.width, window->frame.height}};
        if (!window->title.empty()) front.title = window->title;
        return front;
    };
    ports.streams = sources.streams;
    ports.isWatching = sources.isWatching;
    ports.makeTimer = [mainQueue](double seconds, std::function<void()> action) -> std::unique_ptr<Observer::Timer> {
        return std::make_unique<QueueTimer>(mainQueue, seconds, std::move(action));
    };
    // Activation and desktop changes come as the root window's property changes.
    ports.observeWorkspace = [mainQueue](std::function<void(const Observer::WorkspaceEvent&)> handler) {
        // The watch's callback does no more than queue a block. The window is read when that block
        // runs on the main queue, so the handler hears of the window active then, or of no app
        // when there is no window or its class is empty.
        auto watch = std::shared_ptr<ActiveWindowWatch>(watchActiveWindowX11([mainQueue, handler] {
            mainQueue->async([handler] {
                auto window = activeWindow();
                std::optional<std::string> app;
                if (window && !window->appClass.empty()) app = lower(window->appClass);
                handler({Observer::WorkspaceEvent::Kind::activated, app});
            });
        }));
        // The returned function holds the watch and so keeps it running; calling it lets the watch
        // go.
        return std::function<void()>([watch]() mutable { watch.reset(); });
    };
    auto observer = Observer::make(std::move(ports));
    std::weak_ptr<Observer> weak = observer;
    // The observer owns this callback, so a strong pointer in it would form a cycle and the
    // observer would not be freed.
    observer->onChange = [weak, sessionUUID = sources.sessionUUID](const std::optional<Context>& context) {
        if (!context) return;
        // A session whose UUID is not found gets no notice, since the notice has to name it.
        const auto uuid = sessionUUID ? sessionUUID(context->session) : std::nullopt;
        if (!uuid) return;
        // Copied because the outcome arrives later, when the context passed in may be gone.
        const Context shown = *context;
        Notices::ProtectedVideo notice{*uuid, Environment::isOne("TK_WATCH_ON_IMAC")};
        NoticeDelivery::shared()->deliver(notice, [weak, shown](NoticeOutcome outcome) {
            Log("app").info("{}", logLine(shown.service, outcomeText(outcome)));
            // The window may have changed while the notice was on its way. If A's notice is posted
            // when B is already showing, the comparison fails and B is not marked as notified.
            auto self = weak.lock();
            // Posted for the window still showing: not again while it lasts.
            if (self && std::holds_alternative<NoticeOutcomes::Posted>(outcome) && self->state().showing == shown)
                self->apply(Events::Posted{});
        });
    };
    // Started after onChange is set, so that a change found at the start already has its receiver.
    if (!isRunningUnderTestHost()) observer->start();
    return observer;
}

}  // namespace tarnwick
