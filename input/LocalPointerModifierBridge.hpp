#pragma once
// Lends the modifier keys the iMac holds to this computer's own pointer: while
// any of shift, control, option or command is held remotely, a tap adds them
// to the local button and drag events (never to injected ones). Main queue
// only. Where no tap can be made (on X11 no client may rewrite another's
// events) the bridge says so in the input debug log and stays off; the held
// modifiers, pressed through XTest, already apply to local clicks.

#include <cstdint>
#include <functional>
#include <memory>

#include "input/SyntheticEvent.hpp"

namespace tarnwick {

class InputDebugLog;

struct LocalPointerModifiers {
    uint64_t remoteFlags = 0;  // masked to shift, control, option and command
    // Adds the remote flags to a watched local event; true when its flags changed.
    bool apply(SyntheticEvent& event) const;
};

// A running tap; dropping it removes it.
class LocalPointerTap {
public:
    virtual ~LocalPointerTap() = default;
    virtual void enable() = 0;
};

// Tap-disabled notices of the system.
inline constexpr uint32_t kTapDisabledByTimeout = 0xFFFFFFFE, kTapDisabledByUserInput = 0xFFFFFFFF;

class LocalPointerModifierBridge {
public:
    // Makes a tap that hands every watched event to the handler; none: unavailable.
    using TapFactory =
        std::function<std::unique_ptr<LocalPointerTap>(std::function<SyntheticEvent(uint32_t, SyntheticEvent)>)>;

    LocalPointerModifierBridge(TapFactory makeTap, std::shared_ptr<InputDebugLog> log,
                               std::function<void(const char*)> systemLog = [](const char*) {});
    ~LocalPointerModifierBridge();

    void update(uint64_t flags);
    void stop();
    bool running() const { return tap_ != nullptr; }
    SyntheticEvent handleTapEvent(uint32_t type, SyntheticEvent event);

private:
    TapFactory makeTap_;
    std::shared_ptr<InputDebugLog> log_;
    std::function<void(const char*)> systemLog_;
    LocalPointerModifiers modifiers_;
    std::unique_ptr<LocalPointerTap> tap_;
    bool timeoutLogged_ = false;
};

}  // namespace tarnwick
