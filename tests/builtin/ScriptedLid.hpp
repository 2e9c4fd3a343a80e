#pragma once
// A lid whose state a test sets: each change is told to the subscribers.

#include "builtin/LidState.hpp"

namespace tarnwick::testing {

struct ScriptedLid : LidStateSource {
    LidSnapshot now;
    Published<LidSnapshot> changes;
    LidSnapshot snapshot() const override { return now; }
    Subscription subscribe(std::function<void(const LidSnapshot&)> handler) override {
        return changes.subscribe(std::move(handler));
    }
    void set(bool closed, std::optional<bool> sleeps = false) {
        now = {closed, sleeps};
        changes.set(now);
    }
};

}  // namespace tarnwick::testing
