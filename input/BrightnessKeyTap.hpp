#pragma once
// This computer's brightness keys turned toward the receiver: while a stream
// runs and the pointer is over the streamed display, brightness up and down
// become steps of +-1/16 for `onStep` and this computer's own brightness
// stays as it is. Elsewhere the keys reach the desktop untouched: the
// backend holds the keys only while the tap asks it to, which it does only
// while the pointer is over the display and the setting is on.
//
// Thread-safe: start() and stop() from the session's thread; the backend's
// events on its own thread. `onStep` runs on that thread without the lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarnwick {

enum class BrightnessKey { up, down };

// The keys' watch and hold on this desktop ("Tarnwick brightness keys").
class BrightnessKeyBackend {
public:
    virtual ~BrightnessKeyBackend() = default;
    // Starts watching: `onPointer` with the pointer's desktop place at the
    // start and after each move, `onKey` for each press (repeats included)
    // of a held key. False: the keys cannot be held (another client holds
    // them, or no desktop).
    virtual bool start(std::function<void(double x, double y)> onPointer,
                       std::function<void(BrightnessKey key)> onKey) = 0;
    // Holds the keys (they reach only this tap) or lets them go to the desktop.
    virtual void hold(bool held) = 0;
    virtual void stop() = 0;
};

struct BrightnessKeyTapPorts {
    std::shared_ptr<BrightnessKeyBackend> backend;
    // Whether a desktop point lies on the display.
    std::function<bool(uint32_t displayID, double x, double y)> onDisplay;
    // "app.tarnwick.preferences.brightnessKeysOnReceiver", read afresh.
    std::function<bool()> isEnabled = [] { return true; };
};

class BrightnessKeyTap : public std::enable_shared_from_this<BrightnessKeyTap> {
public:
    static constexpr double step = 1.0 / 16.0;

    BrightnessKeyTap(BrightnessKeyTapPorts ports, std::function<void(double step)> onStep);
    ~BrightnessKeyTap();
    BrightnessKeyTap(const BrightnessKeyTap&) = delete;
    BrightnessKeyTap& operator=(const BrightnessKeyTap&) = delete;

    // False when the backend refuses (the tap then stays stopped).
    bool start(uint32_t displayID);
    void stop();
    bool running() const;
    uint32_t displayID() const;
    // Whether the keys are held from the desktop now.
    bool holding() const;
    // A brightness key that came from the receiver: a step when the tap runs,
    // the setting is on and the pointer is over the display; false otherwise.
    bool stepFromReceiver(int direction);

    // The backend's events.
    void pointerMoved(double x, double y);
    void keyPressed(BrightnessKey key);

private:
    bool wanted(double x, double y) const;  // under lock_

    const BrightnessKeyTapPorts ports_;
    const std::function<void(double)> onStep_;

    mutable std::mutex lock_;
    uint32_t displayID_ = 0;           // guarded by lock_
    bool running_ = false;             // guarded by lock_
    bool held_ = false;                // guarded by lock_
    std::optional<std::pair<double, double>> pointer_;  // guarded by lock_
};

// The X11 backend: XF86MonBrightnessUp and Down grabbed on the root window
// (any modifiers) on a connection and thread of its own, following the
// pointer by XInput 2 raw motion. `displayName` as for xcb (empty: $DISPLAY).
std::shared_ptr<BrightnessKeyBackend> makeX11BrightnessKeyBackend(std::string displayName);

// Presses and releases the key on this desktop through XTest, as if typed
// here (the receiver's own brightness keys while the pointer is elsewhere).
// False when the desktop cannot be reached or its keyboard has no such key.
bool postX11BrightnessKey(const std::string& displayName, BrightnessKey key);

}  // namespace tarnwick
