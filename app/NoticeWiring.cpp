/*
 * Turns changes in the display service into evaluations of the app's notices. Subscriptions on the
 * service and on its current sessions lead to one method that books a run on the clock, so a burst
 * of signals ends in a single pass. That pass gathers a fresh snapshot of facts and hands it to
 * the notices object together with the time. Signals carry no data into the snapshot; they only
 * say that it is worth reading again. The functions at the end supply the readings the service
 * cannot give: auto-connect's state and which windows are on screen.
 */
#include "app/NoticeWiring.hpp"

#include <QApplication>
#include <QWidget>

#include "autoconnect/AutoConnect.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// Turns an empty identifier into none, so that "nothing selected" can't pass for a receiver whose
// identifier is empty.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

NoticeSessionFacts sessionFacts(const DisplaySenderSession& session) {
    NoticeSessionFacts facts;
    facts.id = session.wiring.id;
    facts.isStreaming = session.link.isStreaming.get();
    facts.isConnected = session.link.isConnected.get();
    facts.isReconnecting = session.link.isReconnecting.get();
    facts.transport = session.link.transportKind.get();
    facts.receiverIP = session.link.receiverIP.get();
    facts.selectedReceiverID = nonEmpty(session.link.selectedReceiverID.get());
    const auto selected = session.selectedDiscoveredReceiver();
    const auto& profile = session.receiver.activeProfile;
    // Both the selected discovery entry and the active profile may be absent; each then
    // contributes none instead of being dereferenced.
    facts.candidateName = chooseDisplayName(selected ? selected->computerName : std::nullopt,
                                            profile ? profile->computerName : std::nullopt,
                                            selected ? selected->shortHostName() : std::nullopt);
    facts.modelFamily = session.receiverModelFamily();
    return facts;
}

}  // namespace

// The three window and auto-connect sources are called unchecked, so each must hold a function; an
// empty one would throw. The defaults meet this.
NoticeFacts noticeFacts(const DisplaySenderService& service, const NoticeWatchSources& sources) {
    NoticeFacts facts;
    facts.language = service.preferences.language.get();
    for (const auto& session : service.sessions.get()) facts.sessions.push_back(sessionFacts(*session));
    for (const auto& r : service.discoveredReceivers.get())
        facts.discoveredReceivers.push_back({r.id(), r.preferredIP, r.thunderboltIP, r.networkIP});
    facts.autoConnectWaitingForUser = sources.autoConnectWaitingForUser();
    facts.autoConnectOnCable = service.preferences.autoConnectOnCable.get();
    facts.mainWindowShowing = sources.mainWindowShowing();
    facts.setupWindowShowing = sources.setupWindowShowing();
    return facts;
}

NoticeWatch::NoticeWatch(std::weak_ptr<DisplaySenderService> service, std::shared_ptr<TarnNotices> notices,
                         NoticeWatchSources sources, Clock clock)
    : service_(std::move(service)), notices_(std::move(notices)), sources_(std::move(sources)), clock_(std::move(clock)) {}

std::shared_ptr<NoticeWatch> NoticeWatch::make(const std::shared_ptr<DisplaySenderService>& service,
                                               std::shared_ptr<TarnNotices> notices, NoticeWatchSources sources,
                                               Clock clock) {
    // The shared pointer has to exist before the first changed(): that takes a weak reference to
    // the watch, which would be empty inside the constructor. The booked run would then do nothing
    // and leave scheduled_ set, blocking every later one.
    auto watch = std::shared_ptr<NoticeWatch>(new NoticeWatch(service, std::move(notices), std::move(sources), std::move(clock)));
    watch->watchService(*service);
    watch->watchSessions(*service);
    watch->changed();  // the first evaluation, once the app object has started the notices
    return watch;
}

