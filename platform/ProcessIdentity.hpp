#pragma once
// A process as the kernel tells it from every other: its pid and the time it
// started (clock ticks after boot, /proc/<pid>/stat). A pid alone may be
// given to a later process once the first has ended; with its start time it
// names one process only.

#include <cstdint>
#include <optional>

namespace tarnwick {

struct ProcessIdentity {
    int32_t pid = 0;
    uint64_t started = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

// This process.
ProcessIdentity thisProcess();
// When the process of that pid started; nothing when no such process runs.
std::optional<uint64_t> processStartTime(int32_t pid);
// Whether that very process still runs (a zombie counts as ended).
bool isRunning(const ProcessIdentity& process);
// Whether `pid` is still this process's parent and has not gone: a child
// whose parent ended is handed to another process.
bool isParentAlive(int32_t pid);

}  // namespace tarnwick
