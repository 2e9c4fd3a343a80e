#include "app/AppStartup.hpp"

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>
#include <utility>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/AppBundle.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "app/AppPorts.hpp"
#include "app/AutoConnectWiring.hpp"
#include "app/AutomationWiring.hpp"
#include "app/BuiltInWiring.hpp"
#include "app/CableNudgeJoin.hpp"
#include "app/CameraWiring.hpp"
#include "app/DiscoveryWiring.hpp"
#include "app/DriveWiring.hpp"
#include "app/DuplicateAppFinder.hpp"
#include "app/FeatureFlags.hpp"
#include "app/GardenWiring.hpp"
#include "app/HDRWiring.hpp"
#include "app/DiagnosticsWiring.hpp"
#include "app/DiagnosticsWindowWiring.hpp"
#include "app/SettingsWindowWiring.hpp"
#include "app/HelpMenuWiring.hpp"
#include "app/InstanceChannel.hpp"
#include "app/InputWiring.hpp"
#include "app/LaunchModes.hpp"
#include "app/LinkWiring.hpp"
#include "app/LoopbackReceiver.hpp"
#include "app/NoticeDelivery.hpp"
#include "app/NoticeWiring.hpp"
#include "app/PairServicesWiring.hpp"
#include "app/PairingBlockAlerts.hpp"
#include "app/PairingCodeWiring.hpp"
#include "app/QtMainQueue.hpp"
#include "app/QuitSignalWatch.hpp"
#include "app/PanelWiring.hpp"
#include "app/PointerHomeWiring.hpp"
#include "app/TrackpadWiring.hpp"
#include "app/HomeCameraWiring.hpp"
#include "app/HomeEmptyStateWiring.hpp"
#include "app/HomeSoundWiring.hpp"
#include "app/HomeDisplayWiring.hpp"
#include "app/HomeKeyboardWiring.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/ServiceSeamsBinding.hpp"
#include "app/SessionServicesWiring.hpp"
#include "app/ScreenRestoreWiring.hpp"
#include "app/SetupWalkCable.hpp"
#include "app/SetupWalkHooks.hpp"
#include "app/SetupWiring.hpp"
#include "app/SettingsMemoryWiring.hpp"
#include "app/StatusLineWiring.hpp"
#include "app/SingleInstanceWait.hpp"
#include "app/TarnSingleInstance.hpp"
#include "app/TarnApp.hpp"
#include "app/TarnNotices.hpp"
#include "app/TarnUpdater.hpp"
#include "app/TerminalLog.hpp"
#include "app/UpdateNowWiring.hpp"
#include "app/qt/AppIcon.hpp"
#include "app/qt/PairingCodeWindow.hpp"
#include "app/qt/QtAppAlerts.hpp"
#include "app/qt/MenuPanelWindow.hpp"
#include "app/qt/QtAppWindows.hpp"
#include "app/qt/TrayStatusItem.hpp"
#include "kit/AppearanceSettings.hpp"
#include "pairing/PairingCodePanel.hpp"
#include "kit/MotionClock.hpp"
#include "display/HDRModeSetting.hpp"
#include "links/USBLinkManager.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/LogLine.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/HostFacts.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "service/DisplaySenderService.hpp"

namespace tarnwick {

namespace {

// How long a plain second launch waits for the running copy to come forward.
constexpr double kActivationAnswerSeconds = 1.0;

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
}

// QApplication keeps references to argc and argv for its whole life.
struct QtArguments {
    explicit QtArguments(const std::vector<std::string>& arguments) : storage(arguments) {
        if (storage.empty()) storage.push_back("tarnwick");
        for (auto& a : storage) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        count = static_cast<int>(storage.size());
    }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
    int count = 0;
};

}  // namespace