void NoticeWatch::watchService(DisplaySenderService& service) {
    auto signal = [this](const auto&) { changed(); };
    serviceWatches_.add(service.changeCount.subscribe(signal));
    serviceWatches_.add(service.discoveredReceivers.subscribe(signal));
    serviceWatches_.add(service.preferences.autoConnectOnCable.subscribe(signal));
    serviceWatches_.add(service.preferences.language.subscribe(signal));
    if (sources_.watchAutoConnect) serviceWatches_.add(sources_.watchAutoConnect([this] { changed(); }));
    // Only the latest list's sessions count; the list is read on the next turn
    // (a published value tells before it stores).
    serviceWatches_.add(service.sessions.subscribe([this](const DisplaySenderService::SessionList&) {
        std::weak_ptr<NoticeWatch> weak = weak_from_this();
        clock_.schedule(0, [weak] {
            auto self = weak.lock();
            auto service = self ? self->service_.lock() : nullptr;
            if (service) self->watchSessions(*service);
        });
        changed();
    }));
}

void NoticeWatch::watchSessions(DisplaySenderService& service) {
    // Dropping the old subscriptions first keeps a session that stays in the list from being
    // watched twice, and one that left from signalling further.
    sessionWatches_.clear();
    auto signal = [this](const auto&) { changed(); };
    for (const auto& session : service.sessions.get()) {
        auto& link = session->link;
        sessionWatches_.add(link.isStreaming.subscribe(signal));
        sessionWatches_.add(link.isConnected.subscribe(signal));
        sessionWatches_.add(link.isReconnecting.subscribe(signal));
        sessionWatches_.add(link.transportKind.subscribe(signal));
        sessionWatches_.add(link.receiverIP.subscribe(signal));
        sessionWatches_.add(link.selectedReceiverID.subscribe(signal));
    }
}

// At most one evaluation per throttle period, of the latest state: the first
// change runs on the next turn, later ones wait for the period to end.
void NoticeWatch::changed() {
    if (scheduled_) return;
    scheduled_ = true;
    const double now = clock_.now();
    // With the last run at 10.0, a change at 10.2 waits 0.3 s, while one at 11.0 gives a negative
    // difference and is raised to 0.
    const double delay = lastRun_ ? std::max(0.0, *lastRun_ + kThrottleSeconds - now) : 0.0;
    std::weak_ptr<NoticeWatch> weak = weak_from_this();
    clock_.schedule(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before evaluate(), so a change raised during the evaluation books another run
        // instead of being lost.
        self->scheduled_ = false;
        self->lastRun_ = self->clock_.now();
        self->evaluate();
    });
}

// A direct call passes by the throttle: it neither waits nor moves lastRun_.
void NoticeWatch::evaluate() {
    auto service = service_.lock();
    if (!service || !notices_->isStarted()) return;
    // Runs ahead of the snapshot, so whatever it changes already counts in this evaluation.
    if (sources_.tick) sources_.tick();
    notices_->evaluate(noticeFacts(*service, sources_), clock_.now());
}

namespace {

QWidget* visibleTopLevel(const QString& prefix, bool exact) {
    // Widgets can be listed only under a QApplication; with no application object, or a plain
    // QCoreApplication, the answer is none.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QString name = w->objectName();
        const bool named = exact ? name == prefix : name.startsWith(prefix);
        // Qt still counts a minimised window as visible, hence the separate test.
        if (named && w->isVisible() && !w->isMinimized()) return w;
    }
    return nullptr;
}

}  // namespace

// The flag looks auto-connect up on every reading, but the subscription does so just once, when
// the watch is made. Auto-connect must exist by then for its changes to be signalled.
void readAutoConnect(NoticeWatchSources& sources, std::function<std::shared_ptr<AutoConnect>()> autoConnect) {
    sources.autoConnectWaitingForUser = [autoConnect] {
        auto a = autoConnect();
        return a && a->waitingForUser();
    };
    sources.watchAutoConnect = [autoConnect](std::function<void()> changed) {
        auto a = autoConnect();
        return a ? a->watchPublished(std::move(changed)) : Subscription();
    };
}

// Sets the window readings alone; the auto-connect ones keep their defaults until readAutoConnect
// fills them in.
NoticeWatchSources desktopNoticeSources() {
    NoticeWatchSources sources;
    sources.mainWindowShowing = [] { return visibleTopLevel("main", false) != nullptr; };
    sources.setupWindowShowing = [] { return visibleTopLevel("mac-setup", true) != nullptr; };
    return sources;
}

}  // namespace tarnwick
