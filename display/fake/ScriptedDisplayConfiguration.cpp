/*
 * Answers display queries from a table in memory and changes that table through transactions that
 * work on a private copy. beginConfiguration() hands out a Transaction with a snapshot of the
 * table; mirror and origin steps edit only the snapshot, and complete() writes it back whole, so
 * the queries see no step before then. Scripted refusals are used up through take() as the steps
 * run. A transaction keeps a reference to its owner, so the configuration must outlive it.
 */
#include "display/fake/ScriptedDisplayConfiguration.hpp"

#include <fmt/format.h>

#include <set>

namespace tarnwick {

class ScriptedDisplayConfiguration::Transaction : public DisplayConfigurationTransaction {
public:
    explicit Transaction(ScriptedDisplayConfiguration& owner) : owner_(owner), pending_(owner.displays) {}
    ~Transaction() override {
        // A transaction dropped while still open counts as one cancel; after a successful
        // complete() or a cancel(), open_ is false and nothing more is counted.
        if (open_) cancel();
    }

    // The step is logged before any check, so steps also lists refused and invalid attempts.
    // Asking for no master on a display that mirrors nothing succeeds and changes nothing.
    DisplayConfigurationResult configureMirror(DisplayID display, std::optional<DisplayID> master) override {
        owner_.steps.push_back(fmt::format("mirror {} -> {}", display, master ? std::to_string(*master) : "none"));
        if (take(owner_.refuseMirror)) return owner_.refuseMirror ? owner_.refuseMirror->result : displayConfigurationFailure;
        auto it = pending_.find(display);
        if (it == pending_.end()) return displayConfigurationIllegalArgument;
        if (master) {
            auto m = pending_.find(*master);
            if (m == pending_.end() || *master == display) return displayConfigurationIllegalArgument;
            // Only the position is taken over from the master; the follower keeps its own width
            // and height.
            it->second.mirrors = *master;
            it->second.bounds.x = m->second.bounds.x;
            it->second.bounds.y = m->second.bounds.y;
        } else if (it->second.mirrors != 0) {
            // Out of the mirror set: the system puts it beside the display it followed.
            const auto& was = pending_.at(it->second.mirrors).bounds;
            it->second.mirrors = 0;
            // With the former master at 0,0 and 1920 wide, the released display lands at 1920,0.
            it->second.bounds.x = was.x + was.width;
            it->second.bounds.y = was.y;
        }
        return displayConfigurationSuccess;
    }

    DisplayConfigurationResult configureOrigin(DisplayID display, int32_t x, int32_t y) override {
        owner_.steps.push_back(fmt::format("origin {} {},{}", display, x, y));
        if (take(owner_.refuseOrigin)) return owner_.refuseOrigin ? owner_.refuseOrigin->result : displayConfigurationFailure;
        auto it = pending_.find(display);
        if (it == pending_.end()) return displayConfigurationIllegalArgument;
        if (display == owner_.mainDisplay) {
            // The others not placed here keep their offsets from the main display.
            const double dx = x - it->second.bounds.x, dy = y - it->second.bounds.y;
            // Moving the main display from 0,0 to 100,50 gives dx 100 and dy 50, so a display at
            // 1920,0 goes to 2020,50, while one already placed in this transaction stays where it
            // was put.
            for (auto& [id, other] : pending_)
                if (id != display && !placed_.count(id)) {
                    other.bounds.x += dx;
                    other.bounds.y += dy;
                }
        } else {
            placed_.insert(display);
        }
        it->second.bounds.x = x;
        it->second.bounds.y = y;
        return displayConfigurationSuccess;
    }

    DisplayConfigurationResult complete(DisplayConfigureOption option) override {
        if (!open_) return displayConfigurationIllegalArgument;
        // A refusal leaves open_ true, so the same transaction can be completed again or
        // cancelled.
        if (take(owner_.refuseComplete)) return owner_.refuseComplete ? owner_.refuseComplete->result : displayConfigurationFailure;
        open_ = false;
        owner_.displays = pending_;
        owner_.completes += 1;
        owner_.completedOptions.push_back(option);
        return displayConfigurationSuccess;
    }