AppStartup::AppStartup(std::vector<std::string> arguments, std::string busNotice,
                       std::optional<std::string> displayError)
    : arguments_(std::move(arguments)), busNotice_(std::move(busNotice)), displayError_(std::move(displayError)) {
    if (hasLaunchCommand(arguments_)) items_.push_back({true, {}, false, std::nullopt});
    for (const auto& url : forwardableURLs()) items_.push_back({false, url, false, std::nullopt});
}
AppStartup::~AppStartup() = default;

std::filesystem::path AppStartup::lockFilePath() { return HomePaths::applicationSupport() / "app.lock"; }
std::filesystem::path AppStartup::handOverSocketPath() { return HomePaths::applicationSupport() / "app.sock"; }

double AppStartup::lockWaitSeconds() {
    const std::string text = Environment::value("TK_APP_LOCK_WAIT");
    if (text.empty()) return kSingleInstanceTotalWait;
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && value >= 0) return std::min(value, kSingleInstanceTotalWait);
    } catch (const std::exception&) {
    }
    return kSingleInstanceTotalWait;
}

int AppStartup::run() {
    if (isRunningUnderTestHost()) return runBareApplication();
    if (auto status = runCommandLineMode()) return *status;
    // Without a display only a running copy can take the work, and a copy
    // runs only where its lock file is: a home that never ran the app is
    // left as it was.
    if (displayError_ && !std::filesystem::exists(lockFilePath())) {
        std::cerr << *displayError_ << std::endl;
        return 1;
    }
    switch (takeSingleInstanceLock()) {
        case LockStep::gaveWay:
            return 0;
        case LockStep::handedOver:
            return tellWhatWasHandedOver(lastHolder_) ? 0 : 1;
        case LockStep::handOverFailed:
            return 1;
        case LockStep::acquired:
        case LockStep::withoutLock:
            break;
    }
    // No copy runs to hand the work to: this one would start as the app.
    if (displayError_) {
        std::cerr << *displayError_ << std::endl;
        return 1;
    }
    if (!busNotice_.empty()) std::cerr << busNotice_ << std::endl;
    startDuplicateSearch();
    migrateHDRSetting();
    releaseLidHold();
    loadUSBLinkPreferences();
    writeAccentColours();
    return startApp();
}

