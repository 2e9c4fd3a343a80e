#pragma once
// Whether a session is in use: connected to its receiver or streaming to it.

#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

inline bool isActive(const DisplaySenderSession& s) { return s.link.isConnected.get() || s.link.isStreaming.get(); }

}  // namespace tarnwick
