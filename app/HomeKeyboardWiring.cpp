/*
 * Feeds a home window page with one session's keyboard, pointer and trackpad settings. The page
 * reads a full set of live values, sends changes through the setters, and reads again when the
 * watch calls. Settings are spread over the session, the service's preferences and the trackpad
 * wiring, so the feed joins them, using the session's wiring id to find its entries in the
 * trackpad maps. The three are held weakly and the seams by reference, so the seams must outlive
 * the feed.
 */
#include "app/HomeKeyboardWiring.hpp"

#include "app/HelpMenuWiring.hpp"
#include "app/SetupCheckText.hpp"
#include "app/TarnApp.hpp"
#include "app/TarnPermission.hpp"
#include "app/TrackpadWiring.hpp"
#include "autoconfig/ConfigurationCheck.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {
namespace {

using Session = std::shared_ptr<DisplaySenderSession>;

// Reads the values in one go, so the page does not mix old and new ones. The trackpad wiring may
// be null, which leaves the nudge device and the follow state at their defaults.
HomeKeyboardLive liveFacts(ServiceSeams& seams, DisplaySenderService& service, const Session& s,
                           const std::shared_ptr<TrackpadWiring>& trackpad) {
    HomeKeyboardLive live;
    live.language = seams.language.get();
    live.isConnected = s->link.isConnected.get();
    live.role = s->pointer.inputControlRole.get();
    live.swipeKey = s->pointer.desktopSwipeKey.get();
    live.smoothing = s->pointer.pointerSmoothing.get();
    live.supportsSmoothing = s->receiver.receiverSupportsPointerSmoothing.get();
    live.largeCursor = service.preferences.largeCursor.get();
    // Support flags come first, then the chosen and the reported value of the gain, then the same
    // pair for the instant pointer. Keep that order: the page's state depends on telling what was
    // asked for from what the iMac reports.
    live.mouse = homeMouseState(s->receiver.receiverSupportsMouseSpeed.get(),
                                s->receiver.receiverSupportsInstantPointer.get(), s->pointer.iMacMouseGain.get(),
                                s->receiver.reportedMouseGain.get(), s->pointer.instantPointerChoice.get(),
                                s->receiver.reportedInstantPointer.get(), s->instantPointerBlocked());
    if (trackpad) {
        const std::string& id = s->wiring.id;
        if (trackpad->nudge) {
            // Kept in a local so that the iterator below stays valid while it is used. A session
            // with no entry in the map leaves nudgeDevice at its default.
            const auto devices = trackpad->nudge->devices.get();
            if (auto it = devices.find(id); it != devices.end()) live.nudgeDevice = it->second;
        }
        const auto follows = trackpad->follows.get();
        if (auto it = follows.find(id); it != follows.end()) live.follow = it->second;
    }
    // Uses the same facts function that the Help menu wiring offers, so the set-up check is judged
    // from one source.
    live.checks = setupCheckList(setupCheckFacts(service, s));
    return live;
}

// A subscribable value newly read in liveFacts needs a subscription here, or the page stays
// unchanged until something else calls. Owners already gone when the watch begins are skipped, and
// the rest is still watched.
std::shared_ptr<void> watchKeyboard(ServiceSeams& seams, const std::weak_ptr<DisplaySenderService>& weakService,
                                    const std::weak_ptr<DisplaySenderSession>& weak,
                                    const std::weak_ptr<TrackpadWiring>& weakTrackpad, std::function<void()> changed) {
    auto set = std::make_shared<SubscriptionSet>();
    auto tell = [changed](const auto&) { changed(); };
    set->add(seams.language.subscribe(tell));
    if (auto sv = weakService.lock()) set->add(sv->preferences.largeCursor.subscribe(tell));
    if (auto s = weak.lock()) {
        set->add(s->link.isConnected.subscribe(tell));
        set->add(s->pointer.inputControlRole.subscribe(tell));
        set->add(s->pointer.desktopSwipeKey.subscribe(tell));
        set->add(s->pointer.pointerSmoothing.subscribe(tell));
        set->add(s->pointer.iMacMouseGain.subscribe(tell));
        set->add(s->pointer.instantPointerChoice.subscribe(tell));
        set->add(s->receiver.receiverSupportsPointerSmoothing.subscribe(tell));
        set->add(s->receiver.receiverSupportsMouseSpeed.subscribe(tell));
        set->add(s->receiver.receiverSupportsInstantPointer.subscribe(tell));
        set->add(s->receiver.reportedMouseGain.subscribe(tell));
        set->add(s->receiver.reportedInstantPointer.subscribe(tell));
        set->add(s->receiver.receiverInputMonitoringTrustedHint.subscribe(tell));
        set->add(s->receiver.receiverAccessibilityTrustedHint.subscribe(tell));
        set->add(s->receiver.receiverOpenedPermissions.subscribe(tell));
        set->add(s->receiver.receiverOpenPaneVersion.subscribe(tell));
        set->add(s->forward.displaySettingsSnapshot.subscribe(tell));
    }
    if (auto t = weakTrackpad.lock()) {
        set->add(t->follows.subscribe(tell));
        if (t->nudge) set->add(t->nudge->devices.subscribe(tell));
    }
    // The set lives in the deleter, so the caller must keep the returned pointer; letting the last
    // copy go ends the subscriptions.
    return std::shared_ptr<void>(set.get(), [set](void*) { set->clear(); });
}

HomeKeyboardPageFeed keyboardFeed(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                                  const Session& session, const std::shared_ptr<TrackpadWiring>& trackpad) {
    std::weak_ptr<DisplaySenderService> weakService = service;
    std::weak_ptr<DisplaySenderSession> weak = session;
    std::weak_ptr<TrackpadWiring> weakTrackpad = trackpad;
    // The id is copied out so that the trackpad callbacks below need only the trackpad wiring, not
    // the session.
    const std::string id = session->wiring.id;
    HomeKeyboardPageFeed feed;
    // Service and session are both needed, and without either the page gets default values. The
    // trackpad may be missing, and then the other settings still show.
    feed.live = [&seams, weakService, weak, weakTrackpad] {
        auto sv = weakService.lock();
        auto s = weak.lock();
        return sv && s ? liveFacts(seams, *sv, s, weakTrackpad.lock()) : HomeKeyboardLive{};
    };
    feed.setRole = [weakService, weak](InputControlRole role) {
        auto sv = weakService.lock();
        if (auto s = weak.lock(); sv && s) sv->setInputControlRole(role, s);
    };
    feed.setSwipeKey = [weak](const std::string& tag) {
        if (auto s = weak.lock()) s->setDesktopSwipeKey(tag);
    };
    feed.setMouseGain = [weak](double gain) {
        if (auto s = weak.lock()) {
            // Stored before sending, because sendIMacMouseSettings takes no argument and so has to
            // find the new gain in the session. Sending first would pass on the old one. The
            // instant pointer setter below keeps the same order.
            s->pointer.iMacMouseGain.set(gain);
            s->sendIMacMouseSettings();
        }
    };
    feed.setInstantPointer = [weak](bool on) {
        if (auto s = weak.lock()) {
            s->pointer.instantPointerChoice.set(on);
            s->sendIMacMouseSettings();
        }
    };
    feed.setLargeCursor = [weakService, weak](bool on) {
        // Stored for every session (and the defaults), then applied to this one.
        if (auto sv = weakService.lock()) sv->setLargeCursor(on);
        if (auto s = weak.lock()) s->scheduleApplySettings();
    };
    feed.setSmoothing = [weak](PointerSmoothing choice) {
        if (auto s = weak.lock()) s->setPointerSmoothing(choice);
    };
    feed.openOnIMac = [weak](TarnPermission permission) {
        if (auto s = weak.lock()) s->requestIMacOpenPane(toString(permission));
    };
    // This computer's permissions read granted here: no settings page opens.
    feed.openSystemSettings = [](TarnPermission permission) { TarnPermissions::openSettings(permission); };
    // Help needs the nudge part as well as the trackpad wiring, while retrying a move needs only
    // the wiring.
    feed.openPointerHomeHelp = [weakTrackpad, id] {
        if (auto t = weakTrackpad.lock(); t && t->nudge) t->nudge->openHelp(id);
    };
    feed.retryTrackpadMove = [weakTrackpad, id] {
        if (auto t = weakTrackpad.lock()) t->retryMove(id);
    };
    // Without the seam nothing opens and done is not called.
    feed.openDisplaysSettings = [&seams](std::function<void(bool opened)> done) {
        if (seams.homeActions.openDisplaySettings) seams.homeActions.openDisplaySettings(std::move(done));
    };
    feed.watch = [&seams, weakService, weak, weakTrackpad](std::function<void()> changed) {
        return watchKeyboard(seams, weakService, weak, weakTrackpad, std::move(changed));
    };
    return feed;
}

}  // namespace

void wireHomeKeyboardPage(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                          const std::shared_ptr<TrackpadWiring>& trackpad) {
    std::weak_ptr<DisplaySenderService> weakService = service;
    std::weak_ptr<TrackpadWiring> weakTrackpad = trackpad;
    // A missing service or session means no page, but a missing trackpad wiring does not: it is
    // passed on as null and the feed copes with it.
    seams.homeKeyboardPage = [&seams, weakService, weakTrackpad](HomeSessionId id) -> std::optional<HomeKeyboardPageFeed> {
        auto sv = weakService.lock();
        auto session = seams.homeSession ? seams.homeSession(id) : nullptr;
        if (!sv || !session) return std::nullopt;
        return keyboardFeed(seams, sv, session, weakTrackpad.lock());
    };
}

}  // namespace tarnwick
