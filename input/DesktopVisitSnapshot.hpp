#pragma once
// What the pointer's watchers need to know of a desktop visit, shared with
// their threads: whether a visit can be had, whether one runs, and the
// modifier that starts it. The visit itself keeps it up to date.

#include <cstdint>
#include <mutex>

#include "input/SyntheticEvent.hpp"

namespace tarnwick {

class DesktopVisitSnapshot {
public:
    struct Values {
        bool available = false;
        bool visiting = false;
        uint64_t keyFlag = ModifierFlag::option;
        bool extraKeyHeld = false;
        bool operator==(const Values&) const = default;
    };

    Values read() const {
        std::lock_guard guard(lock_);
        return values_;
    }
    void write(const Values& values) {
        std::lock_guard guard(lock_);
        values_ = values;
    }
    // True when a visit is available and every bit of its key is in `flags`.
    bool visitKeyHeld(uint64_t flags) const {
        std::lock_guard guard(lock_);
        return values_.available && (flags & values_.keyFlag) == values_.keyFlag;
    }

private:
    mutable std::mutex lock_;
    Values values_;  // guarded by lock_
};

}  // namespace tarnwick
