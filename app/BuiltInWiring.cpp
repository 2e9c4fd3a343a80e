/*
 * Makes one iMac-only mode, one lid state, one refresh switch and one lid watch, and hangs them on
 * the session host's ports as lambdas. Lid news goes from the lid state to the refresh switch;
 * session calls go through the ports to the shared objects. The streaming binding and the
 * display-change hook already on the host are wrapped, not dropped, so they must be set before
 * wireBuiltIn runs. The watchdog, the launch release and the primary-display restore build objects
 * of their own and share none of these.
 */
#include "app/BuiltInWiring.hpp"

#include <QCoreApplication>

#include "builtin/BuiltinRefresh.hpp"
#include "builtin/IMacOnly.hpp"
#include "builtin/IMacOnlyWatchdog.hpp"
#include "builtin/LidClamshellWatch.hpp"
#include "builtin/LidSessionOverride.hpp"
#include "builtin/LidState.hpp"
#include "builtin/PanelSettingMarker.hpp"
#include "builtin/WindowLayoutKeeper.hpp"
#include "builtin/linux/LidToolHooks.hpp"
#include "builtin/linux/LogindBrightness.hpp"
#include "builtin/linux/LogindLid.hpp"
#include "builtin/linux/WatchdogLaunch.hpp"
#include "builtin/x11/RandRBuiltinPanel.hpp"
#include "builtin/x11/X11HotKey.hpp"
#include "builtin/x11/X11WindowLayoutAccess.hpp"
#include "display/DisplayModeController.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

// Given to both the background reader and the main queue's poll, so the two waits can add up: a
// lid change may show about 2 s late.
constexpr double kLidPollSeconds = 1.0;

void writeLine(const std::string& line) { Log("builtin").notice("{}", line); }

// The panel is the output RandR names a panel, unless "TK_BUILTIN_PANEL_OUTPUT"
// names another (a desktop without one, or a test's private X server); the
// backlights are listed under "TK_BACKLIGHT_ROOT" when it is set, and set
// through logind's session call.
std::shared_ptr<BuiltinPanel> desktopPanel() {
    const std::string output = Environment::value("TK_BUILTIN_PANEL_OUTPUT");
    PanelRule rule = isPanelConnector;
    // The whole name must match: "eDP" does not pick an output named "eDP-1".
    if (!output.empty()) rule = [output](const PanelOutputFacts& facts) { return facts.name == output; };
    return RandRBuiltinPanel::connect({}, std::move(rule));
}

IMacOnlySystemDisplay desktopDisplay() {
    IMacOnlySystemDisplay::Sources sources;
    sources.configuration = X11DisplayConfiguration::connect();
    sources.panel = desktopPanel();
    if (const std::string root = Environment::value("TK_BACKLIGHT_ROOT"); !root.empty()) sources.backlightRoot = root;
    // The same standard marker place is used by the app and by the watchdog, so either can find
    // what the other noted about the panel.
    sources.panelMarker = PanelSettingMarker::standard().url();
    sources.sessionBrightness = logindSessionBrightness();
    sources.log = writeLine;
    return IMacOnlySystemDisplay::onLinux(std::move(sources));
}

// These hooks hold the mode weakly. Once it is gone, the questions about it answer none or false,
// the setters do nothing, and only the resume question answers true.
void wireHandOff(SessionHandOffPort& p, const std::shared_ptr<IMacOnly>& imacOnly) {
    std::weak_ptr<IMacOnly> weak = imacOnly;
    p.iMacOnlySessionID = [weak] {
        auto m = weak.lock();
        return m ? m->sessionID.get() : std::nullopt;
    };
    p.iMacOnlyPendingFor = [weak] {
        auto m = weak.lock();
        return m ? m->pendingFor.get() : std::nullopt;
    };
    p.setIMacOnlyPendingFor = [weak](std::optional<std::string> session) {
        if (auto m = weak.lock()) m->pendingFor.set(std::move(session));
    };
    p.iMacOnlyIsOn = [weak] {
        auto m = weak.lock();
        return m && m->isOn.get();
    };
    p.suspendIMacOnlyForLid = [weak] {
        if (auto m = weak.lock()) m->setSuspendedForLid(true);
    };
    p.iMacOnlyMayResumeAfterLid = [weak] {
        auto m = weak.lock();
        // This is not a plain query: resumeAfterLid runs on the mode, and its result is the
        // answer.
        return !m || m->resumeAfterLid();
    };
    p.turnIMacOnlyOn = [weak](uint32_t display, const std::string& session) {
        if (auto m = weak.lock()) m->turnOn(display, session);
    };
    p.turnIMacOnlyOff = [weak](const std::string& reason) {
        if (auto m = weak.lock()) m->turnOff(reason);
    };
    // Three subscriptions are handed out as one: ending the returned Subscription clears all
    // three. `changed` gets no value and must read the ports again, and a step that sets two of
    // the values may call it twice.
    p.watchIMacOnly = [weak](std::function<void()> changed) {
        auto m = weak.lock();
        if (!m) return Subscription();
        auto set = std::make_shared<SubscriptionSet>();
        auto tell = [changed](const auto&) { changed(); };
        set->add(m->isOn.subscribe(tell));
        set->add(m->sessionID.subscribe(tell));
        set->add(m->pendingFor.subscribe(tell));
        return Subscription([set] { set->clear(); });
    };
    p.builtInDisplayOnline = [weak]() -> std::optional<bool> {
        auto m = weak.lock();
        // The display list is checked first, so a list that cannot be read gives none (unknown)
        // instead of false, which means the built-in panel is not there.
        if (!m || !m->display().activeDisplays()) return std::nullopt;
        return m->display().builtinID().has_value();
    };
}