    void cancel() override {
        if (!open_) return;
        open_ = false;
        owner_.cancels += 1;
    }

private:
    ScriptedDisplayConfiguration& owner_;
    std::map<DisplayID, Display> pending_;
    std::set<DisplayID> placed_;  // given an origin of their own in this transaction
    bool open_ = true;
};

// Tells whether a scripted refusal applies now and uses up one of its times. With times 2, two
// calls return true and the third false; a negative count is never lowered and keeps refusing.
bool ScriptedDisplayConfiguration::take(std::optional<Refusal>& refusal) {
    if (!refusal) return false;
    if (refusal->times == 0) return false;
    if (refusal->times > 0) refusal->times -= 1;
    return true;
}

// An id already in the table is replaced, with its mirror, online, active and asleep fields back
// at their defaults. The first id added becomes the main display, as 0 stands for none.
void ScriptedDisplayConfiguration::add(DisplayID id, DisplayRect bounds, bool builtin) {
    Display d;
    d.bounds = bounds;
    d.builtin = builtin;
    // The id fills the last group as twelve hex digits: id 26 ends in 00000000001A.
    d.uuid = fmt::format("00000000-0000-0000-0000-{:012X}", id);
    displays[id] = d;
    if (mainDisplay == 0) mainDisplay = id;
}

std::vector<DisplayID> ScriptedDisplayConfiguration::onlineDisplayIDs() {
    std::vector<DisplayID> ids;
    for (const auto& [id, d] : displays)
        if (d.online) ids.push_back(id);
    return ids;
}

DisplayRect ScriptedDisplayConfiguration::bounds(DisplayID display) {
    auto it = displays.find(display);
    return it == displays.end() || !it->second.online ? DisplayRect{} : it->second.bounds;
}

DisplayID ScriptedDisplayConfiguration::mirrorsDisplay(DisplayID display) {
    auto it = displays.find(display);
    return it == displays.end() ? 0 : it->second.mirrors;
}

// True for both sides of a mirror: a display that follows another, and one that some other display
// follows.
bool ScriptedDisplayConfiguration::isInMirrorSet(DisplayID display) {
    if (mirrorsDisplay(display) != 0) return true;
    for (const auto& [id, d] : displays)
        if (d.mirrors == display) return true;
    return false;
}

bool ScriptedDisplayConfiguration::isOnline(DisplayID display) {
    auto it = displays.find(display);
    return it != displays.end() && it->second.online;
}
bool ScriptedDisplayConfiguration::isActive(DisplayID display) {
    auto it = displays.find(display);
    return it != displays.end() && it->second.online && it->second.active;
}
bool ScriptedDisplayConfiguration::isAsleep(DisplayID display) {
    auto it = displays.find(display);
    return it != displays.end() && it->second.asleep;
}
bool ScriptedDisplayConfiguration::isBuiltin(DisplayID display) {
    auto it = displays.find(display);
    return it != displays.end() && it->second.builtin;
}
std::optional<std::string> ScriptedDisplayConfiguration::uuidString(DisplayID display) {
    auto it = displays.find(display);
    if (it == displays.end()) return std::nullopt;
    return it->second.uuid;
}

std::unique_ptr<DisplayConfigurationTransaction> ScriptedDisplayConfiguration::beginConfiguration() {
    // A failed begin returns null and is not counted in begins; a negative failBegins is never
    // counted up or down, so it keeps failing.
    if (failBegins != 0) {
        if (failBegins > 0) failBegins -= 1;
        return nullptr;
    }
    begins += 1;
    return std::make_unique<Transaction>(*this);
}

}  // namespace tarnwick
