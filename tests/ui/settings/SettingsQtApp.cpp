/*
 * Gives the settings tests their surroundings: one offscreen QApplication, helpers that run queued
 * Qt events, and preferences a test can script. ScriptedPreferences::source() hands a settings
 * pane closures that read and write the plain fields directly. A write is first logged, then
 * stored, then announced through changed(), so a watcher that reads the source again finds the new
 * value. The application has to exist before a test builds a widget.
 */
#include "tests/ui/settings/SettingsQtApp.hpp"

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/support/BuildTree.hpp"

namespace tarnwick::testing {

void ensureSettingsQtApplication() {
    // Repeated calls return here, so any test may call this first. Qt picks its platform while
    // QApplication is constructed, hence the variable is set before that.
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static rather than locals of this call.
    static int argc = 1;
    static char name[] = "tarnwick-settings-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives to the end of the process
}

bool processSettingsEventsUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the deadline, so one met by the last batch of events still
    // counts as success.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void flushSettingsEvents() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        // processEvents() leaves deleteLater() deletions pending when called outside a running
        // event loop, so they are sent explicitly. Three rounds let a handled event queue another,
        // without spinning forever on one that requeues itself.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::string settingsText(const char* key) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english);
}

SettingsPaneSource ScriptedPreferences::source() {
    SettingsPaneSource s;
    s.language = [this] { return language; };
    // The closures hold `this`, so the ScriptedPreferences must stay in place and outlive each
    // source made from it.
    auto flag = [this](bool ScriptedPreferences::*field, const char* name) {
        SettingsSwitchSource f;
        f.isOn = [this, field] { return this->*field; };
        f.set = [this, field, name](bool on) {
            calls.push_back(std::string(name) + "=" + (on ? "1" : "0"));
            this->*field = on;
            changed();
        };
        return f;
    };
    s.openAtLogin.isOn = [this] { return openAtLogin; };
    s.openAtLogin.set = [this](bool on) {
        calls.push_back(std::string("open_at_login=") + (on ? "1" : "0"));
        openAtLogin = on;
        changed();
        // Watchers run twice here: after a refused set(true) they see true, then false, while
        // calls gains only "open_at_login=1".
        if (loginWriteFails) {  // the system refused: the real status comes back
            openAtLogin = !on;
            changed();
        }
    };
    s.showsMenuBarIcon = flag(&ScriptedPreferences::showsMenuBarIcon, "show_menu_bar");
    s.autoConnectOnCable = flag(&ScriptedPreferences::autoConnectOnCable, "connect_on_cable");
    s.preventDisplaySleep = flag(&ScriptedPreferences::preventDisplaySleep, "keep_awake");
    s.autoRestartOnWake = flag(&ScriptedPreferences::autoRestartOnWake, "reconnect_after_wake");
    s.verboseDisplayLogging = flag(&ScriptedPreferences::verboseDisplayLogging, "detailed_logging");
    s.sessions = [this] { return sessions; };
    s.checkForUpdates = [this] { calls.push_back("check_now"); };
    s.watch = [this](std::function<void()> f) {
        const size_t at = watchers.size();
        watchers.push_back(std::move(f));
        // Cancelling empties the slot instead of erasing it, because erasing would shift the
        // indices that later subscriptions hold.
        return Subscription([this, at] { watchers[at] = nullptr; });
    };
    return s;
}

void ScriptedPreferences::changed() {
    // The size is read again on each pass, so a watcher added during the round is called too.
    // Cancelled slots are skipped, as calling an empty std::function throws.
    for (size_t i = 0; i < watchers.size(); ++i)
        if (watchers[i]) watchers[i]();
}

MotionWindow::Sources settingsWindowSources(std::shared_ptr<MotionClock> clock, KitAppearance appearance,
                                            bool reduceMotion) {
    MotionWindow::Sources sources;
    sources.streamedScreens = [] { return std::set<uint32_t>(); };
    sources.appearance = [appearance] { return std::optional<KitAppearance>(appearance); };
    sources.reduceMotion = [reduceMotion] { return reduceMotion; };
    sources.clock = std::move(clock);
    return sources;
}

void saveSettingsPicture(const QImage& image, const std::string& name) {
    const std::filesystem::path folder = testArtifacts("settings");
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
}

}  // namespace tarnwick::testing

// Under the sanitizers: the D-Bus and fontconfig libraries Qt loads keep a few
// buffers to the end of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
