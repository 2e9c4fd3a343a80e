#pragma once
// The one running connect retry loop of the automation, app-wide: its cancel
// flag and the generation counter that tells a loop whether the slot is still
// its own. Touched only on the main queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick {

struct AutomationTaskSlot {
    std::shared_ptr<bool> cancelled;  // the loop in the slot; set to true to cancel it
    uint64_t generation = 0;

    void cancelAndClear() {
        if (cancelled) *cancelled = true;
        cancelled.reset();
    }
};

// Ends a running retry loop and removes the reconnect marker file when it
// exists, logging the outcome ("[automation] automatic reconnect suspended: …").
void suspendAutoReconnect(AutomationTaskSlot& slot, const std::string& reason, const std::filesystem::path& marker);

}  // namespace tarnwick