// Under a test harness the process is a bare application that the harness drives.
int AppStartup::runBareApplication() {
    QtArguments args(arguments_);
    QApplication app(args.count, args.pointers.data());
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

std::optional<int> AppStartup::runCommandLineMode() {
    if (auto status = hdrSetHelperMain(
            arguments_, DisplayHDRSwitch::unavailable(), [] { return uptimeSeconds(); }, sleepSeconds)) {
        return status;
    }
    if (auto status = imacOnlyWatchdogMain(arguments_)) return status;
    if (auto status = displayWatchdogMain(arguments_)) return status;
    return printPermissionStatusIfAsked(arguments_, std::cout);
}

// A copy with URLs or a connect or disconnect command hands them to the
// running copy at once, without bringing that copy forward: on this desktop
// every link opened starts a copy of its own. Only while the running copy
// cannot be reached does it wait as any other launch does, trying again at
// each attempt; what it could not hand over at the end is an error. A plain
// copy asks the running one to come forward until it answers (it may still be
// starting, when both started at once).
AppStartup::LockStep AppStartup::takeSingleInstanceLock() {
    const auto lockFile = lockFilePath();
    SingleInstanceWaitPorts ports;
    ports.acquire = [&] { return TarnSingleInstance::acquire(lockFile); };
    ports.now = [] { return uptimeSeconds(); };
    ports.sleep = sleepSeconds;
    ports.activate = [this](int) {
        if (!channel_) channel_ = makeInstanceChannel(handOverSocketPath());
        return channel_->activate(kActivationAnswerSeconds);  // a copy that is not reachable is asked again
    };
    const bool handsOver = !items_.empty();
    // The log tells when the hand-over began: its wait is the lock wait from here.
    bool handingOver = false;
    if (handsOver)
        ports.handOver = [this, &handingOver](int pid, double deadline) {
            if (!std::exchange(handingOver, true))
                appLog().info("[instance] another Tarnwick (pid {}) holds the lock: this copy hands over to it", pid);
            return handOver(deadline);
        };
    auto result = waitForSingleInstance(ports, lockWaitSeconds());
    lastHolder_ = result.pid;
    switch (result.kind) {
        case SingleInstanceWaitResult::Kind::acquired:
            lock_ = std::move(result.lock);
            return LockStep::acquired;
        case SingleInstanceWaitResult::Kind::failed:
            appLog().error("Tarnwick could not acquire its app lock; continuing launch: {}", result.error);
            return LockStep::withoutLock;
        case SingleInstanceWaitResult::Kind::handedOver:
            return LockStep::handedOver;
        case SingleInstanceWaitResult::Kind::gaveWay:
            break;
    }
    if (handsOver) {
        if (handOverUnanswered_)
            appLog().error("[instance] the running copy (pid {}) did not answer: {}", result.pid,
                           whatMayStillHappen());
        else
            appLog().error("[instance] the running copy (pid {}) did not take {}", result.pid, whatWasNotHandedOver());
        Log::flush();
        return LockStep::handOverFailed;
    }
    tell(fmt::format("another Tarnwick (pid {}) is running: this copy quits", result.pid), false);
    Log::flush();
    return LockStep::gaveWay;
}

// The person who typed the command learns what happened; a terminal that
// shows the whole log has the line already.
void AppStartup::tell(const std::string& line, bool error) const {
    if (error) appLog().error("{}", line);
    else appLog().notice("{}", line);
    if (!error && !terminalMirrorsLog(arguments_, [](const char* name) { return Environment::get(name); }))
        std::cerr << "tarnwick: " << oneLogLine(line) << std::endl;
}

std::vector<std::string> AppStartup::forwardableURLs() const {
    std::vector<std::string> urls;
    for (size_t i = 1; i < arguments_.size(); ++i)
        if (isForwardableURL(arguments_[i])) urls.push_back(arguments_[i]);
    return urls;
}

// One try; what was answered is not handed again on the next, and what
// reached the running copy without an answer is not handed again at all: that
// copy may still carry it out when it goes on. Every item has an id of this
// copy's, by which the running copy drops a repeat.
bool AppStartup::handOver(double deadline) {
    if (handOverUnanswered_) return false;
    if (!channel_) channel_ = makeInstanceChannel(handOverSocketPath());
    if (handOverID_.empty()) handOverID_ = newHandOverID();
    using Answer = InstanceChannel::Answer;
    const std::vector<std::string> command(arguments_.begin() + 1, arguments_.end());
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item.taken) continue;
        const double left = deadline - uptimeSeconds();
        if (left <= 0) return false;
        const std::string id = handOverID_ + "-" + std::to_string(i);
        const auto outcome = item.command ? channel_->runCommand(id, command, left) : channel_->openURL(id, item.url, left);
        if (outcome.answer == Answer::unanswered) handOverUnanswered_ = true;
        if (outcome.answer != Answer::taken && outcome.answer != Answer::refused) return false;
        item.taken = true;
        item.reply = InstanceChannelReply{outcome.answer == Answer::refused, outcome.line};
        if (item.command) appLog().notice("[instance] the running copy took the {} command", lowerCommandWord());
        else appLog().notice("[instance] the running copy took the URL {}", item.url);
    }
    return true;
}

bool AppStartup::tellWhatWasHandedOver(int pid) const {
    bool allDone = true;
    for (const auto& item : items_) {
        const std::string what = item.command ? "the " + lowerCommandWord() + " command" : item.url;
        const auto& reply = item.reply.value_or(InstanceChannelReply{});
        if (reply.refused) {
            allDone = false;
            tell(fmt::format("the running Tarnwick (pid {}) refused {}: {}", pid, what,
                             reply.line.empty() ? std::string("it gave no reason") : reply.line),
                 true);
        } else {
            tell(fmt::format("handed to the running Tarnwick (pid {}): {}{}", pid, what,
                             reply.line.empty() ? std::string() : " — " + reply.line),
                 false);
        }
    }
    Log::flush();
    return allDone;
}

