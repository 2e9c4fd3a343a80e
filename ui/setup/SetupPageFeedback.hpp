#pragma once
// What a walk page's feedback shows (none of it with an intro shown): the
// drawing waits, the status reports a failure (each new failure shakes it),
// the status swaps when its line key changes, the page is in its success
// state (its status pops) — and the motion the page's parts get.

#include <memory>
#include <optional>

#include "ui/setup/SetupPageChanges.hpp"
#include "ui/setup/SetupPageModel.hpp"
#include "ui/setup/SetupPageMotion.hpp"

namespace tarnwick {

bool setupWaitingShown(const SetupPageState& state);
bool setupFailureShown(const SetupPageState& state);
bool setupStatusSwaps(const SetupPageState& state);
bool setupPageShowsSuccess(const SetupPageState& state);

// The shown page's motion from the page changes and the shown state.
SetupPageMotion setupWalkPageMotion(const SetupPageChanges& changes, const SetupPageState& state);

// Counts the failures a page shows: one more each time the failure turns on.
class SetupFailureCount {
public:
    int observe(bool shown) {
        if (shown && !shown_) ++count_;
        shown_ = shown;
        return count_;
    }
    int count() const { return count_; }

private:
    bool shown_ = false;
    int count_ = 0;
};

}  // namespace tarnwick
