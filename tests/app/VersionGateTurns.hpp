#pragma once
// The version gate on a session under test: its alert's later turns queue up
// and are run right after the session hands the gate a profile.

#include <deque>
#include <functional>
#include <string>

#include "platform/Bytes.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick::testing {

using LaterTurns = std::deque<std::function<void()>>;

// true when the gate refuses the receiver of `profile`.
inline bool gateRefuses(DisplaySenderSession& session, LaterTurns& turns, const std::string& profile) {
    const bool refused = session.host().neighbours.versionGate.refusesReceiver(bytesOf(profile));
    while (!turns.empty()) {
        auto work = std::move(turns.front());
        turns.pop_front();
        work();
    }
    return refused;
}

}  // namespace tarnwick::testing
