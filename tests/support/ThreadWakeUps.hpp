#pragma once
// How often the threads of this process woke up: each thread's context
// switches (voluntary and not) from /proc/self/task. A thread asleep on a
// descriptor makes none; one that looks every few milliseconds makes one a
// look. Tests give an upper bound only, which a loaded machine cannot miss.

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace tarnwick::testing {

// Thread id → its context switches so far, of this process or of `process`
// ("self" or a pid); with `name`, only of the threads the kernel names so
// (15 characters at most).
inline std::map<int, uint64_t> threadWakeUps(const std::string& process = "self", const std::string& name = {}) {
    std::map<int, uint64_t> out;
    const std::string folder = "/proc/" + process + "/task/";
    DIR* tasks = ::opendir(folder.c_str());
    if (!tasks) return out;
    while (dirent* entry = ::readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        if (!name.empty()) {
            std::string comm;
            std::getline(std::ifstream(folder + entry->d_name + "/comm"), comm);
            if (comm != name) continue;
        }
        std::ifstream status(folder + entry->d_name + "/status");
        uint64_t switches = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos) switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        out[tid] = switches;
    }
    ::closedir(tasks);
    return out;
}

// The wake-ups from `from` to `to` of the threads both saw.
inline uint64_t wakeUpsBetween(const std::map<int, uint64_t>& from, const std::map<int, uint64_t>& to) {
    uint64_t total = 0;
    for (const auto& [tid, switches] : to)
        if (const auto at = from.find(tid); at != from.end()) total += switches - at->second;
    return total;
}

// The wake-ups from `from` to `to` of the threads in `to` that `before` did not have.
inline uint64_t wakeUpsOfNewThreads(const std::map<int, uint64_t>& before, const std::map<int, uint64_t>& from,
                                    const std::map<int, uint64_t>& to) {
    uint64_t total = 0;
    for (const auto& [tid, switches] : to) {
        if (before.count(tid)) continue;
        const auto at = from.find(tid);
        total += switches - (at == from.end() ? 0 : at->second);
    }
    return total;
}

}  // namespace tarnwick::testing
