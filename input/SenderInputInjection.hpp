#pragma once
// The injection of the receiver's input on this computer: one per session.
// It keeps, under one recursive lock, everything injection needs (the last
// injected pointer position, held buttons and modifier keys, click and motion
// state, the session facts copied for use off the main queue) and turns each
// input event into synthetic events handed to the dispatch hooks in order:
// pointer and scroll events stamped through the clock aligner, keyboard
// events as they are.
//
// apply() runs on the connection queue or the main queue and holds the lock
// for the whole event, so events from the two never interleave. The watchdog
// that lifts a button whose release was lost runs on the clock's queue (the
// main queue). Binding actions are typed from the main queue, off the lock.
// Outside an active session nothing is posted.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/InjectedClickStateTracker.hpp"
#include "input/InjectedPointerMotion.hpp"
#include "input/InputBinding.hpp"
#include "input/InputDebugLog.hpp"
#include "input/InputRelayService.hpp"
#include "input/SenderInputClockAligner.hpp"
#include "input/SyntheticEvent.hpp"
#include "platform/Clock.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class UserDefaults;
struct MonitorInputEvent;

// The session facts injection reads, copied as a whole by the session's side.
struct SenderInputContext {
    bool sessionActive = false;  // connected or streaming
    InputControlRole effectiveRole = InputControlRole::off;
    InputControlRole userRole = InputControlRole::off;
    std::vector<InputBinding> bindings;
    bool macNaturalScrolling = false;
    bool reverseTrackpadScrolling = false;
    double doubleClickInterval = 0.5;
    bool operator==(const SenderInputContext&) const = default;
};

struct InputInjectionHooks {
    std::function<void(const SyntheticEvent&)> pointerDispatch = [](const SyntheticEvent&) {};
    std::function<void(const SyntheticEvent&)> keyDispatch = [](const SyntheticEvent&) {};
    // Lets go of every key and button the two dispatches pressed and nothing
    // released since (a key the iMac still holds among them).
    std::function<void()> releaseDispatched = [] {};
    std::function<void(InputPoint)> cursorWarp = [](InputPoint) {};
    std::function<std::optional<InputPoint>()> cursorLocation = [] { return std::optional<InputPoint>(); };
    std::function<std::vector<InputRelayDisplay>()> readDisplays = [] { return std::vector<InputRelayDisplay>(); };
    // Runs a binding's key script instead of typing its chord; unset: the chord is typed.
    std::function<void(const std::string& script)> scriptExecutor;
    // Whether this app may post input (always on X11).
    std::function<bool()> trusted = [] { return true; };
    // Whether the last pointer move seen here came from this computer's own devices; none: unknown.
    std::function<std::optional<bool>()> lastPointerMoverNative = [] { return std::optional<bool>(); };
    // The remote modifier flags for the local pointer (main queue); 0 stops lending them.
    std::function<void(uint64_t flags)> lendModifiers = [](uint64_t) {};
    // Runs work on the main queue.
    std::function<void(std::function<void()>)> runOnMain = [](std::function<void()> work) { work(); };
    // Lines for the app's own log (the pointer gain report).
    std::function<void(const std::string&)> systemLog = [](const std::string&) {};
    Clock clock;  // uptime and the watchdog's schedule (main queue)
    std::shared_ptr<UserDefaults> modifiersDefaults;
    std::shared_ptr<InputDebugLog> log;
    bool acceleration = false;  // "TK_SENDER_POINTER_ACCELERATION"
    bool smoothing = false;     // "TK_SENDER_MOUSE_SMOOTHING"
};

class SenderInputInjection : public std::enable_shared_from_this<SenderInputInjection> {
public:
    static constexpr const char* kModifiersDownKey = "app.tarnwick.Tarnwick.injected-modifiers-down";

    static std::shared_ptr<SenderInputInjection> make(InputInjectionHooks hooks);

