#pragma once
// One offscreen QApplication for the settings widgets' tests, a scripted
// source of preferences, and a window root with a manual motion clock.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/MotionClock.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/settings/SettingsPaneSource.hpp"

#include <QObject>

class QImage;

namespace tarnwick::testing {

void ensureSettingsQtApplication();
// Runs the queued events until `done` holds or about two seconds pass; false then.
bool processSettingsEventsUntil(const std::function<bool()>& done);
// The queued events now (deferred refreshes, deletions).
void flushSettingsEvents();
// A key's English words: the language the settings tests read.
std::string settingsText(const char* key);

// The preferences as plain values; every set() tells the watchers, the way
// the service's published values do. A refused login write puts it back.
struct ScriptedPreferences {
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    bool openAtLogin = false, showsMenuBarIcon = true, autoConnectOnCable = true, preventDisplaySleep = false,
         autoRestartOnWake = true, verboseDisplayLogging = false;
    bool loginWriteFails = false;
    std::vector<SettingsSessionAddOns> sessions;
    std::vector<std::string> calls;  // "keep_awake=1", …
    std::vector<std::function<void()>> watchers;

    SettingsPaneSource source();
    void changed();
};

// Window-root sources in a fixed appearance with `clock`.
MotionWindow::Sources settingsWindowSources(std::shared_ptr<MotionClock> clock, KitAppearance appearance,
                                            bool reduceMotion = false);

// Widgets of a type under `root` (these widgets have no meta-object of their
// own, so findChild cannot tell them apart); with a name, only those so named.
template <class T>
std::vector<T*> childrenOf(QObject* root, const char* name = nullptr) {
    std::vector<T*> out;
    for (QObject* child : root->findChildren<QObject*>(name ? QString(name) : QString()))
        if (auto* typed = dynamic_cast<T*>(child)) out.push_back(typed);
    return out;
}
template <class T>
T* childOf(QObject* root, const char* name = nullptr) {
    auto all = childrenOf<T>(root, name);
    return all.empty() ? nullptr : all.front();
}

// build/test-artifacts/settings/<name>.png
void saveSettingsPicture(const QImage& image, const std::string& name);

}  // namespace tarnwick::testing
