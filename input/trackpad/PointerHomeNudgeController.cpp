/*
 * Turns forwarded pointer events into per-session evidence of which device is in use, and derives
 * from it the published devices and the notices. Events, role changes, follow facts and scan
 * answers all end in recompute(), which drops stale evidence, rebuilds the device map and posts at
 * most one notice per pass. While evidence exists and a scanner is present, a timer repeats the
 * scan, which also lets evidence expire once events stop. The help page reads its method and
 * pairing flag from the same evidence and follow facts.
 */
#include "input/trackpad/PointerHomeNudgeController.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tarnwick {

namespace {
constexpr std::array<std::string_view, 11> kPointerKinds = {"move",     "leftDrag", "rightDrag", "otherDrag",
                                                            "leftDown", "leftUp",   "rightDown", "rightUp",
                                                            "otherDown", "otherUp", "scroll"};
constexpr std::array<std::string_view, 4> kGestureKinds = {"switchPrevSpace", "switchNextSpace", "missionControl",
                                                           "appExpose"};
template <size_t N>
bool among(const std::array<std::string_view, N>& list, const std::string& kind) {
    return std::find(list.begin(), list.end(), kind) != list.end();
}
}  // namespace

std::shared_ptr<PointerHomeNudgeController> PointerHomeNudgeController::make(Ports ports) {
    return std::shared_ptr<PointerHomeNudgeController>(new PointerHomeNudgeController(std::move(ports)));
}

PointerHomeNudgeController::PointerHomeNudgeController(Ports ports) : ports_(std::move(ports)) {
    // With no scanner the answer is fixed as "none found". Left unset it would count as unknown,
    // and recompute() would publish no device.
    if (!ports_.readBluetoothPointer) hasLocalBluetoothPointer_ = false;
}

bool PointerHomeNudgeController::noteEvent(const MonitorInputEvent& event, InputControlRole role, double now,
                                           PointerHomeEvidence& entry) {
    if (role != InputControlRole::receiverMaster) return false;
    const bool gesture = among(kGestureKinds, event.kind);
    if (!gesture && !among(kPointerKinds, event.kind)) return false;
    // Trackpad evidence sticks while events keep coming, since plain moves look the same from both
    // devices. A continuous scroll at 10 s and a move at 35 s stay trackpad; a next move at 65 s,
    // a gap of 30, starts again as mouse, as does a clock that went back.
    if (!entry.lastPointerEvent || now < *entry.lastPointerEvent || now - *entry.lastPointerEvent >= kWindow)
        entry.device = Device::mouse;
    if (gesture || (event.kind == "scroll" && event.isContinuous.value_or(false))) entry.device = Device::trackpad;
    // The product number is taken from the field of the device just decided. A missing number, or
    // one other than these two, counts as cable.
    const auto product = entry.device == Device::trackpad ? event.appleTrackpadProductID : event.appleMouseProductID;
    entry.connectionMethod = product && (*product == 781 || *product == 782) ? Method::bluetooth : Method::cable;
    entry.lastPointerEvent = now;
    return true;
}

bool PointerHomeNudgeController::recent(const PointerHomeEvidence& e, double now) const {
    // Accepts ages from 0 up to but not including 30 s; a time stamp ahead of the clock is not
    // recent.
    return e.lastPointerEvent && now - *e.lastPointerEvent >= 0 && now - *e.lastPointerEvent < kWindow;
}

void PointerHomeNudgeController::observe(const MonitorInputEvent& event, const std::string& sessionID,
                                         InputControlRole role) {
    const double now = ports_.now();
    // noteEvent() works on a copy, so a rejected event creates no entry for its session.
    PointerHomeEvidence entry;
    if (auto it = evidence_.find(sessionID); it != evidence_.end()) entry = it->second;
    if (!noteEvent(event, role, now, entry)) return;
    evidence_[sessionID] = entry;
    roles_[sessionID] = role;
    // Events can arrive in bursts, so they ask for a new scan only 2 s after the last one began.
    // Both branches end in recompute().
    if (!lastRegistryRead_ || now - *lastRegistryRead_ >= kRereadAfter)
        refreshRegistry();
    else
        recompute();
    if (ports_.readBluetoothPointer && !polling_ && !evidence_.empty()) {
        polling_ = true;
        pollLater();
    }
}

void PointerHomeNudgeController::pollLater() {
    std::weak_ptr<PointerHomeNudgeController> weak = weak_from_this();
    ports_.schedule(kPollInterval, [weak] {
        auto self = weak.lock();
        if (!self || !self->polling_) return;
        // This may expire the last evidence and clear `polling_`, so the flag is tested again
        // before the next timer is set.
        self->refreshRegistry();
        if (self->polling_) self->pollLater();
    });
}

void PointerHomeNudgeController::roleChanged(InputControlRole role, const std::string& sessionID) {
    roles_[sessionID] = role;
    // Losing the role drops the evidence at once, so the session leaves `devices` now instead of
    // when its 30 s run out.
    if (role != InputControlRole::receiverMaster) evidence_.erase(sessionID);
    recompute();
}

void PointerHomeNudgeController::refreshRegistry() {
    const double now = ports_.now();
    const bool anyRecent =
        std::any_of(evidence_.begin(), evidence_.end(), [&](const auto& e) { return recent(e.second, now); });
    // One scan at a time, and none without recent evidence. The time is noted when the scan
    // begins, so the 2 s count from there.
    if (!reading_ && anyRecent && ports_.readBluetoothPointer) {
        lastRegistryRead_ = now;
        reading_ = true;
        std::weak_ptr<PointerHomeNudgeController> weak = weak_from_this();
        ports_.readBluetoothPointer([weak](bool found) {
            auto self = weak.lock();
            if (!self) return;
            self->hasLocalBluetoothPointer_ = found;
            self->reading_ = false;
            self->recompute();
        });
    }
    recompute();
}