    // ---- the session's side
    void setContext(SenderInputContext context);
    SenderInputContext context() const;
    // Applies one ordinary input event (control kinds are the session's);
    // `clickCount` is the iMac's count of a button event, when it sent one.
    void apply(const MonitorInputEvent& event, std::optional<int64_t> clickCount = std::nullopt);
    // Control plus an arrow key (123 to 126), as the system shortcuts want it.
    void postSystemShortcut(uint16_t arrowKeyCode, InputDebugLog::Context context);
    // Key-ups for the remote modifier keys still down, on the side the iMac
    // holds each (both when it holds both).
    void releaseHeldModifiers();
    // Key-ups for every modifier an earlier run left down (the marker says so).
    void releaseModifiersLeftDown();
    // Button-ups for held buttons and key-ups for held modifiers, then every
    // key and button still down let go, then everything back to its start values.
    void releaseHeldInputAndReset();
    void postButton(uint32_t type, uint32_t button, std::optional<int64_t> clickCount);
    void forgetPointerAnchor();
    // Drops the sub-point remainders (a control kind or a role change ends the motion).
    void resetMotion();
    // Reads the displays again (their arrangement changed); off the input path.
    void refreshKeptDisplays();
    // Input events received so far (the debug log's count).
    int64_t receivedCount() const;

    // ---- parts, public for their tests
    uint64_t currentModifierFlags() const;
    uint32_t currentShortcutModifiers() const;
    std::set<uint16_t> heldModifiers() const;
    std::vector<uint16_t> heldModifierKeysForRelease() const;
    std::optional<InputPoint> location() const;
    InputDeviceState buttons() const;
    PointerGainLog gain() const;
    void fireButtonWatchdog();

private:
    std::vector<uint16_t> keysToLift(uint16_t leftCode) const;
    explicit SenderInputInjection(InputInjectionHooks hooks);

    void postTimed(SyntheticEvent event);
    SyntheticEvent pointerEvent(uint32_t type, uint32_t button, InputPoint at) const;
    void armButtonWatchdog();
    void recordButton(uint32_t button, uint32_t type);
    void injectMotion(bool precise, uint32_t type, uint32_t button, double dx, double dy);
    std::pair<double, double> accelerate(double dx, double dy);
    std::pair<double, double> smooth(uint32_t type, double dx, double dy);
    bool pointerChangedDisplay(std::optional<InputPoint> stored, std::optional<InputPoint> actual);
    void postInterpolated(uint32_t type, uint32_t button, InputPoint from, InputPoint to);
    void postScroll(const MonitorInputEvent& event);
    void postLineScroll(int64_t x, int64_t y, std::optional<bool> isNatural);
    bool scrollInverted(std::optional<bool> isNatural) const;
    void keyDown(uint16_t keyCode);
    void keyUp(uint16_t keyCode);
    void postKey(uint16_t keyCode, bool down);
    void postKeyEvent(uint16_t keyCode, bool down, uint64_t flags);
    void setModifierFlag(uint16_t keyCode, bool down);
    bool isModifierFlagDown(uint16_t keyCode) const;
    void updateHeldModifiers(uint16_t keyCode, bool down);
    void remoteModifierChanged(bool down);
    bool matchBinding(uint16_t keyCode);
    void injectShortcut(const InputShortcut& action);
    void typeChord(const InputShortcut& action);
    void finishShortcutInjection();
    void logInjection(InputDebugLog::Context context);
    void logApplying(const std::string& kind);
    double now() const;

    const InputInjectionHooks hooks_;
    SenderInputClockAligner aligner_;
    InputRelayService displays_;
    mutable std::recursive_mutex lock_;
    // ---- everything below is guarded by lock_
    SenderInputContext context_;
    std::optional<InputPoint> location_;
    InjectedPointerMotion motion_;
    SenderPointerSpline spline_;
    PointerGainLog gain_;
    std::optional<double> accelerationLastUptime_;
    std::optional<double> lastMotionUptime_;
    TarnMouseInputHandler mouseHandler_;
    InjectedClickStateTracker clicks_;
    InputDeviceState buttons_;
    uint64_t watchdogGeneration_ = 0;
    bool commandDown_ = false, shiftDown_ = false, optionDown_ = false, controlDown_ = false, capsDown_ = false;
    std::set<uint16_t> heldModifiers_;
    std::optional<uint16_t> suppressedTrigger_;
    int64_t receivedCount_ = 0;
};

}  // namespace tarnwick
