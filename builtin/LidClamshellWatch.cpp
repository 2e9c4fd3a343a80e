/*
 * Keeps the lid tool running for as long as somebody holds the lid awake. The first hold starts a
 * repeating tick, and each tick starts, checks or stops the tool, depending on the mode and on how
 * the last launch fared. The last release drops the timer before it stops the tool.
 */
#include "builtin/LidClamshellWatch.hpp"

namespace tarnwick {

std::shared_ptr<LidClamshellWatch> LidClamshellWatch::make(Hooks hooks) {
    return std::make_shared<LidClamshellWatch>(std::move(hooks));
}

void LidClamshellWatch::hold(const std::string& owner) {
    const bool first = owners_.empty();
    owners_.insert(owner);
    // Only the first owner starts the timer and resets the restart count; later ones join the same
    // watch.
    if (!first || cannotRun_ || !hooks_.available()) return;
    restarts_ = 0;
    // This object owns the timer token, so the action holds it weakly to avoid a cycle.
    std::weak_ptr<LidClamshellWatch> weak = weak_from_this();
    if (hooks_.every) timer_ = hooks_.every(kTickSeconds, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
    tick();
}

void LidClamshellWatch::tick() {
    if (owners_.empty() || cannotRun_) return;
    // The timer stays, so turning the mode back on starts the tool at a later tick.
    if (!hooks_.enabled()) {
        if (running_) {
            hooks_.log("[lid] the lid mode is off: the watch stops");
            stopTool();
        }
        return;
    }
    hooks_.beat();
    // The flag stays true after a failed launch or the last allowed restart, so a release still
    // cleans up.
    if (running_) {
        if (process_ && process_->isRunning()) return;
        if (endedUnableToRun()) return;
        if (restarts_ >= kRestartLimit) return;
        ++restarts_;
        process_ = hooks_.launch();
        hooks_.log("[lid] the watch ended while streaming: started again (" + std::to_string(restarts_) + " of " +
                   std::to_string(kRestartLimit) + ")");
        return;
    }
    running_ = true;
    process_ = hooks_.launch();
    hooks_.log(process_ ? "[lid] the watch started" : "[lid] the watch did not start");
}

bool LidClamshellWatch::endedUnableToRun() {
    if (!process_ || process_->exitStatus() != std::optional<int>(kCannotRunStatus)) return false;
    cannotRun_ = true;  // the ticks of this hold do nothing more
    process_.reset();
    running_ = false;
    hooks_.clearBeat();
    hooks_.log("[lid] the lid watch cannot run: logind would not hold the lid (no system bus, or a refusal), so a closed "
               "lid is the system's to handle");
    return true;
}

void LidClamshellWatch::release(const std::string& owner) {
    if (owners_.erase(owner) == 0 || !owners_.empty()) return;
    timer_.reset();
    if (running_) stopTool();
}

void LidClamshellWatch::stopTool() {
    running_ = false;
    if (process_) process_->terminate();
    process_.reset();
    hooks_.clearBeat();
    hooks_.allowSleep();
}

void LidClamshellWatch::releaseAll() {
    owners_.clear();
    timer_.reset();
    if (running_)
        stopTool();
    else if (hooks_.available())
        hooks_.allowSleep();
}

void LidClamshellWatch::prepareAtLaunch() {
    if (!hooks_.available()) return;
    hooks_.allowSleep();
}

}  // namespace tarnwick