void PointerHomeNudgeController::recompute() {
    const double now = ports_.now();
    // Expiry happens here, so `evidence_` can hold stale entries between passes; readers outside
    // this method must test the age themselves.
    std::erase_if(evidence_, [&](const auto& e) { return !recent(e.second, now); });
    std::map<std::string, Device> next;
    // An unset value is not equal to false, so until the first scan answers, `next` stays empty
    // and no notice is posted.
    if (hasLocalBluetoothPointer_ == false) {
        const auto facts = follows.get();
        for (const auto& [session, entry] : evidence_) {
            auto role = roles_.find(session);
            if (role == roles_.end() || role->second != InputControlRole::receiverMaster) continue;
            auto f = facts.find(session);
            // A movable session that is already paired is left to trackpad follows. A movable but
            // unpaired one is listed with the kind follows reports; otherwise the kind comes from
            // the events.
            if (f != facts.end() && f->second.canMove && f->second.state != TrackpadFollowState::notPaired) continue;
            next[session] = f != facts.end() && f->second.canMove ? f->second.deviceKind : entry.device;
        }
    }
    if (next != devices.get()) {
        devices.set(next);
        if (next.empty()) ports_.clearNotification();
    }
    std::set<Device> fresh;
    for (const auto& [session, device] : next)
        if (!notified_.count(device)) fresh.insert(device);
    if (!fresh.empty()) {
        // When both kinds are new, the trackpad goes first and only it is marked as notified. The
        // mouse stays fresh and gets its notice on a later pass if it is still listed. `notified_`
        // is not emptied here, so an expired and returning device is not announced twice.
        const Device chosen = fresh.count(Device::trackpad) ? Device::trackpad : Device::mouse;
        notified_.insert(chosen);
        for (const auto& [session, device] : next)
            if (device == chosen) {
                notificationSessionID_ = session;
                break;
            }
        // `chosen` came from `next`, so the loop above has set the session ID.
        auto e = evidence_.find(*notificationSessionID_);
        notificationHelpMethod_ = e != evidence_.end() ? e->second.connectionMethod : Method::cable;
        const auto f = followFacts(notificationSessionID_);
        ports_.notify(chosen, f && f->canMove);
    }
    // Keeps the method current while the noticed session has evidence; afterwards the last value
    // stays for help opened later.
    if (notificationSessionID_)
        if (auto e = evidence_.find(*notificationSessionID_); e != evidence_.end())
            notificationHelpMethod_ = e->second.connectionMethod;
    // Ends the timer chain, and clearing the scan time makes the next counted event scan at once.
    if (evidence_.empty()) {
        polling_ = false;
        lastRegistryRead_.reset();
    }
}

void PointerHomeNudgeController::setFollowFacts(std::optional<TrackpadFollowFacts> facts, const std::string& sessionID) {
    auto all = follows.get();
    auto it = all.find(sessionID);
    const std::optional<TrackpadFollowFacts> stored = it == all.end() ? std::nullopt : std::optional(it->second);
    // Unchanged facts return early, sparing the publish and the recompute.
    if (stored == facts) return;
    if (facts)
        all[sessionID] = *facts;
    else
        all.erase(sessionID);
    follows.set(std::move(all));
    recompute();
}

void PointerHomeNudgeController::openHelp(const std::optional<std::string>& sessionID) {
    // The page is shown last, so whoever reacts to `showingHelp` finds the method and the pairing
    // flag already set.
    helpMethod.set(methodSeen(sessionID));
    const auto facts = followFacts(sessionID ? sessionID : notificationSessionID_);
    helpPairs.set(facts && facts->canMove);
    showingHelp.set(true);
}

std::optional<TrackpadFollowFacts> PointerHomeNudgeController::followFacts(
    const std::optional<std::string>& sessionID) const {
    if (!sessionID) return std::nullopt;
    const auto all = follows.get();
    auto it = all.find(*sessionID);
    return it == all.end() ? std::nullopt : std::optional(it->second);
}

PointerHomeNudgeController::Method PointerHomeNudgeController::methodSeen(
    const std::optional<std::string>& sessionID) const {
    // A session without evidence also falls through to the method of the last notice, which is
    // cable before there has been one.
    if (sessionID)
        if (auto e = evidence_.find(*sessionID); e != evidence_.end()) return e->second.connectionMethod;
    return notificationHelpMethod_;
}

bool PointerHomeNudgeController::isIMacPointerActive(const std::string& sessionID) const {
    auto role = roles_.find(sessionID);
    auto e = evidence_.find(sessionID);
    // The age is checked again because expired evidence stays in the map until the next
    // recompute().
    return role != roles_.end() && role->second == InputControlRole::receiverMaster && e != evidence_.end() &&
           recent(e->second, ports_.now());
}

std::string PointerHomeNudgeController::stepKey(int step, Method method) {
    // Step 2 gives "sender.pointer_home.bluetooth_step_2" for Bluetooth and
    // "sender.pointer_home.step_2" for cable.
    return std::string(method == Method::bluetooth ? "sender.pointer_home.bluetooth_step_" : "sender.pointer_home.step_") +
           std::to_string(step);
}

}  // namespace tarnwick
