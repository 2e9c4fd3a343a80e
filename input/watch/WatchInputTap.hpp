#pragma once
// The relay tap: takes this computer's keyboard and pointer events, hands
// each to its policy and carries out the answer: a record to send to the
// receiver, the event swallowed or let through. Its health is checked every
// half second; a relay that can no longer work stops and says so.
//
// The hooks are set by the owner before start and run on the tap's own
// thread: onSendInputEvent for every routed record, in event order;
// onTapLost when the tap's connection to the display fails; onPermissionLost
// when the health check finds the relay unable to work (the tap already
// stopped). start and stop run on the owner's thread.

#include <functional>
#include <memory>
#include <string>

#include "input/watch/WatchInputPolicy.hpp"

namespace tarnwick {

class WatchInputTap {
public:
    virtual ~WatchInputTap() = default;
    std::function<void(const MonitorInputEvent&)> onSendInputEvent;
    std::function<void()> onTapLost;
    std::function<void()> onPermissionLost;
    // Stops whatever runs, then starts; false when the relay cannot run (the
    // switch off for a tap that needs it, or the keyboard or pointer held by
    // another client).
    virtual bool start() = 0;
    // Safe when nothing runs. While the policy swallows the return chord's
    // tail the keyboard stays held until its keys are up.
    virtual void stop() = 0;
    // The keyboard and pointer could be had now.
    virtual bool canStart() = 0;
};

// The X11 tap: a connection and thread of its own; while the policy routes
// to the receiver it holds active keyboard and pointer grabs on the root
// window, so routed events reach no other client while the pointer still
// moves. `requiresWatchSwitch`: starts only with watch on iMac switched on.
std::shared_ptr<WatchInputTap> makeX11WatchInputTap(std::shared_ptr<WatchInputPolicy> policy, bool requiresWatchSwitch,
                                                    std::string displayName = {});

}  // namespace tarnwick
