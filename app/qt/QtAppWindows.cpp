#include "app/qt/QtAppWindows.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <utility>

#include "app/DriveWiring.hpp"
#include "app/MenuBarTitles.hpp"
#include "app/StreamedScreens.hpp"
#include "app/TarnUpdater.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "app/qt/AboutWindow.hpp"
#include "app/qt/AboutGardenWiring.hpp"
#include "app/qt/HelpMenuView.hpp"
#include "app/qt/MenuBarKeys.hpp"
#include "app/qt/TermsLineView.hpp"
#include "app/qt/HomeWindowMaker.hpp"
#include "app/qt/DiagnosticsWindowMaker.hpp"
#include "app/qt/MenuPanelWindow.hpp"
#include "app/SnapshotWiring.hpp"
#include "ui/setup/qt/SetupWalkPage.hpp"
#include "ui/home/qt/HomeWindow.hpp"
#include "app/qt/SetupWindowPorts.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/setup/SetupWalkEntries.hpp"
#include "ui/settings/SettingsTab.hpp"
#include "ui/settings/qt/SettingsView.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/PageKit.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "DisplayShared/ShownText.hpp"

namespace tarnwick {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A kit page with one section headed by the window's title.
QWidget* placeholderPage(const QString& title, const QString& objectName) {
    auto* page = new TarnPage;
    page->setObjectName(objectName);
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    row->add(new PageLabel(title), 1);
    group->addRow(row);
    page->addSection(new PageSection(std::nullopt, std::nullopt, group));
    return page;
}

// A link of the about window: a web page, or a document of the app's own, in
// the browser or viewer the desktop's opener (xdg-open) chooses.
void openAboutLink(const std::string& address) {
    appLog().info("[window] the about window opens {}", address);
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

void centre(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

class QtAppWindows : public AppWindows {
public:
    QtAppWindows(TarnApp& app, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<MotionClock> clock)
        : app_(app), defaults_(std::move(defaults)), clock_(std::move(clock)) {
        // The menu panel's setup-check row reaches the walk entries here.
        app_.service.setupUnfinishedKey = [this]() -> std::optional<std::string> {
            setupWindows();
            auto imac = setupEntries_.unfinishedSetup();
            return imac ? std::optional<std::string>(imac->key) : std::nullopt;
        };
        app_.service.setupUnfinishedName = [this]() -> std::optional<std::string> {
            setupWindows();
            auto imac = setupEntries_.unfinishedSetup();
            return imac ? std::optional<std::string>(imac->name) : std::nullopt;
        };
        app_.service.openSetupGuide = [this](const std::optional<std::string>& key) {
            setupWindows();
            if (setupEntries_.hasWorld()) setupEntries_.openGuide(key);
            else setup_->showMacSetup(std::nullopt);
        };
        app_.service.openSetupAtPairing = [this](const std::string& key) {
            auto& windows = setupWindows();
            if (setupEntries_.hasWorld()) setupEntries_.openAtPairing(key);
            else windows.showMacSetup(SetupResume::Plan{{OnboardingStep::pairing}, std::nullopt, std::nullopt}, key);
        };
        app_.service.openDriveFoldersSetup = [this](const std::string& key) {
            auto ports = setupWindowPorts(app_, defaults_, [this] { return motionSources(); });
            auto hooks = app_.service.setupExtrasHooks ? app_.service.setupExtrasHooks(key) : SetupExtrasHooks{};
            openDriveFoldersWindow(setupWindows(), std::move(hooks), ports.text);
        };
        app_.service.writeWindowSnapshots = [this](const std::filesystem::path& folder) {
            writeWindowSnapshots(folder, snapshotScreens(snapshotMakers(), defaults_), *defaults_);
        };
        runDiagnosticsTestAction(app_);
        app_.service.setupWalkTick = [this] {
            setupWindows();
            if (setupEntries_.hasWorld()) setupEntries_.tick();
        };
        // The walk shown for a pairing code opens for that code's iMac; one on
        // screen for that iMac comes forward, one for another iMac turns to it.
        app_.service.showSetupWalk = [this](const std::string& imacKey) {
            auto& windows = setupWindows();
            const auto shownFor = walkShownFor();
            if (windows.isVisible(SetupWindowController::macSetup) && (imacKey.empty() || !shownFor || *shownFor == imacKey)) {
                windows.bringForward(SetupWindowController::macSetup);
                windows.refreshWalk();
            } else {
                windows.showMacSetup(std::nullopt, imacKey.empty() ? std::nullopt : std::optional<std::string>(imacKey));
            }
        };
        app_.service.setupWalkVisible = [this] { return setup_ && setup_->isVisible(SetupWindowController::macSetup); };
        app_.service.setupWalkShownFor = [this] { return walkShownFor(); };
    }
    ~QtAppWindows() override {
        app_.service.setupUnfinishedKey = nullptr;
        app_.service.setupUnfinishedName = nullptr;
        app_.service.openSetupGuide = nullptr;
        app_.service.openSetupAtPairing = nullptr;
        app_.service.openDriveFoldersSetup = nullptr;
        app_.service.writeWindowSnapshots = nullptr;
        app_.service.setupWalkTick = nullptr;
        app_.service.showSetupWalk = nullptr;
        app_.service.setupWalkVisible = nullptr;
        app_.service.setupWalkShownFor = nullptr;
        for (QPointer<QWidget>* w : {&main_, &about_, &diagnostics_, &settings_}) delete w->data();
    }

    void showMain() override {
        if (!main_) {
            // The home window's first showing runs its first-run check, which opens the walk.
            auto* home = makeHomeWindow(app_, *defaults_, navigator_, homeSetupRoutes());
            // Its title follows the page it shows (the home window sets it).
            main_ = makeWindow("main", "common.app_name", home, false);
            // No smaller than its content's 900 × 620 with the menu bar above it.
            main_->resize(1000, 720);
            addCommands(main_, home);
            showingMain_ = true;
            bringForward(main_);
            showingMain_ = false;
            if (std::exchange(firstRunAsked_, false)) launchSetupWalk();
            return;
        }
        bringForward(main_);
    }
    void showAbout() override {
        const bool first = !about_;
        if (first) {
            about_ = makeAboutWindow(aboutSources(), motionSources());
            about_->setAttribute(Qt::WA_DeleteOnClose);
            centre(about_);
        }
        bringForward(about_);
        appLog().notice("[window] the about window is open");
    }
    void showDiagnostics() override {
        if (!diagnostics_) {
            diagnostics_ = makeWindow("diagnostics", "sender.v4.diagnostics", makeDiagnosticsContent(app_));
            diagnostics_->resize(600, 640);
            centre(diagnostics_);
        }
        bringForward(diagnostics_);
    }
    void showSettings(const std::string& tab) override {
        // A named pane is chosen (and stored) before the window opens on it.
        if (auto chosen = settingsTabFromString(tab)) settingsRequests_->selected.set(*chosen);
        else if (!tab.empty()) appLog().info("[window] settings asked for an unknown tab \"{}\"", tab);
        if (!settings_) {
            auto* window = makeSettingsWindow(
                {app_.service.settingsPanes, defaults_, settingsRequests_, [this] { showSetupAssistant(); }}, motionSources());
            window->setObjectName("settings");
            window->watchStreamedScreens(app_.service.streamedDisplays);
            window->setAttribute(Qt::WA_DeleteOnClose);
            settings_ = window;
            window->adjustSize();
            centre(window);
        }
        bringForward(settings_);
    }
    void showSetupAssistant() override {
        auto& windows = setupWindows();
        if (windows.isVisible(SetupWindowController::macSetup)) {
            windows.bringForward(SetupWindowController::macSetup);
            return;
        }
        if (!setupEntries_.hasWorld()) {
            windows.showMacSetup(std::nullopt);
            return;
        }
        const auto decision = setupEntries_.openGuide(std::nullopt);
        if (std::holds_alternative<SetupResume::HeldForStream>(decision))
            appLog().info("[setup] the setup guide waits for the stream to end");
    }
    void closeSetupAssistant() override {
        if (setup_) setup_->closeWindow(SetupWindowController::macSetup);
    }
    void retitle() override {
        for (auto& [window, key] : titled_) {
            if (window) window->setWindowTitle(qs(app_.text(key)));
        }
        if (setup_) setup_->retitle();
        // Found by name: these widgets carry no meta-object of their own, so a typed
        // findChild would answer the first widget of any kind.
        if (about_) {
            if (auto* content = dynamic_cast<AboutContent*>(about_->findChild<QWidget*>("about.content"))) content->refresh();
        }
        if (settings_) {
            if (auto* view = dynamic_cast<SettingsView*>(settings_->findChild<QWidget*>("settings.view")))
                view->languageChanged();
        }
    }

    // The sessions' streamed virtual displays, and each screen's display
    // number from the X server (the list position without one).
    MotionWindow::Sources motionSources() const {
        auto sources = MotionWindow::desktopSources(defaults_, clock_,
                                                    [&app = app_] { return app.service.streamedDisplays.get(); });
        if (!displays_) displays_ = X11DisplayConfiguration::connect({}, X11DisplayConfiguration::Changes::refused);
        if (auto displays = displays_) {
            sources.screenID = [displays](const QScreen* screen) -> std::optional<uint32_t> {
                if (!screen) return std::nullopt;
                const QRect r = screen->geometry();
                const double scale = screen->devicePixelRatio();
                return displayAtRect(DisplayRect{r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale},
                                     *displays);
            };
        }
        return sources;
    }

private:
    AboutContent::Sources aboutSources() {
        AboutContent::Sources sources;
        sources.language = [this] { return app_.language(); };
        sources.stageWord = [this] { return app_.service.gardenStageWord.get(); };
        sources.watchStage = [this](std::function<void()> changed) {
            return app_.service.gardenStageWord.subscribe([changed](const std::string&) { changed(); });
        };
        wireAboutGarden(sources, app_.service);
        sources.openURL = &openAboutLink;
        return sources;
    }

    // The windows' makers for the automation's pictures, each in a fixed appearance.
    SnapshotMakers snapshotMakers() {
        auto fixed = [this](bool dark) {
            auto sources = motionSources();
            const KitAppearance appearance = dark ? KitAppearance::dark : KitAppearance::light;
            sources.appearance = [appearance] { return std::optional<KitAppearance>(appearance); };
            return sources;
        };
        auto inWindow = [fixed](QWidget* content, bool dark) -> QWidget* { return new MotionWindow(content, fixed(dark)); };
        SnapshotMakers makers;
        makers.settings = [this, fixed](const std::string&, bool dark) -> QWidget* {
            // A fresh request reads the pane the snapshot stored just before.
            auto requests = std::make_shared<SettingsRequests>(defaults_);
            return makeSettingsWindow({app_.service.settingsPanes, defaults_, requests}, fixed(dark));
        };
        makers.about = [this, fixed](bool dark) { return makeAboutWindow(aboutSources(), fixed(dark)); };
        makers.panel = [this](bool dark) {
            return makeMenuPanel(app_, defaults_, clock_, dark ? KitAppearance::dark : KitAppearance::light);
        };
        makers.guide = [this, inWindow](bool dark) {
            // A fresh walk that resumes at the stored step, its buttons doing nothing.
            auto ports = setupWindowPorts(app_, defaults_, [this] { return motionSources(); });
            auto hooks = ports.walkHooks ? ports.walkHooks(std::nullopt) : SetupAssistant::Hooks{};
            if (!hooks.defaults) hooks.defaults = defaults_;
            SetupAssistant walk(std::move(hooks), std::nullopt);
            if (!walk.hasReadTheWorld) walk.refresh();
            if (!walk.openingStep) walk.openingStep = walk.step;
            SetupWalkPageParts parts;
            parts.text = ports.text;
            parts.cableActionTitle = ports.cableActionTitle;
            parts.back = [] {};  // a still picture: its back control does nothing
            if (walk.step == static_cast<int>(OnboardingStep::welcome) && ports.welcomeExtra)
                parts.terms = ports.welcomeExtra();
            // Each step drawn still, as it looks once arrived.
            QWidget* root = inWindow(makeSetupBoardDrawing(walk, std::move(parts)), dark);
            // A picture looks for no iMac: without a walk on screen the browser loses the walk's look.
            const bool walkOpen = setup_ && setup_->isVisible(SetupWindowController::macSetup);
            if (!walkOpen && app_.service.setupWalkStopsLooking) app_.service.setupWalkStopsLooking();
            fillSetupWindowBackground(root, dark ? KitAppearance::dark : KitAppearance::light);
            return root;
        };
        makers.main = [this, inWindow](bool dark) { return inWindow(makeHomeWindow(app_, *defaults_, navigator_), dark); };
        return makers;
    }

    // The key of the iMac the walk on screen acts for; none without a walk on screen.
    std::optional<std::string> walkShownFor() const {
        if (!setup_ || !setup_->isVisible(SetupWindowController::macSetup)) return std::nullopt;
        return app_.service.setupWalkIMacOf ? app_.service.setupWalkIMacOf(walkAskedFor_) : walkAskedFor_;
    }

    // The walk's windows and entries, made on first use; the entries' World is
    // the service's when there is one.
    SetupWindowController& setupWindows() {
        if (setup_) return *setup_;
        auto ports = setupWindowPorts(app_, defaults_, [this] { return motionSources(); });
        // Each new walk model is made for the iMac its window then acts for.
        ports.walkHooks = [this, hooks = std::move(ports.walkHooks)](const std::optional<std::string>& imacKey) {
            walkAskedFor_ = imacKey;
            return hooks ? hooks(imacKey) : SetupAssistant::Hooks{};
        };
        ports.walkDismissed = [this] { setupEntries_.walkDismissed(); };
        ports.walkFinished = [this, finished = ports.walkFinished] {
            setupEntries_.walkFinished();
            if (finished) finished();
        };
        setup_ = SetupWindowController::make(std::move(ports));
        if (app_.service.wireSetupWalkWorld) app_.service.wireSetupWalkWorld(setupEntries_, setup_);
        return *setup_;
    }
    // The home window's set-up requests, carried out on the walk's windows.
    HomeSetupRoutes homeSetupRoutes() {
        HomeSetupRoutes routes;
        // Asked while the home window first shows, the walk opens once that
        // window is on the screen, so that it comes above it.
        routes.openFirstRun = [this] {
            if (showingMain_) firstRunAsked_ = true;
            else launchSetupWalk();
        };
        routes.openGuide = [this] {
            setupWindows();
            if (!setupEntries_.hasWorld()) {
                setup_->showMacSetup(std::nullopt);
                return false;
            }
            return std::holds_alternative<SetupResume::HeldForStream>(setupEntries_.openGuide(std::nullopt));
        };
        routes.openPermissions = [this] { setupWindows().showMacSetup(std::nullopt); };
        routes.closeSetup = [this] { closeSetupAssistant(); };
        return routes;
    }
    // The first-run start: the walk opens when the entries' planner agrees.
    void launchSetupWalk() {
        setupWindows();
        if (setupEntries_.hasWorld()) setupEntries_.launchWalk();
        else setup_->showMacSetup(std::nullopt);
    }

    QWidget* makeWindow(const char* name, const std::string& titleKey, QWidget* content = nullptr,
                        bool retitled = true) {
        if (!content) content = placeholderPage(qs(app_.text(titleKey)), QString("%1.page").arg(name));
        auto* window = new MotionWindow(content, motionSources());
        window->setObjectName(name);
        window->setWindowRole(name);  // how the desktop tells the windows apart
        window->watchStreamedScreens(app_.service.streamedDisplays);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(qs(app_.text(titleKey)));
        if (retitled) titled_.emplace_back(window, titleKey);
        return window;
    }

    // The app's commands: about, check for updates (with an updater), quit
    // (Ctrl+Q); then the Help menu. F10 opens the bar, Alt with a title's
    // mnemonic its menu.
    void addCommands(QWidget* window, HomeWindow* home = nullptr) {
        auto* bar = new QMenuBar(window);
        auto* menu = bar->addMenu(qs(app_.text(kMenuBarTitleKeys[0])));
        if (home) addHistoryItems(*menu, *home, app_.language());
        auto* about = menu->addAction(qs(app_.text("sender.v4.about_menu")));
        QObject::connect(about, &QAction::triggered, [this] { app_.openAbout(); });
        if (TarnUpdater::shared().isAvailable()) {  // no updater: no update command at all
            auto* updates = menu->addAction(qs(app_.text("sender.menu.check_for_updates")));
            updates->setEnabled(TarnUpdater::shared().canCheckForUpdates.get());
            QObject::connect(updates, &QAction::triggered, [] { TarnUpdater::shared().checkForUpdates(); });
        }
        menu->addSeparator();
        auto* quit = menu->addAction(qs(app_.text("sender.menu.quit")));
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        quit->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(quit, &QAction::triggered, [this] { app_.quit(); });
        // ---- the Help menu
        attachHelpMenu(*bar->addMenu(qs(app_.text(kMenuBarTitleKeys[1]))), helpMenuSource());
        openMenuBarByF10(*window, *bar);
        window->layout()->setMenuBar(bar);
        bar->lower();  // read first, as it stands above the content
    }

    // The service's items (the items without sessions before it is there);
    // the main window and diagnostics open here, the rest through the service.
    HelpMenuSource helpMenuSource() {
        HelpMenuSource source;
        source.content = [this] {
            if (app_.service.helpItems) return app_.service.helpItems();
            return HelpCommands::body({}, app_.language(), *defaults_);
        };
        source.run = [this](HelpAction action) {
            switch (action) {
                case HelpAction::setupCheck:
                    // The service asks the home window for the check, which then shows it.
                    if (app_.service.runHelpAction) app_.service.runHelpAction(action);
                    app_.showMainWindow();
                    return;
                case HelpAction::setupGuide: showSetupAssistant(); return;
                case HelpAction::openDiagnostics: app_.openDiagnostics(); return;
                default:
                    if (app_.service.runHelpAction) app_.service.runHelpAction(action);
            }
        };
        return source;
    }

    TarnApp& app_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<MotionClock> clock_;
    mutable std::shared_ptr<X11DisplayConfiguration> displays_;
    // The pages opened and the rows expanded outlive each home window.
    std::shared_ptr<HomeNavigator> navigator_ = std::make_shared<HomeNavigator>();
    QPointer<QWidget> main_, about_, diagnostics_, settings_;
    // The pane the settings window shows, read once from the settings.
    std::shared_ptr<SettingsRequests> settingsRequests_ = std::make_shared<SettingsRequests>(defaults_);
    SetupWalkEntries setupEntries_;
    std::shared_ptr<SetupWindowController> setup_;
    std::optional<std::string> walkAskedFor_;  // the key the walk on screen was made for
    std::vector<std::pair<QPointer<QWidget>, std::string>> titled_;
    // The home window is being shown for the first time; the walk was asked for meanwhile.
    bool showingMain_ = false, firstRunAsked_ = false;
};

}  // namespace

std::unique_ptr<AppWindows> makeQtAppWindows(TarnApp& app, std::shared_ptr<UserDefaults> defaults,
                                             std::shared_ptr<MotionClock> clock) {
    return std::make_unique<QtAppWindows>(app, std::move(defaults), std::move(clock));
}

// Until the menu panel comes: the app's name, then one line per session (its
// title and status word, and under it the cable guide's help when its cable
// has an issue), following the sessions.
QWidget* makePanelPlaceholder(TarnApp& app, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<MotionClock> clock) {
    auto* page = new TarnPage;
    page->setObjectName("panel.page");
    auto* group = new PageGroup;
    auto* title = new TarnPageRow(true);
    title->add(new PageLabel(qs(app.text("common.app_name"))), 1);
    group->addRow(title);
    auto* rowsRow = new TarnPageRow(false);
    auto* rows = new QWidget;
    rows->setObjectName("panel.rows");
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    rowsRow->add(rows, 1);
    group->addRow(rowsRow);
    page->addSection(new PageSection(std::nullopt, std::nullopt, group));
    // One text per line, made afresh when the rows change.
    auto show = [rows = QPointer<QWidget>(rows), column](const std::vector<PanelRowLine>& lines) {
        if (!rows) return;
        while (QLayoutItem* item = column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto add = [&](const std::string& text) {
            auto* label = makePageValue(qs(text));
            label->setObjectName("panel.row");
            column->addWidget(label);
        };
        for (const auto& line : lines) {
            add(isolatedForShowing(line.title) + " \u00B7 " + line.statusLine);
            if (!line.cableHelp.empty()) add(line.cableHelp);
        }
    };
    show(app.service.panelRows.get());
    // Published tells before it stores: the new lines come as the argument.
    auto watch = std::make_shared<Subscription>(app.service.panelRows.subscribe(show));
    QObject::connect(page, &QObject::destroyed, [watch] { watch->reset(); });
    auto* panel = new MotionWindow(page, MotionWindow::desktopSources(std::move(defaults), std::move(clock),
                                                                      [] { return std::set<uint32_t>(); }));
    panel->resize(320, 160);
    return panel;
}

}  // namespace tarnwick
