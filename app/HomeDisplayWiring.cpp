/*
 * Turns one session into the feed of a home window page: a snapshot of plain facts, the operations
 * the page may ask for, and a watch that says when to read the facts again. Operations go to the
 * session, its services or the service, and their results come back as changed values through the
 * watch. The service and session are held weakly, so callbacks must lock them before use, while
 * the seams are held by reference and must outlive the feed. Profile file names are the exception
 * to main queue work: they are read on a separate queue and handed back.
 */
#include "app/HomeDisplayWiring.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "app/TarnApp.hpp"
#include "kit/AppearanceSettings.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWarmth.hpp"
#include "ui/home/HomeProfileWatch.hpp"
#include "ui/panel/SessionStatus.hpp"
#include "ui/settings/ColourProfileChoices.hpp"
#include "ui/settings/InstalledColourProfile.hpp"

namespace tarnwick {
namespace {

// A profile or size the session does not have stays empty in the result, so the page can tell a
// missing value from a real one.
DisplaySettingsSnapshot snapshotOf(const SessionDisplaySnapshot& s) {
    DisplaySettingsSnapshot out;
    if (s.profile) out.profile = DisplaySettingsSnapshot::Profile{s.profile->name, s.profile->setAutomatically};
    if (s.size)
        out.size = DisplaySettingsSnapshot::Size{{int(s.size->pixelWidth), int(s.size->pixelHeight)},
                                                 {int(s.size->looksLikeWidth), int(s.size->looksLikeHeight)}};
    return out;
}

// The values read here are also subscribed to in displayFeed's watch. A value added here needs a
// subscription there too, or the page would show it late.
HomeLightFacts lightOf(const DisplaySenderSession& s) {
    HomeLightFacts light;
    light.supportsNightShift = s.receiver.receiverSupportsNightShift.get();
    light.supportsNightShiftStrength = s.receiver.receiverSupportsNightShiftStrength.get();
    light.supportsPinkEdges = s.receiver.receiverSupportsPinkEdges.get();
    light.matchThisMacDisplayTone = s.tone.matchThisMacDisplayTone.get();
    light.nightShiftStrength = s.tone.nightShiftStrength.get();
    light.manualNightShiftStrength = s.tone.manualNightShiftStrength.get();
    light.pinkEdgesEnabled = s.tone.pinkEdgesEnabled.get();
    light.sunriseEnabled = s.tone.sunriseEnabled.get();
    return light;
}

// The colour and edges and the sunrise rows' operations on the session.
HomeLightActions lightActions(const std::shared_ptr<DisplaySenderService>& service,
                              const std::weak_ptr<DisplaySenderSession>& weak) {
    // Operations that go through services need both the session and its services, and do nothing
    // when either is absent. Those called on the session itself, such as setFollows and
    // setSunrise, need only the session.
    HomeLightActions light;
    light.setFollows = [weak](bool on) {
        if (auto s = weak.lock()) s->setMatchThisMacDisplayTone(on);
    };
    light.setWarmth = [weak](double level) {
        if (auto s = weak.lock(); s && s->services) s->services->warmth().setIMacWarmth(level);
    };
    light.setEditingWarmth = [weak](bool editing) {
        if (auto s = weak.lock(); s && s->services) s->services->warmth().setWarmthEditing(editing);
    };
    light.setPinkEdges = [weak](bool on) {
        if (auto s = weak.lock(); s && s->services) s->services->setPinkEdgesEnabled(on);
    };
    light.calibrate = [weak] {
        if (auto s = weak.lock(); s && s->services) s->services->requestHalvane();
    };
    light.setSunrise = [weak](bool on) {
        if (auto s = weak.lock()) s->setSunriseEnabled(on);
    };
    std::weak_ptr<DisplaySenderService> weakService = service;
    // The address is looked up at the call, through the service, so the page does not hold a copy
    // that could go out of date.
    light.companionAddress = [weakService] {
        auto sv = weakService.lock();
        return sv ? sv->appLinks.companionSite : std::string();
    };
    light.openAddress = [](const std::string& address) {
        // Searching backwards from position 0 tests just the start of the text: a match gives 0,
        // anything else gives npos. The test is case-sensitive, so an address starting with http:
        // or with HTTPS in capitals is ignored.
        if (address.rfind("https://", 0) == 0) QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    return light;
}

// What the session's cable issue reads of it, so a new issue shows at once.
template <class Tell>
void addCableIssueWatch(SubscriptionSet& set, DisplaySenderSession& s, const Tell& tell) {
    set.add(s.link.transportKind.subscribe(tell));
    set.add(s.link.receiverIP.subscribe(tell));
    set.add(s.link.localInterfaceIP.subscribe(tell));
    set.add(s.link.selectedReceiverID.subscribe(tell));
    set.add(s.link.cablePortOutcome.subscribe(tell));
    set.add(s.link.statusText.subscribe(tell));
    set.add(s.link.isCableLinkDeniedByPolicy.subscribe(tell));
    set.add(s.link.isDialling.subscribe(tell));
}

// The window's own line wins where there is one, so the page and the window agree on name, phase
// and status. Without a line the name and phase come from the session, the status line is empty,
// and waitingAtCable, updating and thunderboltNotHolding are false.
HomeDisplayFacts factsOf(const DisplaySenderService& service, const std::shared_ptr<DisplaySenderSession>& session,
                         const std::optional<HomeSessionLine>& line) {
    const DisplaySenderSession& s = *session;
    HomeDisplayFacts f;
    f.name = line ? line->name : displayName(service, session);
    f.phase = line ? homeDisplayPhase(line->phase, line->issue.has_value()) : panelPhase(s);
    f.waitingAtCable = line && line->readyOnCable;
    f.statusLine = line ? line->statusLine : std::string();
    f.transport = s.link.transportKind.get();
    f.updating = line && line->updating;
    f.thunderboltNotHolding = line && line->thunderboltNotHolding;
    // Only the lowest bit counts here: a condition of 3 reads as locked, a condition of 2 does
    // not.
    f.locked = (s.receiver.receiverCondition.get() & 1) != 0;
    // The panel size, the model and the profile match keep the defaults of HomeDisplayFacts until
    // the iMac's profile is known, and the last two also need its capability.
    if (const auto& profile = s.receiver.activeProfile) {
        f.panelWidth = profile->panelWidth;
        f.panelHeight = profile->panelHeight;
        if (profile->capability) {
            f.model = profile->capability->model;
            f.ownProfileMatches = isPresetColourSpaceName(profile->capability->colourSpace);
        }
    }
    f.preset = s.capture.capturePreset.get();
    // This is a plain member with nothing to subscribe to, so a change in it reaches the page when
    // some watched value causes the next reading.
    f.refreshHz = s.capture.sessionVDRefresh;
    f.presetRefreshHz = s.virtualDisplayRefreshHz();
    f.source = s.capture.captureSource.get();
    // Without services the display mode keeps its default, so the page must cope with that value
    // while a session has none.
    if (s.services) f.displayMode = s.services->handOff().currentDisplayMode();
    f.lidHolds = s.host().neighbours.settings.lidOverrideActive();
    f.sunriseOn = s.tone.sunriseEnabled.get();
    f.snapshot = snapshotOf(s.forward.displaySettingsSnapshot.get());
    f.colourProfile = s.settings.colourProfile.get();
    if (s.host().standardDefaults)
        f.colourMenuEnabled = s.host().neighbours.settings.colourProfileMenuEnabled(*s.host().standardDefaults);
    f.brightness = s.tone.brightness.get();
    f.brightnessMode = s.tone.brightnessMode.get();
    f.supportsRoomLight = s.receiver.receiverSupportsAutoBrightness.get();
    f.light = lightOf(s);
    return f;
}

// The weak pointers made here are copied into the callbacks. Capturing the shared pointers instead
// would let an open page keep an ended session alive.
HomeDisplayPageFeed displayFeed(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                                const std::shared_ptr<DisplaySenderSession>& session, HomeSessionId id,
                                const HomeDisplayPorts& ports) {
    std::weak_ptr<DisplaySenderService> weakService = service;
    std::weak_ptr<DisplaySenderSession> weak = session;
    HomeDisplayPageFeed feed;
    HomeDisplayFacts last;
    // The last facts live inside the callback, hence mutable. If the session or service goes, the
    // page keeps showing what it last read; if that happens before a first reading, it gets
    // default facts. A copy of the callback carries its own last facts from then on.
    feed.facts = [&seams, weakService, weak, id, last]() mutable {
        auto sv = weakService.lock();
        auto s = weak.lock();
        if (!sv || !s) return last;  // the page is about to go with its session
        // Stays empty when the seam is unset or no line has this id, and factsOf then falls back
        // to the session.
        std::optional<HomeSessionLine> line;
        if (seams.homeLines)
            for (auto& l : seams.homeLines())
                if (l.id == id) line = std::move(l);
        last = factsOf(*sv, s, line);
        return last;
    };
    feed.language = [&seams] { return seams.language.get(); };
    // What factsOf reads through a subscribable value should be subscribed to here. The session
    // part is set up once, so a watch begun after the session has gone covers just the seams and,
    // if it is still there, the service.
    feed.watch = [&seams, weakService, weak](std::function<void()> changed) -> std::shared_ptr<void> {
        auto set = std::make_shared<SubscriptionSet>();
        // Generic because the subscribed values have different types. The new value is dropped,
        // since the page reads the facts afresh.
        auto tell = [changed](const auto&) { changed(); };
        set->add(seams.sessionPhases.subscribe(tell));
        set->add(seams.panelRows.subscribe(tell));
        set->add(seams.language.subscribe(tell));
        if (auto s = weak.lock()) {
            set->add(s->link.isStreaming.subscribe(tell));
            set->add(s->link.isConnected.subscribe(tell));
            set->add(s->capture.capturePreset.subscribe(tell));
            set->add(s->capture.captureSource.subscribe(tell));
            set->add(s->forward.displaySettingsSnapshot.subscribe(tell));
            set->add(s->settings.colourProfile.subscribe(tell));
            set->add(s->tone.brightness.subscribe(tell));
            set->add(s->tone.brightnessMode.subscribe(tell));
            set->add(s->tone.sunriseEnabled.subscribe(tell));
            set->add(s->receiver.receiverCondition.subscribe(tell));
            set->add(s->receiver.receiverSupportsAutoBrightness.subscribe(tell));
            set->add(s->receiver.receiverSupportsNightShift.subscribe(tell));
            set->add(s->receiver.receiverSupportsNightShiftStrength.subscribe(tell));
            set->add(s->receiver.receiverSupportsPinkEdges.subscribe(tell));
            set->add(s->tone.matchThisMacDisplayTone.subscribe(tell));
            set->add(s->tone.nightShiftStrength.subscribe(tell));
            set->add(s->tone.manualNightShiftStrength.subscribe(tell));
            set->add(s->tone.pinkEdgesEnabled.subscribe(tell));
            // The cable values are not all facts of the page itself, but they can change the issue
            // on the window's line, from which factsOf takes the phase.
            addCableIssueWatch(*set, *s, tell);
            // iMac only turned on or off elsewhere, or the lid closing or opening.
            if (s->services) set->add(s->services->handOff().watchDisplayMode(changed));
        }
        if (auto sv = weakService.lock()) set->add(sv->discoveredReceivers.subscribe(tell));
        if (seams.homeActions.watchAutoConnect) set->add(seams.homeActions.watchAutoConnect(changed));
        // The returned pointer shows the set's address but owns it through the deleter. When the
        // last copy goes, the set is cleared and changed is no longer called from these
        // subscriptions.
        return std::shared_ptr<void>(set.get(), [set](void*) { set->clear(); });
    };
    // The choice goes through the service's ports rather than the session, so both must still be
    // there.
    feed.chooseDisplayMode = [weakService, weak](DisplayMode mode) {
        auto sv = weakService.lock();
        auto s = weak.lock();
        if (sv && s) sv->ports().chooseDisplayMode(*s, mode);
    };
    feed.updateSnapshot = [weak] {
        if (auto s = weak.lock()) s->updateDisplaySettingsSnapshot();
    };
    feed.choosePreset = [weak](DisplayCapturePreset preset) {
        auto s = weak.lock();
        // Choosing the preset already in force stops here, so it neither refreshes the summary nor
        // schedules another apply.
        if (!s || s->capture.capturePreset.get() == preset) return;
        // The value is stored before the summary is refreshed and the apply is scheduled, so both
        // start with the new preset in the session. Scheduling first could apply the old one.
        s->capture.capturePreset.set(preset);
        s->refreshStreamSummary(s->capture.captureSource.get(), preset);
        s->scheduleApplySettings();
    };
    feed.chooseColourProfile = [weak](const ColourProfileChoice& choice) {
        if (auto s = weak.lock()) s->chooseColourProfile(choice);
    };
    feed.setBrightness = [weak](double level) {
        if (auto s = weak.lock(); s && s->services) s->services->light().setBrightnessFromSlider(level);
    };
    // Unlike setBrightness, this sets a flag on the session directly and so works without
    // services.
    feed.setEditingBrightness = [weak](bool editing) {
        if (auto s = weak.lock()) s->tone.editingBrightness = editing;
    };
    feed.setBrightnessMode = [weak](LightMode mode) {
        if (auto s = weak.lock(); s && s->services) s->services->light().setBrightnessMode(mode);
    };
    // With the seam unset nothing happens and done is not called, so the page must not depend on
    // an answer.
    feed.openDisplaysSettings = [&seams](std::function<void(bool opened)> done) {
        if (seams.homeActions.openDisplaySettings) seams.homeActions.openDisplaySettings(std::move(done));
    };
    // A fixed place is given only while the session streams; empty covers a lost session, a
    // session not streaming, and a virtual display with no fixed place.
    feed.fixedDisplayPlace = [weak]() -> std::optional<DisplaySide> {
        auto s = weak.lock();
        if (!s || !s->link.isStreaming.get()) return std::nullopt;
        return s->host().neighbours.virtualDisplay.fixedPlace();
    };
    // Read on the pool's profile queue; the name goes back through the main queue.
    std::weak_ptr<DispatchQueue> mainQueue = service->mainQueue();
    // The callback owns a reference to the reading queue, but holds the main queue weakly. A file
    // that gives no profile still answers, with an empty name. If there is no reading queue, or
    // the main queue has gone by the time the file is read, named is not called.
    feed.readProfileName = [reads = ports.profileReads, mainQueue](
                               const std::filesystem::path& file,
                               std::function<void(std::optional<std::string>)> named) {
        if (!reads) return;
        // Mutable so that named can be moved on to the main queue's block. The file is read here,
        // off the main queue, so a slow disk does not hold up the window.
        reads->async([file, named = std::move(named), mainQueue]() mutable {
            std::optional<std::string> name;
            if (auto profile = InstalledColourProfile::fromFile(file)) name = profile->name;
            if (auto queue = mainQueue.lock())
                queue->async([named = std::move(named), name = std::move(name)] { named(name); });
        });
    };
    feed.anySessionStreaming = [weakService] {
        auto sv = weakService.lock();
        return sv && sv->isAnySessionStreaming();
    };
    feed.watchProfiles = ports.watchProfiles;
    // The page's clock runs on the service's main queue, the same queue that profile names come
    // back on.
    feed.clock = Clock::on(service->mainQueue());
    feed.reduceMotion = ports.reduceMotion;
    feed.light = lightActions(service, weak);
    return feed;
}

}  // namespace

// Leaves profileReads unset, which wireHomeDisplayPage then fills with a queue of its own.
HomeDisplayPorts desktopHomeDisplayPorts(std::shared_ptr<DispatchQueue> mainQueue) {
    HomeDisplayPorts ports;
    // The desktop's own reduce-motion setting (the preference where it says nothing).
    ports.reduceMotion = reduceMotionSource(desktopAppearanceSettings(), UserDefaults::standard());
    std::weak_ptr<DispatchQueue> weak = mainQueue;
    // The watcher is given a way to post its blocks to the main queue. The queue is held weakly,
    // so once it has gone the blocks are dropped rather than run elsewhere.
    ports.watchProfiles = [weak](std::function<void()> changed) {
        return watchColourProfileProperties(std::move(changed), [weak](std::function<void()> block) {
            if (auto queue = weak.lock()) queue->async(std::move(block));
        });
    };
    return ports;
}

void wireHomeDisplayPage(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                         HomeDisplayPorts ports) {
    std::weak_ptr<DisplaySenderService> weak = service;
    // Made before the lambda copies the ports, so the pages opened later share this one queue
    // instead of making one per page.
    if (!ports.profileReads) ports.profileReads = DispatchQueue::make("app.tarnwick.home.profile-names");
    // The session is looked up when a page is asked for, not at wiring time. An unset homeSession,
    // an unknown id or a lost service gives no feed.
    seams.homeDisplayPage = [&seams, weak, ports](HomeSessionId id) -> std::optional<HomeDisplayPageFeed> {
        auto sv = weak.lock();
        auto session = seams.homeSession ? seams.homeSession(id) : nullptr;
        if (!sv || !session) return std::nullopt;
        return displayFeed(seams, sv, session, id, ports);
    };
}

}  // namespace tarnwick