// Unlike the hand-off hooks, these hold their objects strongly, so the mode, the lid state and the
// refresh switch live at least as long as the port.
void wireBuiltInPort(SessionBuiltInPort& p, const std::shared_ptr<IMacOnly>& imacOnly,
                     const std::shared_ptr<LidState>& lid, const std::shared_ptr<BuiltinRefresh>& refresh) {
    p.iMacOnlyInForce = [imacOnly] { return imacOnly->offRouteInForce(); };
    p.turnIMacOnlyOff = [imacOnly](const std::string& reason) { return imacOnly->turnOff(reason); };
    p.iMacOnlyOffDisplay = [imacOnly] { return imacOnly->offDisplay(); };
    p.rereadLid = [lid] { lid->refreshSnapshot(); };
    // The hook that was there is copied into `previous` before the assignment replaces it, and it
    // runs last, after the mode and the refresh switch have heard of the change.
    p.windowLayoutDisplaysChanged = [imacOnly, refresh, previous = p.windowLayoutDisplaysChanged] {
        imacOnly->displaysChanged();
        refresh->displayReconfigured();
        previous();
    };

}

// What an earlier run left behind: the panel's setting, then iMac-only mode.
void recoverFromLastRun(const std::shared_ptr<IMacOnly>& imacOnly) {
    std::string line;
    imacOnly->display().putBackPanelSetting(&line);
    if (!line.empty()) writeLine(line);
    // The stored marker decides here, not isOn: it outlives the process that wrote it, so it also
    // tells of a run that ended without its quit steps.
    if (imacOnly->markerStore().exists()) imacOnly->turnOff("left on by the last run");
}

LidClamshellWatch::Hooks desktopLidToolHooks(std::shared_ptr<UserDefaults> defaults,
                                             std::shared_ptr<DispatchQueue> mainQueue) {
    // The setting is read at each ask, so a change of the lid display mode counts without making
    // the hooks again.
    return lidToolHooks(
        LidToolPaths::standard(), [defaults] { return readLidDisplayMode(*defaults); }, std::move(mainQueue), writeLine);
}

// The app ends: iMac-only mode and the refresh switch put the panel back and
// the lid hold is let go.
void onQuit(std::shared_ptr<IMacOnly> imacOnly, std::shared_ptr<BuiltinRefresh> refresh,
            std::shared_ptr<LidClamshellWatch> watch) {
    // Without an application object nothing is connected, so the wiring has to run after it is
    // made for the quit steps to happen.
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // The connection holds the three objects until the application object goes. A killed process
    // never emits this signal; recoverFromLastRun is there for such a run.
    QObject::connect(app, &QCoreApplication::aboutToQuit, [imacOnly, refresh, watch] {
        imacOnly->turnOff("quit");
        refresh->applicationWillTerminate();
        watch->releaseAll();
    });
}

std::shared_ptr<BuiltinRefresh> makeRefresh(const std::shared_ptr<LidState>& lid, std::shared_ptr<UserDefaults> defaults,
                                            std::shared_ptr<DispatchQueue> mainQueue) {
    BuiltinRefresh::Parts parts;
    parts.panel = desktopPanel();
    parts.mainQueue = std::move(mainQueue);
    parts.log = writeLine;
    // A closed lid counts here only while the lid display mode is on: with the mode off and the
    // lid shut the answer is still false. The iMac-only mode's own lidClosed has no such
    // condition.
    parts.lidClosed = [lid, defaults] { return readLidDisplayMode(*defaults) && lid->snapshot().isClosed; };
    return BuiltinRefresh::make(std::move(parts));
}