namespace {

// "the URL a" or "the URLs a, b".
std::string urlsNamed(const std::vector<std::string>& urls) {
    std::string text = urls.size() == 1 ? "the URL " : "the URLs ";
    for (size_t i = 0; i < urls.size(); ++i) text += (i ? ", " : "") + urls[i];
    return text;
}

}  // namespace

std::vector<std::string> AppStartup::urlsNotHandedOver() const {
    std::vector<std::string> left;
    for (const auto& item : items_)
        if (!item.command && !item.taken) left.push_back(item.url);
    return left;
}

bool AppStartup::commandNotHandedOver() const {
    return !items_.empty() && items_.front().command && !items_.front().taken;
}

// Everything this copy did not hand over: none of it reached the running copy.
std::string AppStartup::whatWasNotHandedOver() const {
    const bool command = commandNotHandedOver();
    const auto urls = urlsNotHandedOver();
    if (!command && urls.empty()) return "what this copy was given";
    if (!command) return urlsNamed(urls);
    return "the " + lowerCommandWord() + " command" + (urls.empty() ? "" : " or " + urlsNamed(urls));
}

// The first thing not handed over reached the running copy unanswered (the
// hand-over goes in order and stops there); what comes after it never left.
std::string AppStartup::whatMayStillHappen() const {
    auto urls = urlsNotHandedOver();
    std::string text;
    if (commandNotHandedOver()) {
        text = "the " + lowerCommandWord() + " command may still run when it does";
    } else if (!urls.empty()) {
        text = "the URL " + urls.front() + " may still be opened when it does";
        urls.erase(urls.begin());
    } else {
        return "what this copy was given may still be carried out when it does";
    }
    if (!urls.empty()) text += "; " + urlsNamed(urls) + (urls.size() == 1 ? " was" : " were") + " not handed over";
    return text;
}

std::string AppStartup::lowerCommandWord() const {
    std::string word;
    for (size_t i = 1; i < arguments_.size(); ++i)
        if (arguments_[i] == "--connect" || arguments_[i] == "--disconnect") word = arguments_[i].substr(2);
    return word;
}

void AppStartup::startDuplicateSearch() {
    const std::string executable = currentExecutablePath().value_or("");
    const auto bundle = AppBundle::enclosingBundle(executable);
    const std::string identifier = bundle ? AppBundle::identifierAtPath(*bundle).value_or("") : "";
    const std::string running = bundle ? bundle->string() : executable;
    DuplicateAppFinder::runInBackground(
        [identifier, running] {
            return DuplicateAppFinder::duplicateCopiesWarning(
                identifier, DuplicateAppFinder::standardApplicationFolders(),
                DuplicateAppFinder::standardDesktopEntryFolders(), running);
        },
        [](const std::string& warning) { appLog().notice("{}", warning); });
}

void AppStartup::migrateHDRSetting() { HDRModeSettings::migrate(*UserDefaults::standard()); }

// Whatever an earlier run left held, the lid tool lets clamshell sleep back on.
void AppStartup::releaseLidHold() { releaseLidHoldAtLaunch(); }

void AppStartup::loadUSBLinkPreferences() { (void)USBLinkPreferences::shared().storedMode(); }

void AppStartup::writeAccentColours() {
    auto defaults = UserDefaults::standard();
    defaults->set("AppleAccentColor", -1);
    defaults->set("AppleHighlightColor", "0.847059 0.847059 0.862745 Graphite");
}

