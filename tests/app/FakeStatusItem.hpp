/*
 * Replaces the tray and the windows behind TarnApp with objects that only write down the calls
 * made on them. The tray item writes into a Record that the test holds as well, and the test plays
 * the user's part by calling the callbacks stored there. countingAppParts passes both as
 * factories, so neither exists until the app asks for it.
 */
#pragma once
// A tray item that records what the controller asks of it, and windows that
// count what the app object opens.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/StatusItemController.hpp"
#include "app/TarnApp.hpp"
#include "kit/MotionClock.hpp"

namespace tarnwick::testing {

struct FakeStatusItem : StatusItemPort {
    struct Record {
        bool installed = false;
        int installs = 0;
        int removals = 0;
        std::function<void()> clicked;
        std::function<void()> panelClosed;
        bool panelShown = false;
        std::vector<Icon> icons;
        std::string toolTip;
    };
    // The record is shared, so its counts can still be read after the tray item is destroyed.
    explicit FakeStatusItem(std::shared_ptr<Record> r) : record(std::move(r)) {}
    void install(std::function<void()> clicked) override {
        record->installed = true;
        ++record->installs;
        record->clicked = std::move(clicked);
    }
    void remove() override {
        record->installed = false;
        ++record->removals;
    }
    bool installed() const override { return record->installed; }
    void setIcon(const Icon& icon) override { record->icons.push_back(icon); }
    void setToolTip(const std::string& text) override { record->toolTip = text; }
    void showPanel(std::function<void()> closed) override {
        record->panelShown = true;
        record->panelClosed = std::move(closed);
    }
    void closePanel() override {
        // A second close with no showPanel between returns here, so the closed callback runs at
        // most once per showing. The flag is lowered and the callback taken out before the call: a
        // callback that closes again does nothing, and one that shows the panel again keeps its
        // new callback.
        if (!record->panelShown) return;
        record->panelShown = false;
        if (auto closed = std::exchange(record->panelClosed, nullptr)) closed();
    }
    bool panelShown() const override { return record->panelShown; }
    std::shared_ptr<Record> record;
};

struct CountingWindows : AppWindows {
    std::map<std::string, int> opened;
    void showMain() override { ++opened["main"]; }
    void showAbout() override { ++opened["about"]; }
    void showDiagnostics() override { ++opened["diagnostics"]; }
    // Counts each tab under its own key: showSettings("x") raises "settings:x".
    void showSettings(const std::string& tab) override { ++opened["settings:" + tab]; }
    void showSetupAssistant() override { ++opened["setup"]; }
    void closeSetupAssistant() override { ++opened["close setup"]; }
    void retitle() override { ++opened["retitle"]; }
};

// The app object's parts over counting windows (`*windows` is set when they
// are made), the recording tray item and a manual motion clock.
inline TarnApp::Parts countingAppParts(std::shared_ptr<UserDefaults> defaults, CountingWindows** windows,
                                       std::shared_ptr<FakeStatusItem::Record> tray) {
    TarnApp::Parts parts;
    parts.defaults = std::move(defaults);
    parts.clock = std::make_shared<ManualMotionClock>();
    parts.makeWindows = [windows](TarnApp&) {
        // The returned pointer owns the windows; the caller's plain pointer is good only while
        // they live.
        auto w = std::make_unique<CountingWindows>();
        *windows = w.get();
        return w;
    };
    parts.makeStatusItem = [tray](TarnApp&) { return std::make_unique<FakeStatusItem>(tray); };
    return parts;
}

}  // namespace tarnwick::testing
