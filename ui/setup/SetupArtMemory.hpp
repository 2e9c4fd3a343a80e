#pragma once
// What the setup window keeps of a page's drawing while it rebuilds the page:
// the state of the drawing with one key (the walk drawing, the permission,
// keyboard or finish drawing), so the next page's drawing goes on where the
// last one was; a drawing of another key starts afresh. Also the models of
// the permission and keyboard drawings (a flag shown, its clock) and of the
// finish drawing (a clock that runs once). Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/setup/SetupWalkArtModel.hpp"

namespace tarnwick {

class SetupArtMemory {
public:
    // The state kept under `key`, made by `make` when the drawing changed.
    // One key always holds one type.
    template <class T>
    std::shared_ptr<T> keep(const std::string& key, const std::function<std::shared_ptr<T>()>& make) {
        if (key != key_ || !held_) {
            key_ = key;
            held_ = make();
        }
        return std::static_pointer_cast<T>(held_);
    }
    void forget() {
        key_.clear();
        held_.reset();
    }

private:
    std::string key_;
    std::shared_ptr<void> held_;
};

// A drawing that turns one flag on with a play of `finalMs` (the permission
// art 520, the keyboard art 740); turning it off shows at once.
class SetupFlagArtModel {
public:
    SetupFlagArtModel(bool shown, double finalMs) : shown_(shown), final_(finalMs), clock_(finalMs) {}
    // The flag input changed (not its first value): returns the token of the
    // clock start to post to the main queue's next turn, if the change plays.
    std::optional<uint64_t> change(bool value, TWKitMotionMode mode, bool playing) {
        if (value == shown_) return std::nullopt;
        shown_ = value;
        if (!value || mode == TWKitMotionMode::still || !playing) {
            clock_.restAt(final_);
            return std::nullopt;
        }
        return clock_.restAt(0);
    }
    bool start(uint64_t token, double nowMs) { return clock_.start(token, final_, nowMs); }
    bool shown() const { return shown_; }
    double milliseconds(double nowMs) const { return clock_.value(nowMs); }
    bool moving(double nowMs) const { return clock_.running(nowMs); }
    uint64_t generation() const { return clock_.generation(); }

private:
    bool shown_;
    double final_;
    SetupArtClock clock_;
};

// The finish drawing's clock: from 0 it plays to 900 once, on its first
// appearance while playing; any other start value shows as it is.
class SetupDoneArtModel {
public:
    explicit SetupDoneArtModel(double startMs) : clock_(startMs), atStart_(startMs) {}
    // The drawing appeared: the token of the start to post, if it plays.
    std::optional<uint64_t> appeared(TWKitMotionMode mode, bool playing) {
        if (!playing || atStart_ != 0 || played_) return std::nullopt;
        played_ = true;
        if (mode == TWKitMotionMode::still) {
            clock_.restAt(900);
            return std::nullopt;
        }
        return clock_.generation();
    }
    bool start(uint64_t token, double nowMs) { return clock_.start(token, 900, nowMs); }
    double milliseconds(double nowMs) const { return clock_.value(nowMs); }
    bool moving(double nowMs) const { return clock_.running(nowMs); }

private:
    SetupArtClock clock_;
    double atStart_;
    bool played_ = false;
};

}  // namespace tarnwick