// The sender service of this machine, its automation, and the seams filled
// from them. The service's quit ends the event loop.
std::shared_ptr<ServiceSeamsBinding> AppStartup::makeServiceBinding(ServiceSeams& seams,
                                                                   std::shared_ptr<TarnNotices> notices) {
    auto app = makeAppPorts(seams);
    auto& setup = app.setup;
    VPNMonitor* vpn = setup.sessionHost.vpnMonitor;
    auto garden = app.garden;
    auto watch = app.watch;  // watch on iMac lives as long as the service's sessions
    auto versionAlert = app.versionAlert;
    auto discovery = app.discovery;
    auto pointerHome = wirePointerHome(seams, app.trackpad->nudge, *NoticeDelivery::shared());  // its help and notice action
    // ---- a receiver on this machine (scripts/run's peer), only by the setting
    auto settings = setup.standardDefaults;
    const bool loopbackReceiver = loopbackReceiverAllowed(*settings);
    if (loopbackReceiver) allowLoopbackDial(setup.sessionHost);
    auto service = DisplaySenderService::make(std::move(setup));
    discovery->attach(service);
    auto autoConnect = app.autoConnect;
    autoConnect->attach(service);
    joinCableNudges(*discovery->nudges(), autoConnect->autoConnect());  // busy, replug, wake state, recovery probe
    auto drive = app.drive;
    attachDrive(drive, *service);  // forgetting an iMac forgets its drive sign-in
    auto camera = app.camera;
    camera->attach(service);  // the bridge follows the sessions; the activation state is read
    std::weak_ptr<DiscoveryWiring> weakDiscovery = discovery;  // Update Now asks the iMac through the nudges
    auto updateNow = wireUpdateNow(*versionAlert, service,
                                   {.nudges = [weakDiscovery] {
                                        auto d = weakDiscovery.lock();
                                        return d ? d->nudges() : std::shared_ptr<NudgeController>();
                                    },
                                    .hold = autoConnect->iMacUpdateHold(),  // auto-connect waits while the iMac app updates
                                    .alerts = makeQtAppAlerts(),
                                    .clock = Clock::on(service->mainQueue())});
    auto noticeSources = desktopNoticeSources();
    readAutoConnect(noticeSources, autoConnect->controllerSource());  // a person's stop posts no cable-switch notice
    noticeSources.tick = [&seams] {
        if (seams.setupWalkTick) seams.setupWalkTick();
    };
    auto noticeWatch = NoticeWatch::make(service, notices, std::move(noticeSources), Clock::on(service->mainQueue()));
    std::shared_ptr<LoopbackReceiverPolicy> loopbackPolicy;
    if (loopbackReceiver) loopbackPolicy = std::make_shared<LoopbackReceiverPolicy>(service, settings);
    // ---- the pairing code window
    std::weak_ptr<DisplaySenderService> weakService = service;
    auto linkMonitors = LinkMonitors::start(LinkMonitorSystem::onLinux(), [weakService] {
        if (auto s = weakService.lock()) s->refreshLinks();
    });
    auto pairingCodes = std::make_shared<PairingCodeWiring>(
        service, PairingCodePresenter::shared(),
        [weakService, &seams](std::shared_ptr<PairingPanelModel> model, std::string name, std::string imacKey,
                              std::function<void()> closed) -> std::unique_ptr<PairingCodeWindowPort> {
            // The code shows on the pairing page of the walk for its own iMac.
            if (seams.showSetupWalk)
                return PairingCodeWiring::walkWindow(seams.showSetupWalk, seams.setupWalkVisible, std::move(imacKey),
                                                     seams.setupWalkShownFor);
            PairingCodeWindowSources sources{std::move(model), std::move(name), [weakService] {
                auto s = weakService.lock();
                return s ? s->preferences.language.get() : DisplaySenderLanguage::english;
            }, std::move(closed)};
            return makePairingCodeWindow(std::move(sources));
        },
        isRunningUnderTestHost());
    auto statusLines = echoSessionStatus(service, statusLinesTo(seams.statusLine));
    pairingCodes->pairingActed = autoConnect->pairingActed();  // the person's answer reaches auto-connect
    auto pairingBlocks = makeDesktopPairingBlockAlerts(service, autoConnect->pairingActed());  // a refused pairing shown to the person
    auto automationPorts = desktopAutomationPorts();
    automationPorts.tell = standardErrorStatusLines();
    auto automation = DisplaySenderAutomation::make(service, std::move(automationPorts));
    registerURLSchemeHandler();
    auto helpPorts = desktopHelpMenuPorts();
    wireDiagnosticsHelp(helpPorts, app.diagnostics);  // the logs export and the problem report
    wireDiagnosticsWindow(seams, service, app.diagnostics->healthLog);  // the session figures, the health graph
    wireSettingsWindow(seams, service);  // the settings panes over the preferences
    wireHelpMenu(seams, service, UserDefaults::standard(), std::move(helpPorts));
    auto walkCable = autoConnectCableFacts(autoConnect->controllerSource(), vpn);  // the walk's cable hook
    wireSetupWalk(seams, service, UserDefaults::standard(),
                  {app.drive, app.audioDriver, app.camera, walkCable, autoConnectCableWatch(autoConnect->controllerSource()), vpn});
    wireSetupTrackpadSources(seams, service, app.trackpad);  // the walk's pointer-home offer
    auto panel = makeDesktopPanelWiring(seams, service, autoConnect, vpn);
    auto home = makeDesktopHomeWindowWiring(seams, service, autoConnect, discovery, vpn, panel->requests());
    home->setStreamClock(panel->streamClock());
    home->setOpenPairing([weakCodes = std::weak_ptr<PairingCodeWiring>(pairingCodes)](const auto& session, const auto& block) {
        if (auto codes = weakCodes.lock()) codes->openForBlock(session, block);
    });
    wireDrivePage(seams, drive);  // the home window's drive page for each iMac
    wireHomeDisplayPage(seams, service, desktopHomeDisplayPorts(service->mainQueue()));  // and its display page
    wireHomeCameraPage(seams, camera);  // and its camera page
    wireHomeSoundPage(seams, service->mainQueue(), app.audioDriver, desktopHomeSoundPorts());  // and its sound page
    wireHomeEmptyState(seams, service, desktopHomeOpenAddress(), [] { return thisMacModelIdentifier(); });  // and its empty state
    wireHomeKeyboardPage(seams, service, app.trackpad);  // and its keyboard page
    auto binding = std::make_shared<ServiceSeamsBinding>(seams, std::move(service), std::move(automation));
    // The watches live as long as the binding and end before it.
    return std::shared_ptr<ServiceSeamsBinding>(
        binding.get(), [binding, loopbackPolicy, pairingCodes, pairingBlocks, garden, updateNow, noticeWatch,
                        linkMonitors, discovery, statusLines, autoConnect, drive, panel, camera, home,
                        watch, pointerHome](ServiceSeamsBinding*) mutable {
            home.reset();
            panel.reset();
            autoConnect.reset();
            statusLines.reset();
            linkMonitors.reset();
            noticeWatch.reset();
            updateNow.reset();
            garden.reset();
            pairingCodes.reset();
            pairingBlocks.reset();
            loopbackPolicy.reset();
            binding.reset();
            discovery.reset();
            drive.reset();
            camera.reset();
            watch.reset();
            pointerHome.reset();
        });
}

