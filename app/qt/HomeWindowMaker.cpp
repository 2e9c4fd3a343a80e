/*
 * Gathers what the home window needs from the app and hands it over as closures. `rootPorts`
 * serves the navigation root, and `makeHomeWindow` fills the sources for texts, pages, the garden
 * and watching. Many service seams may be unset, so the closures test them at each call and fall
 * back to an empty list, no page or no action. The closures hold the app and the defaults by
 * reference, so both must outlive the window. Changes come back through `watchSessions`, which
 * merges several subscriptions into one.
 */
#include "app/qt/HomeWindowMaker.hpp"

#include <map>

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "app/TarnApp.hpp"
#include "app/TarnPermission.hpp"
#include "garden/qt/GardenScene.hpp"
#include "kit/AppearanceSettings.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/home/HomeLabels.hpp"
#include "ui/home/qt/DrivePage.hpp"
#include "ui/home/qt/HomeCameraPage.hpp"
#include "ui/home/qt/HomeSoundPageView.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"
#include "ui/home/qt/HomeKeyboardPage.hpp"
#include "ui/home/qt/HomeWindow.hpp"
#include "ui/home/qt/PointerHomeNoticeRow.hpp"
#include "ui/home/qt/PointerHomeNudgePresentation.hpp"

namespace tarnwick {
namespace {

constexpr const char* kFirstRunDoneKey = "app.tarnwick.preferences.firstRunDone";
constexpr const char* kFirstRunStepKey = "app.tarnwick.preferences.firstRunStep";
constexpr const char* kShowGardenKey = "app.tarnwick.showGarden";

// `setup` is taken by value and its routes are moved into the ports one by one, so each route has
// a single holder.
HomeRootPorts rootPorts(TarnApp& app, UserDefaults& defaults, HomeSetupRoutes setup) {
    HomeRootPorts p;
    p.sessions = [&app] {
        return app.service.homeSessions ? app.service.homeSessions() : std::vector<HomeRootSession>{};
    };
    p.firstRunDone = [&defaults] { return defaults.boolForKey(kFirstRunDoneKey); };
    p.setFirstRunDone = [&defaults] { defaults.set(kFirstRunDoneKey, true); };
    p.openFirstRun = std::move(setup.openFirstRun);
    p.openGuide = std::move(setup.openGuide);
    p.openPermissions = [&defaults, open = std::move(setup.openPermissions)] {
        // The step is stored before the route opens, so a set-up that reads this key on opening
        // finds 1 and not an older step.
        defaults.set(kFirstRunStepKey, int64_t(1));
        if (open) open();
    };
    p.closeSetup = std::move(setup.closeSetup);
    p.openAbout = [&app] { app.openAbout(); };
    p.openPointerHomeHelp = [&app] {
        if (app.service.pointerHome) app.service.pointerHome->openHelpFromNotice();
    };
    p.attentionChecks = [&app](const std::string& key) {
        return app.service.homeAttentionChecks ? app.service.homeAttentionChecks(key) : std::vector<std::string>{};
    };
    // The set-up check's one missing permission of this computer: its settings,
    // as the connection page's own buttons open them.
    p.openPrivacyPane = [](const std::string& check) {
        // Built once and shared by later calls. A check with no entry here opens nothing.
        static const std::map<std::string, TarnPermission> permissions{
            {"screen_recording", TarnPermission::screenRecording},
            {"sender_input_monitoring", TarnPermission::inputMonitoring},
            {"sender_accessibility", TarnPermission::accessibility}};
        if (auto it = permissions.find(check); it != permissions.end()) TarnPermissions::openSettings(it->second);
    };
    return p;
}

}  // namespace

HomeWindow* makeHomeWindow(TarnApp& app, UserDefaults& defaults, std::shared_ptr<HomeNavigator> navigator,
                           HomeSetupRoutes setup) {
    // The app's shared requests are used where they exist; otherwise the window gets a queue of
    // its own, so the root has one either way.
    auto requests = app.service.homeRequests ? app.service.homeRequests : std::make_shared<HomeRequests>();
    auto root = std::make_unique<HomeRoot>(std::move(navigator), requests, rootPorts(app, defaults, std::move(setup)));
    HomeWindowSources sources;
    sources.language = [&app] { return app.language(); };
    // GNOME's title-bar double click through the settings portal; a test's run asks no desktop.
    sources.titlebarDoubleClick = []() -> std::optional<std::string> {
        // Under a test host the answer is "no setting", and the portal is not asked.
        if (isRunningUnderTestHost()) return std::nullopt;
        return readPortalText("org.gnome.desktop.wm.preferences", "action-double-click-titlebar");
    };
    sources.lines = [&app] {
        return app.service.homeLines ? app.service.homeLines() : std::vector<HomeSessionLine>{};
    };
    // The computer's name is read once, when the window is made, while the language is asked at
    // each call, so the label follows a change of language but not a new computer name.
    sources.thisMacTitle = [&app, name = thisComputerName()] { return thisMacHostLabel(name, app.language()); };
    sources.computerName = [&app, name = thisComputerName()] {
        return name.value_or(app.text("sender.home.this_computer_unnamed"));
    };
    sources.overallStatus = [&app] {
        return app.service.homeOverallStatus ? app.service.homeOverallStatus() : std::string();
    };
    sources.text = [&app](const char* key) { return app.text(key); };
    // `contains` tells a key that was never stored from a stored false: with no key or a stored
    // true the garden shows, and with a stored false there is no widget.
    sources.makeGarden = [&app, &defaults]() -> QWidget* {
        // The corner shows unless the person turned the garden off.
        if (defaults.contains(kShowGardenKey) && !defaults.boolForKey(kShowGardenKey)) return nullptr;
        GardenScene::Sources garden;
        garden.options.language = app.language();
        garden.options.small = true;
        // The starting state is read here; later changes come through the subscription below.
        garden.options.streaming = !app.service.streamedDisplays.get().empty();
        garden.garden = app.service.garden.lock();
        garden.seeds = randomUInt64;
        garden.simSeed = randomUInt64();
        auto* scene = new GardenScene(std::move(garden));
        scene->setFrame(8, true);
        // The garden learns when a stream starts or ends; the watch ends with the scene.
        QPointer<GardenScene> weakScene = scene;
        // The subscription sits in a shared pointer because the closure that holds it must be
        // copyable. The weak pointer turns null when the scene is deleted, so a late change does
        // not touch a dead widget.
        auto watch = std::make_shared<Subscription>(app.service.streamedDisplays.subscribe(
            [weakScene](const std::set<uint32_t>& displays) {
                if (weakScene) weakScene->setStreaming(!displays.empty());
            }));
        // The reset ends the subscription when the scene goes, whoever deletes it.
        QObject::connect(scene, &QObject::destroyed, [watch]() mutable { watch.reset(); });
        return scene;
    };
    // The page makers share one pattern: ask the service for this session's feed, move it into a
    // new page, and return null if there is none, as for a session that has ended.
    sources.makeDrivePage = [&app](HomeSessionId id) -> QWidget* {
        auto feed = app.service.homeDrivePage ? app.service.homeDrivePage(id) : std::nullopt;
        return feed ? makeDrivePage(std::move(*feed)) : nullptr;
    };
    sources.makeDisplayPage = [&app](HomeSessionId id, bool arrivedFromLive, auto openSheet) -> QWidget* {
        auto feed = app.service.homeDisplayPage ? app.service.homeDisplayPage(id) : std::nullopt;
        if (!feed) return nullptr;
        // The service's feed does not decide these two values here: the window says how the page
        // was reached, and reduced motion is asked from the app whenever the page needs it.
        feed->arrivedFromLive = arrivedFromLive;
        feed->reduceMotion = [&app] { return app.reduceMotion(); };
        return makeHomeDisplayPage(std::move(*feed), std::move(openSheet));
    };
    sources.makeCameraPage = [&app](HomeSessionId id) -> QWidget* {
        auto feed = app.service.homeCameraPage ? app.service.homeCameraPage(id) : std::nullopt;
        return feed ? new HomeCameraPage(std::move(*feed)) : nullptr;
    };
    sources.makeSoundPage = [&app](HomeSessionId id) -> QWidget* {
        auto feed = app.service.homeSoundPage ? app.service.homeSoundPage(id) : std::nullopt;
        return feed ? new HomeSoundPageView(std::move(*feed)) : nullptr;
    };
    sources.openCableHelp = [&app] {
        if (app.service.homeOpenCableHelp) app.service.homeOpenCableHelp();
    };
    sources.lookForIMacs = [&app](bool shown) {
        if (app.service.homeLookForIMacs) app.service.homeLookForIMacs(shown);
    };
    sources.makeKeyboardPage = [&app](HomeSessionId id) -> QWidget* {
        auto feed = app.service.homeKeyboardPage ? app.service.homeKeyboardPage(id) : std::nullopt;
        // The feed is checked before the notice maker is built, since without a feed there is no
        // page to put a notice on.
        if (!feed) return nullptr;
        // The pointer-home notice sits at the top of the page while its session is nudged.
        auto notice = [&app](PointerHomeNudge::Device device, bool pairs, std::function<void()> help) -> QWidget* {
            return makePointerHomeNoticeRow(device, pairs, std::move(help),
                                            [&app](std::string_view key) { return app.text(std::string(key)); });
        };
        return new HomeKeyboardPage(std::move(*feed), notice);
    };
    // Unlike the makers above this hands on the feed itself, and the window gets an empty optional
    // when the seam is unset.
    sources.connectionFeed = [&app](HomeSessionId id) {
        return app.service.homeConnectionPage ? app.service.homeConnectionPage(id) : std::nullopt;
    };
    // One callback stands for five published values and up to two optional watches. It carries no
    // detail of what changed, so the receiver has to read its sources again.
    sources.watchSessions = [&app](std::function<void()> changed) {
        auto set = std::make_shared<SubscriptionSet>();
        set->add(app.service.panelRows.subscribe([changed](const auto&) { changed(); }));
        set->add(app.service.sessionPhases.subscribe([changed](const auto&) { changed(); }));
        set->add(app.service.serviceChanges.subscribe([changed](const auto&) { changed(); }));
        set->add(app.service.language.subscribe([changed](const auto&) { changed(); }));
        set->add(app.service.gardenStageWord.subscribe([changed](const auto&) { changed(); }));
        if (app.service.homeActions.watchInterfaces) set->add(app.service.homeActions.watchInterfaces(changed));
        if (app.service.homeActions.watchAutoConnect) set->add(app.service.homeActions.watchAutoConnect(changed));
        // The returned subscription holds the set, so ending it clears the whole group; without
        // that capture the set would be destroyed on return and its subscriptions with it.
        return Subscription([set] { set->clear(); });
    };
    sources.gardenStage = [&app] {
        const std::string word = app.service.gardenStageWord.get();
        // The word is the last part of the text key: "wick" looks up "sender.garden.stage.wick".
        // An empty word gives an empty text without a lookup.
        return word.empty() ? std::string() : app.text(("sender.garden.stage." + word).c_str());
    };
    sources.actions = app.service.homeActions;
    // Replaces one entry of the copied actions, so it must come after the copy, which would
    // otherwise overwrite it.
    sources.actions.openGuide = [&app](const std::string& key) {
        if (app.service.openSetupGuide) app.service.openSetupGuide(key);
    };
    sources.watchSwitch = [] { return isWatchOnIMacEnabledNow(); };
    // The window knows a session by its home id, while the watch model is asked by the id in the
    // session's wiring, so the session is looked up first. A session that is gone gives no model.
    sources.watch = [&app](HomeSessionId id) -> std::optional<WatchViewModel> {
        auto session = app.service.homeSession ? app.service.homeSession(id) : nullptr;
        if (!session || !app.service.watchModel) return std::nullopt;
        return app.service.watchModel(session->wiring.id);
    };
    sources.watchAction = [&app](HomeSessionId id, WatchAction action) {
        auto session = app.service.homeSession ? app.service.homeSession(id) : nullptr;
        // The session is looked up anew at each action, so one sent after the session ended is
        // dropped.
        if (session && app.service.watchAction) app.service.watchAction(session->wiring.id, action);
    };
    // Requests posted while no window was there are taken when it shows.
    auto* window = new HomeWindow(std::move(root), std::move(sources));
    // Comes after the window is made because the sheet needs it to sit over.
    presentPointerHomeHelp(app.service.pointerHome, window);  // the help sheet over the home window
    return window;
}

// The two actions belong to the home window and the menu only shows them, so their titles are set
// on the shared objects and the window must outlive its place in the menu. They are renamed here
// at each call, which lets a refilled menu follow the language.
void addHistoryItems(QMenu& menu, HomeWindow& home, DisplaySenderLanguage language) {
    home.backAction()->setText(QString::fromStdString(localizedText("sender.home.back", language)));
    home.forwardAction()->setText(QString::fromStdString(localizedText("sender.home.forward", language)));
    menu.addAction(home.backAction());
    menu.addAction(home.forwardAction());
    menu.addSeparator();
}

}  // namespace tarnwick