// Each session made while the lid display mode is on (outside a test harness)
// gets its own override, named to the lid watch by a number of its own.
void wireLidOverrides(SessionHandOffPort& p, const std::shared_ptr<LidState>& lid,
                      const std::shared_ptr<LidClamshellWatch>& watch, std::shared_ptr<UserDefaults> defaults) {
    // The counter is shared, so copies of the hook go on counting together and no two overrides
    // get the same name. The first is "session 1"; a session without an override uses up no
    // number.
    auto next = std::make_shared<uint64_t>(0);
    p.makeLidOverride = [lid, watch, defaults, next](SessionLidActions actions) -> std::shared_ptr<SessionLidOverride> {
        // The mode is read when the session is made; switching it on later gives a session that
        // already exists no override through this hook.
        if (isRunningUnderTestHost() || !readLidDisplayMode(*defaults)) return nullptr;
        return LidSessionOverride::make(std::move(actions), lid, watch, "session " + std::to_string(++*next), writeLine);
    };
}

// The refresh switch hears each session's virtual display being made and
// going: the session's streaming binding is wrapped as it is bound, under a
// key of the session's own.
void wireRefreshHealing(DisplaySenderSessionHost& host, const std::shared_ptr<BuiltinRefresh>& refresh) {
    auto counter = std::make_shared<uint64_t>(0);
    host.bindStreaming = [refresh, counter, bind = host.bindStreaming](DisplaySenderSessionHost& session) {
        // The earlier binding runs first, so the hooks it puts on the session are the ones copied
        // and wrapped below. Run afterwards, it could overwrite the wrappers and the refresh
        // switch would hear nothing.
        auto binding = bind ? bind(session) : nullptr;
        // Creation and removal use this one key, which lets the refresh switch match them. The
        // count covers every bound session, so the number can differ from that of the same
        // session's lid override.
        const std::string key = "session " + std::to_string(++*counter);
        auto& streaming = session.neighbours.streaming;
        streaming.createReceiverDisplay = [refresh, key, create = streaming.createReceiverDisplay](
                                              const MonitorDisplayProfile& profile) {
            // The two calls enclose the creation, and the second is made whatever `create`
            // returned, so a failed display does not stay announced as still being made.
            refresh->displayWillBeCreated(key);
            auto made = create(profile);
            refresh->displayCreationFinished(key);
            return made;
        };
        auto& display = session.neighbours.virtualDisplay;
        display.destroyDisplay = [refresh, key, destroy = display.destroyDisplay] {
            // Told before the display is destroyed, while it still exists.
            refresh->displayWillBeRemoved(key);
            destroy();
        };
        return binding;
    };
}

// Each session keeping windows gets a keeper of its receiver display's key,
// over this desktop's windows and displays, with its file in "Window layouts".
void wireWindowLayouts(SessionHandOffPort& p, std::shared_ptr<UserDefaults> defaults,
                       std::shared_ptr<DispatchQueue> mainQueue) {
    p.makeWindowLayout = [defaults, mainQueue](const std::string& key) -> std::shared_ptr<SessionWindowLayout> {
        // The setting is checked twice: here it decides whether the session gets a keeper, and the
        // `enabled` hook below lets a keeper already made see it switched off.
        if (!mainQueue || !WindowLayoutKeeper::restoreWindowsEnabled(*defaults)) return nullptr;
        const auto file = WindowLayoutKeeper::layoutFile(WindowLayoutKeeper::layoutFolder(), key);
        WindowLayoutKeeper::Parts parts;
        parts.enabled = [defaults] { return WindowLayoutKeeper::restoreWindowsEnabled(*defaults); };
        parts.access = std::make_shared<X11WindowLayoutAccess>("", X11DisplayConfiguration::connect());
        parts.load = [file] { return WindowLayoutKeeper::readLayoutFile(file); };
        parts.save = [file](const std::string& bytes) { WindowLayoutKeeper::writeLayoutFile(file, bytes, writeLine); };
        parts.mainQueue = mainQueue;
        parts.log = writeLine;
        return WindowLayoutKeeper::make(std::move(parts));
    };
}

}  // namespace

void releaseLidHoldAtLaunch() {
    // This watch serves the one call only and is separate from the one wireBuiltIn makes; it has
    // no main queue.
    LidClamshellWatch::make(desktopLidToolHooks(UserDefaults::standard(), nullptr))->prepareAtLaunch();
}