// The app object, with the tray item, the windows and the notices of this
// desktop; its initialiser runs the app-wide steps in their order.
void AppStartup::makeAppObject() {
    auto defaults = UserDefaults::standard();
    auto clock = makeTimerMotionClock();
    const AppearanceSettings desktop = desktopAppearanceSettings();
    TarnApp::Parts parts;
    parts.defaults = defaults;
    parts.language = DisplaySenderLanguages::current(*defaults);
    parts.clock = clock;
    parts.reduceMotion = reduceMotionSource(desktop, defaults);
    parts.makeWindows = [defaults, clock](TarnApp& app) { return makeQtAppWindows(app, defaults, clock); };
    parts.makeStatusItem = [defaults, clock](TarnApp& app) {
        return makeTrayStatusItem([&app, defaults, clock] { return makeMenuPanel(app, defaults, clock); });
    };
    auto notices = std::make_shared<TarnNotices>(NoticeDelivery::shared());
    parts.notices = notices;
    parts.sunrise = windowIconSunrisePorts();
    // exit, not quit: Qt's quit first closes every window and gives up when
    // one keeps itself open (the setup walk's windows only hide on close).
    parts.quitNow = [] { QApplication::exit(0); };
    parts.connectService = [notices](ServiceSeams& seams) -> std::shared_ptr<void> {
        return makeServiceBinding(seams, notices);
    };
    app_ = std::make_unique<TarnApp>(arguments_, std::move(parts));
}

