#pragma once
// The logger of each category that sources of more than one area write to,
// made once and shared.

#include "platform/Log.hpp"

namespace tarnwick {

inline const Log& appLog() {
    static const Log log("app");
    return log;
}

inline const Log& audioLog() {
    static const Log log("audio");
    return log;
}

inline const Log& automationLog() {
    static const Log log("automation");
    return log;
}

inline const Log& autoConnectLog() {
    static const Log log("autoconnect");
    return log;
}

inline const Log& displayLog() {
    static const Log log("display");
    return log;
}

inline const Log& hdrLog() {
    static const Log log("hdr");
    return log;
}

inline const Log& inputLog() {
    static const Log log("input");
    return log;
}

// The input relay's lines written on its path (the connection queue): they
// never wait while another thread holds the log.
inline const Log& inputRelayLog() {
    static const Log log("input", Log::Delivery::neverWaits);
    return log;
}

inline const Log& serviceLog() {
    static const Log log("service");
    return log;
}

inline const Log& systemLog() {
    static const Log log("system");
    return log;
}

inline const Log& toneLog() {
    static const Log log("tone");
    return log;
}

inline const Log& watchLog() {
    static const Log log("watch");
    return log;
}

}  // namespace tarnwick