void wireBuiltIn(DisplaySenderServiceSetup& setup) {
    auto& host = setup.sessionHost;
    // The system bus is read on a thread of the lid's own; the main queue's
    // poll only takes its latest answer.
    auto lid = std::make_shared<LidState>(readInBackground(logindLidReader(), kLidPollSeconds));
    // Without a main queue no poll is started here, and rereadLid is left to fetch a newer answer.
    if (host.mainQueue) lid->pollEvery(host.mainQueue, kLidPollSeconds);
    IMacOnlyParts parts;
    parts.display = desktopDisplay();
    parts.log = writeLine;
    parts.startWatchdog = [] { return launchIMacOnlyWatchdog(writeLine); };
    parts.lidClosed = [lid] { return lid->snapshot().isClosed; };
    // The host's own settings win over the standard ones, and every hook made below reads this
    // same store.
    auto defaults = host.standardDefaults ? host.standardDefaults : UserDefaults::standard();
    parts.route = [defaults] { return readIMacOnlyRoute(*defaults); };
    parts.lid = lid;
    parts.hotKey = x11HotKey(host.mainQueue);
    auto imacOnly = IMacOnly::make(std::move(parts));
    auto refresh = makeRefresh(lid, defaults, host.mainQueue);
    setup.ports.builtinRefresh = [refresh](bool streaming, bool refresh60) { refresh->update(streaming, refresh60); };
    // The refresh switch is held weakly because its lidClosed hook holds the lid state: a strong
    // hold here would close a ring, and neither would be freed.
    auto lidChanges = std::make_shared<Subscription>(lid->subscribe([weak = std::weak_ptr<BuiltinRefresh>(refresh)](
                                                                        const LidSnapshot& snapshot) {
        if (auto r = weak.lock()) r->lidChanged(snapshot.isClosed);
    }));
    // Has to come before rereadLid is set again below. Run later, it would replace that hook, and
    // with it the hold on the lid subscription.
    wireBuiltInPort(host.neighbours.builtIn, imacOnly, lid, refresh);
    wireHandOff(host.neighbours.services.handOff, imacOnly);
    host.neighbours.services.savedBuiltInBrightness = [imacOnly]() -> std::optional<double> {
        // The saved value counts only while the mode is on or suspended for the lid. With 0.6
        // saved and the mode suspended the answer is 0.6; with neither it is none, even if a value
        // is still kept.
        if (!imacOnly->isOn.get() && !imacOnly->suspendedForLid()) return std::nullopt;
        const auto& saved = imacOnly->saved();
        return saved ? std::optional<double>(saved->brightness) : std::nullopt;
    };
    auto watch = LidClamshellWatch::make(desktopLidToolHooks(defaults, host.mainQueue));
    wireLidOverrides(host.neighbours.services.handOff, lid, watch, defaults);
    wireWindowLayouts(host.neighbours.services.handOff, defaults, host.mainQueue);
    wireRefreshHealing(host, refresh);
    onQuit(imacOnly, refresh, watch);
    // The lid's subscription lives as long as the lid's readers.
    host.neighbours.builtIn.rereadLid = [lid, lidChanges] { lid->refreshSnapshot(); };
    if (!isRunningUnderTestHost() && host.mainQueue)
        host.mainQueue->async([imacOnly] { recoverFromLastRun(imacOnly); });
}

std::optional<int> runIMacOnlyWatchdog(const std::vector<std::string>& arguments) {
    // None means the arguments do not ask for the watchdog, and the caller can go on as the
    // ordinary app.
    if (!watchdogParent(arguments)) return std::nullopt;
    IMacOnlyWatchdogParts parts;
    parts.display = desktopDisplay();
    parts.log = writeLine;
    auto reader = logindLidReader();
    // Each ask reads the lid directly; no background reader or poll is set up in this mode.
    parts.lidClosed = [reader] { return readLidSnapshot(reader).isClosed; };
    return imacOnlyWatchdogRun(arguments, std::move(parts));
}

std::function<void()> desktopPrimaryDisplayRestore() {
    return [] {
        // Connected anew at each call, so the returned function holds no display connection
        // between calls; without a connection it does nothing.
        auto configuration = X11DisplayConfiguration::connect();
        if (!configuration) return;
        auto recovery = std::make_shared<DisplayModeSystemRecoveryDisplay>(configuration, desktopDisplay().setDisplayEnabled);
        DisplayModeController controller(configuration, DisplayModeController::appLog(), recovery,
                                         [configuration] { return configuration->mainDisplayID(); });
        controller.restorePrimaryDisplay();
    };
}

}  // namespace tarnwick