namespace {

AutomationReply answering(std::function<void(const InstanceChannelReply&)> respond) {
    return [respond = std::move(respond)](const AutomationOutcome& outcome) {
        respond({outcome.refused, outcome.line});
    };
}

}  // namespace

void AppStartup::openURL(const std::string& url, std::function<void(const InstanceChannelReply&)> respond) {
    appLog().notice("[instance] received URL {}", url);
    if (!app_) return respond({true, "this copy is not ready for URLs"});
    app_->handleOpenURL(url, answering(std::move(respond)));
}

void AppStartup::runCommand(const std::vector<std::string>& arguments,
                            std::function<void(const InstanceChannelReply&)> respond) {
    appLog().notice("[instance] received a command from another copy");
    if (!app_) return respond({true, "this copy is not ready for commands"});
    app_->handleHandedOverCommand(arguments, answering(std::move(respond)));
}

// The Qt event loop drives the main queue; the instance channel answers other
// copies from the start, and their URLs reach the app object.
int AppStartup::startApp() {
    QtArguments args(arguments_);
    installKitAccessibility();  // before the application's accessible face is first asked for
    QApplication app(args.count, args.pointers.data());
    installKitAccessibility();  // and before Qt's widget factory, which the application installed
    // Every window is worked with the keys alone too: Tab in the order seen, the focus ring.
    KeyboardNavigation keys;
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(appIconImage(256))));
    QtMainQueue driver;
    channel_ = makeInstanceChannel(handOverSocketPath());
    InstanceChannel::Handlers handlers;
    handlers.activate = [this] {
        appLog().info("[instance] another copy asked this one to come forward");
        if (app_) app_->showMainWindow();
    };
    handlers.openURL = [this](const std::string& url, InstanceChannel::Respond respond) {
        openURL(url, std::move(respond));
    };
    handlers.runCommand = [this](const std::vector<std::string>& arguments, InstanceChannel::Respond respond) {
        runCommand(arguments, std::move(respond));
    };
    if (!channel_->serve(std::move(handlers))) {
        appLog().error("[instance] neither the session bus nor the hand-over socket is available");
    } else {
        const auto serving = channel_->serving();
        appLog().info("[instance] other copies reach this one over the {}",
                      serving.sessionBus && serving.localSocket ? "session bus and the local socket"
                      : serving.sessionBus                      ? "session bus"
                                                                : "local socket");
    }
    makeAppObject();
    // A logout, a shutdown or a service manager ends the app as Quit does.
    QuitSignalWatch quitSignals([this](int) {
        if (app_) app_->quit();
    });
    app_->showMainWindow();
    app_->start();
    for (size_t i = 1; i < arguments_.size(); ++i) {
        if (isForwardableURL(arguments_[i])) app_->handleOpenURL(arguments_[i]);
    }
    appLog().notice("Tarnwick is running (pid {})", ::getpid());
    const int status = QApplication::exec();
    app_.reset();
    return status;
}

}  // namespace tarnwick
