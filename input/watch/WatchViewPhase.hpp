#pragma once
// What the watch card, the panel and the commands show of watch on iMac.

namespace tarnwick {

enum class WatchViewPhase {
    ready, preparing, watching, returning, updateReceiver, permissionRequired, shortcutUnavailable, failed, openLid,
    localPlayback
};

}  // namespace tarnwick
