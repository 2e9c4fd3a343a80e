#pragma once
// iMac-only mode: while a session streams, this machine's built-in panel stops
// showing a desktop of its own. Route mirror puts the panel on the iMac
// display's place in a same-size mode and turns its backlight to 0; route off
// switches the panel's CRTC off. The recovery marker is written before the
// panel is touched, a watchdog copy of the app restores the panel if the app
// dies, and a turn-off puts everything back. A restore that cannot be done
// with the lid closed waits for the lid to open; a mirrored panel whose
// restore is not confirmed is checked again on every display change.
//
// One instance for the app, used on the main queue only. Sessions are named
// by their identifier.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "builtin/IMacOnlyCore.hpp"
#include "builtin/IMacOnlyMarkerFile.hpp"
#include "builtin/IMacOnlySystemDisplay.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class LidStateSource;
class UserDefaults;

// The Ctrl+Alt+Super+B hot key: `grab` calls `pressed` on the main queue for each press
// until `release`.
struct IMacOnlyHotKey {
    std::function<void(std::function<void()> pressed)> grab = [](std::function<void()>) {};
    std::function<void()> release = [] {};
};

struct IMacOnlyParts {
    IMacOnlySystemDisplay display;
    IMacOnlyMarkerFile markerStore = IMacOnlyMarkerFile::standard();
    // Starts the watchdog copy of the app; false when it did not start.
    std::function<bool()> startWatchdog = [] { return false; };
    std::function<void(const std::string&)> log;
    std::function<bool()> lidClosed = [] { return false; };
    std::function<IMacOnlyCore::Route()> route = [] { return IMacOnlyCore::Route::mirror; };
    // How a restore waits between its looks at the panel: a plain sleep of the main queue's thread.
    std::function<void(uint32_t microseconds)> wait = sleepMicroseconds;
    std::shared_ptr<LidStateSource> lid;  // where a suspended restore hears the lid open
    IMacOnlyHotKey hotKey;
    // Calls its handler with "sleep" or "user switch" until the subscription goes.
    std::function<Subscription(std::function<void(const std::string& reason)>)> observeOffExits =
        [](std::function<void(const std::string&)>) { return Subscription(); };
};

class IMacOnly : public std::enable_shared_from_this<IMacOnly> {
public:
    static std::shared_ptr<IMacOnly> make(IMacOnlyParts parts);

    Published<bool> isOn{false};
    Published<std::optional<std::string>> sessionID;
    Published<std::optional<std::string>> pendingFor;

    void turnOn(uint32_t imac, const std::string& session);
    // False only when a switched-off panel could not be brought back, or with
    // nothing known the panel could not be seen active and awake.
    bool turnOff(const std::string& reason);
    bool resumeAfterLid();
    // A display change: a mirrored panel's unconfirmed restore is checked again.
    void displaysChanged();

    const std::optional<IMacOnlyCore::Saved>& saved() const { return saved_; }
    bool suspendedForLid() const { return suspendedForLid_; }
    void setSuspendedForLid(bool value) { suspendedForLid_ = value; }
    std::optional<uint32_t> offDisplay() const { return offDisplay_; }
    const IMacOnlySystemDisplay& display() const { return parts_.display; }
    const IMacOnlyMarkerFile& markerStore() const { return parts_.markerStore; }
    // Route off is in force (the saved route, else the marker's).
    bool offRouteInForce() const;

    explicit IMacOnly(IMacOnlyParts parts);

private:
    struct Restore;
    void enterOffRoute(const IMacOnlyCore::Saved& saved, uint32_t imac, const std::string& session);
    bool turnOffRouteOff(const IMacOnlyCore::Saved& state, const std::string& reason);
    bool turnOffMirror(const std::optional<IMacOnlyCore::Saved>& state, const std::string& reason);
    bool wakeUnknownPanel(uint32_t panel);
    void finishRestore(uint32_t panel, std::optional<double> expected,
                       std::optional<BuiltinRestore::Assertion> assertion);
    BuiltinRestore::Assertion assertion(uint32_t panel, std::optional<double> expected) const;
    void suspendForLid(std::optional<IMacOnlyCore::Saved> state);
    void registerHotKey();
    void unregisterHotKey();
    void clearOn();
    bool offRoutePreconditions(uint32_t imac) const;
    bool realDisplayUnderTest() const;
    void log(const std::string& line) const;

    IMacOnlyParts parts_;
    std::optional<IMacOnlyCore::Saved> saved_;
    bool suspendedForLid_ = false;
    Subscription lidRecovery_;
    bool hotKeyRegistered_ = false;
    bool watchdogRunning_ = false;
    std::optional<uint32_t> offDisplay_;
    Subscription offExits_;
    // A mirrored panel whose restore was not confirmed: checked on display changes.
    struct Unconfirmed {
        uint32_t panel = 0;
        std::optional<double> expected;
    };
    std::optional<Unconfirmed> unconfirmed_;
};

// "app.tarnwick.preferences.iMacOnlyRoute": route off only for exactly "off".
IMacOnlyCore::Route readIMacOnlyRoute(const UserDefaults& defaults);

}  // namespace tarnwick
