#pragma once
// A page that stays while the window goes on showing it for the same iMac:
// on a change of the sessions the window tells it so instead of building it
// again, so what the page keeps between its pictures (the cable it showed,
// the kind of its header line) survives and each change plays its motion.

namespace tarnwick {

class HomeFollowsSession {
public:
    virtual ~HomeFollowsSession() = default;
    // The session may have changed: the page reads it again.
    virtual void sessionChanged() = 0;
};

}  // namespace tarnwick
