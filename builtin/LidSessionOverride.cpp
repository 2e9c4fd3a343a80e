/*
 * Switches a streaming session to iMac only while the lid is closed and puts its mode and input
 * role back afterwards. Lid snapshots arrive through the subscription, and once more by hand when
 * streaming starts. Closing the lid saves the current mode and role; opening it, or the end of the
 * stream, goes through deactivate, which uses them up. The awake hold follows streaming, not the
 * lid.
 */
#include "builtin/LidSessionOverride.hpp"

#include "builtin/LidClamshellWatch.hpp"

namespace tarnwick {

namespace {

std::string word(DisplayMode mode) {
    switch (mode) {
        case DisplayMode::extend:
            return "Extend";
        case DisplayMode::mirror:
            return "Mirror";
        case DisplayMode::imacOnly:
            return "iMac only";
    }
    return "Extend";
}

std::string word(InputControlRole role) {
    switch (role) {
        case InputControlRole::receiverMaster:
            return "iMac";
        case InputControlRole::senderMaster:
            return "Mac";
        case InputControlRole::off:
            return "off";
    }
    return "off";
}

std::string sleepWord(std::optional<bool> causesSleep) {
    if (!causesSleep) return "unknown";
    return *causesSleep ? "yes" : "no";
}

}  // namespace

std::shared_ptr<LidSessionOverride> LidSessionOverride::make(SessionLidActions actions,
                                                             std::shared_ptr<LidStateSource> source,
                                                             std::shared_ptr<LidAwakeHolding> awake, std::string owner,
                                                             std::function<void(const std::string&)> log) {
    auto made = std::make_shared<LidSessionOverride>(std::move(actions), std::move(source), std::move(awake),
                                                     std::move(owner), std::move(log));
    // Subscribing needs weak_from_this, which is still empty inside the constructor, so it is done
    // once the shared pointer exists.
    made->subscribe();
    return made;
}

LidSessionOverride::LidSessionOverride(SessionLidActions actions, std::shared_ptr<LidStateSource> source,
                                       std::shared_ptr<LidAwakeHolding> awake, std::string owner,
                                       std::function<void(const std::string&)> log)
    : actions_(std::move(actions)),
      source_(std::move(source)),
      awake_(std::move(awake)),
      owner_(std::move(owner)),
      log_(std::move(log)) {}

void LidSessionOverride::subscribe() {
    if (!source_) return;
    std::weak_ptr<LidSessionOverride> weak = weak_from_this();
    subscription_ = source_->subscribe([weak](const LidSnapshot& snapshot) {
        if (auto self = weak.lock()) self->handleLidSnapshot(snapshot);
    });
}

void LidSessionOverride::sessionStreamingChanged(bool streaming, bool captureRestarting) {
    // A capture restart is not an end of the session: the override and the awake hold stay as they
    // are.
    if (captureRestarting) return;
    streaming_ = streaming;
    if (streaming) {
        if (awake_) awake_->hold(owner_);
        // The lid may already be closed when streaming starts, with no new snapshot to report it.
        if (source_) handleLidSnapshot(source_->snapshot());
        return;
    }
    if (isActive_) deactivate(false);
    if (awake_) awake_->release(owner_);
}

void LidSessionOverride::rememberRole(InputControlRole role) {
    // A role chosen while the lid is closed replaces the saved one, so that opening the lid does
    // not undo it.
    if (isActive_) previousRole_ = role;
}

void LidSessionOverride::end() {
    streaming_ = false;
    if (isActive_) deactivate(false);
    if (awake_) awake_->release(owner_);
}

void LidSessionOverride::handleLidSnapshot(const LidSnapshot& snapshot) {
    if (!snapshot.isClosed) {
        if (isActive_) {
            deactivate(true);
        } else if (recoveryPending_) {
            // The session ended under a closed lid after starting from iMac only, so the opening
            // is still passed on, with no mode to return to.
            recoveryPending_ = false;
            actions_.applyLidState(false, std::nullopt);
        }
        return;
    }
    // A repeated closed snapshot stops here; otherwise it would save the override's own mode as
    // the previous one.
    if (!streaming_ || isActive_) return;
    // Both values must be read before applyLidState, which may change them.
    previousMode_ = actions_.currentDisplayMode();
    previousRole_ = actions_.inputControlRole();
    isActive_ = true;
    recoveryPending_ = previousMode_ == DisplayMode::imacOnly;
    actions_.applyLidState(true, previousMode_);
    // With the role off the iMac is given control; another role is left alone.
    if (actions_.inputControlRole() == InputControlRole::off)
        actions_.setInputControlRole(InputControlRole::receiverMaster);
    log_("[lid] closed (clamshell sleep: " + sleepWord(snapshot.causesSleep) + ") — iMac only; input → " +
         word(actions_.inputControlRole()));
}

void LidSessionOverride::deactivate(bool lidOpened) {
    // Both saved values are needed below and are cleared at the end, so a second call does
    // nothing.
    if (!previousMode_ || !previousRole_) return;
    isActive_ = false;
    if (actions_.inputControlRole() != *previousRole_) actions_.setInputControlRole(*previousRole_);
    if (lidOpened) {
        actions_.applyLidState(false, streaming_ ? previousMode_ : std::nullopt);
        recoveryPending_ = false;
        log_("[lid] open — " + word(*previousMode_) + "; input → " + word(*previousRole_));
    } else {
        // The lid is still closed, so no mode is put back, and recoveryPending_ is kept for the
        // opening.
        actions_.applyLidState(true, std::nullopt);
    }
    previousMode_.reset();
    previousRole_.reset();
}

}  // namespace tarnwick
