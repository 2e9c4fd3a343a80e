#pragma once
// A home window over scripted sessions and their words, its service actions
// written down as they are asked for, inside a window root whose motion clock
// the test moves.

#include <QApplication>
#include <QMouseEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeText.hpp"
#include "ui/home/qt/HomeWindow.hpp"

namespace tarnwick::testing {

struct ScriptedHome {
    struct Session {
        HomeRootSession root;
        HomeSessionLine line;
    };
    std::vector<Session> sessions;
    std::vector<LocalLinkInterface> interfaces;
    bool anyActive = false;
    bool pairingRemoves = true;  // what forgetting tells of the pairing items
    bool networkSettingsMissing = false;  // the desktop has no network settings to open
    bool connectsOnCable = true;
    std::vector<std::string> calls;
    std::shared_ptr<HomeNavigator> navigator = std::make_shared<HomeNavigator>();
    std::shared_ptr<HomeRequests> requests = std::make_shared<HomeRequests>();
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    bool reduceMotion = false;
    KitAppearance appearance = KitAppearance::light;  // the window root's; refresh() hears a change
    // Watching on the iMac: the switch and every session's watch (none: the feature is off).
    bool watchSwitch = false;
    std::optional<WatchViewModel> watch;
    HomeWindow* home = nullptr;
    // The drive page the window asks for, by the session it names (none: no drive page).
    std::function<QWidget*(HomeSessionId)> drivePage;
    // The camera, sound, keyboard and display pages the window asks for (none: no such page).
    std::function<QWidget*(HomeSessionId)> cameraPage, soundPage, keyboardPage, displayPage;
    // The connection page's feed the window asks for (none: no connection page).
    std::function<std::optional<HomeConnectionFeed>(HomeSessionId)> connectionFeed;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    // This computer as the sidebar and its page name it.
    std::string computerName = "studio";
    std::string thisMacTitle = "studio \u00B7 Host";

    // One iMac: streaming makes it live with its group open by itself.
    static Session imac(HomeSessionId id, const std::string& name, bool streaming, bool receiver = true) {
        Session s;
        s.root = {{id, streaming, receiver || streaming, false}, streaming, false, "key-" + std::to_string(id)};
        s.line.id = id;
        s.line.name = name;
        s.line.summary = streaming ? HomeSummary{"Live", HomeStatusTone::live, true}
                                   : HomeSummary{"Not connected", HomeStatusTone::none, false};
        s.line.phase = streaming ? PanelPhase::streaming : PanelPhase::idle;
        s.line.liveOrProblem = streaming;
        s.line.statusLine = streaming ? "Streaming" : "Waiting";
        return s;
    }

    HomeServiceActions actions() {
        HomeServiceActions a;
        a.sessionAction = [this](HomeSessionId id, HomeCableAction action) {
            calls.push_back(std::string(action == HomeCableAction::connectAgain ? "connect " : "vpn ") +
                            std::to_string(id));
        };
        a.stop = [this](HomeSessionId id) { calls.push_back("stop " + std::to_string(id)); };
        a.refreshForSetupCheck = [this] { calls.push_back("refresh for check"); };
        a.openSettings = [this](HomeSettingsPanel panel) {
            calls.push_back("settings " + std::string(panel == HomeSettingsPanel::network   ? "network"
                                                      : panel == HomeSettingsPanel::privacy ? "privacy"
                                                                                            : "display"));
        };
        // The network settings open unless `networkSettingsMissing`.
        a.openNetworkSettings = [this](std::function<void(bool opened)> done) {
            calls.push_back("settings network");
            if (done) done(!networkSettingsMissing);
        };
        a.refreshLinks = [this] { calls.push_back("refresh links"); };
        a.stopAll = [this] { calls.push_back("stop all"); };
        a.anyActive = [this] { return anyActive; };
        a.interfaces = [this] { return interfaces; };
        a.forget = [this](HomeSessionId id) { calls.push_back("forget " + std::to_string(id)); };
        a.forgetPairing = [this](HomeSessionId id, std::function<void(bool)> done) {
            calls.push_back("forget " + std::to_string(id));
            if (done) done(pairingRemoves);
        };
        a.connectFromStatus = [this](HomeSessionId id) { calls.push_back("connect from status " + std::to_string(id)); };
        a.autoConnectOnCable = [this] { return connectsOnCable; };
        a.setAutoConnectOnCable = [this](bool on) { calls.push_back(on ? "on cable on" : "on cable off"); };
        a.openPairing = [this](HomeSessionId id) { calls.push_back("open pairing " + std::to_string(id)); };
        a.tryPairingAgain = [this](HomeSessionId id) { calls.push_back("try pairing " + std::to_string(id)); };
        a.addSession = [this]() -> std::optional<HomeAddedSession> {
            const HomeSessionId id = 100 + sessions.size();
            sessions.push_back(imac(id, "New iMac", false, false));
            calls.push_back("add");
            return HomeAddedSession{id, "pairing-" + std::to_string(id)};
        };
        a.openGuide = [this](const std::string& key) { calls.push_back("guide " + key); };
        a.openIMacPermission = [this](HomeSessionId id) { calls.push_back("open iMac permission " + std::to_string(id)); };
        return a;
    }

    // The window in a window root on the manual clock, shown and settled.
    std::unique_ptr<MotionWindow> open(int width = 1280, int height = 800) {
        ensureHomeQtApplication();
        HomeRootPorts ports;
        ports.sessions = [this] {
            std::vector<HomeRootSession> out;
            for (const auto& s : sessions) out.push_back(s.root);
            return out;
        };
        ports.firstRunDone = [] { return true; };
        auto root = std::make_unique<HomeRoot>(navigator, requests, std::move(ports));
        HomeWindowSources sources;
        sources.language = [this] { return language; };
        sources.lines = [this] {
            std::vector<HomeSessionLine> out;
            for (const auto& s : sessions) out.push_back(s.line);
            return out;
        };
        sources.thisMacTitle = [this] { return thisMacTitle; };
        sources.computerName = [this] { return computerName; };
        sources.overallStatus = [] { return std::string("Sending"); };
        sources.text = [](const char* key) { return homeText(key); };
        sources.actions = actions();
        sources.watchSwitch = [this] { return watchSwitch; };
        sources.watch = [this](HomeSessionId) { return watch; };
        sources.watchAction = [this](HomeSessionId id, WatchAction action) {
            calls.push_back("watch " + std::to_string(int(action)) + " " + std::to_string(id));
        };
        if (drivePage) sources.makeDrivePage = drivePage;
        if (connectionFeed) sources.connectionFeed = connectionFeed;
        if (cameraPage) sources.makeCameraPage = cameraPage;
        if (soundPage) sources.makeSoundPage = soundPage;
        if (keyboardPage) sources.makeKeyboardPage = keyboardPage;
        if (displayPage) sources.makeDisplayPage = [this](HomeSessionId id, bool, auto) { return displayPage(id); };
        home = new HomeWindow(std::move(root), std::move(sources));
        MotionWindow::Sources motion;
        motion.clock = clock;
        motion.appearance = [this] { return std::optional(appearance); };
        motion.reduceMotion = [this] { return reduceMotion; };
        auto window = std::make_unique<MotionWindow>(home, motion);
        window->resize(width, height);
        window->show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        return window;
    }

    // The scripted sessions changed: the window hears it as from the service.
    void changed() {
        home->root().sessionsChanged();
        QApplication::processEvents();
    }
};

inline void click(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &release);
}

}  // namespace tarnwick::testing
