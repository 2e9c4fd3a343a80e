#pragma once
// The protected-video notice in the running app: the observer over this
// desktop's active window (X11) and the streams of the sessions, and the
// notice it makes the desktop's notification service show, once per window,
// offering watch on the iMac when that is switched on. Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/watch/ProtectedVideoNoticeObserver.hpp"

namespace tarnwick {

class DispatchQueue;

struct ProtectedVideoSources {
    std::function<std::vector<ProtectedVideoNotice::Stream>()> streams;
    std::function<bool()> isWatching;
    // The UUID text of a session, for the notice's watch action.
    std::function<std::optional<std::string>(uint64_t session)> sessionUUID;
};

// Started at once unless the switch "TK_PROTECTED_VIDEO_NOTICE" is "0" or a test host runs.
std::shared_ptr<ProtectedVideoNoticeObserver> startProtectedVideoNotice(std::shared_ptr<DispatchQueue> mainQueue,
                                                                         ProtectedVideoSources sources);

}  // namespace tarnwick
