/*
 * Moves a pointer device between the receiver and this computer as the streamed picture starts and
 * stops, and publishes where it is. attach() supplies the channel and asks for the receiver's
 * device list; pictureWentLive() starts a 2 s tick and tries a move, and handleStatus() feeds in
 * the answers. At most one of a running move and a held device is given back at a time, through
 * giveBack(), when the picture, the link or the machine goes away. publishFacts() derives the
 * shown state from these fields, so it follows each change to them, and it also keeps the sleep
 * lock in step.
 */
#include "input/trackpad/TrackpadFollows.hpp"

#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {
using TrackpadFollowsWire::addressKey;
// How long a device given back at once has to close before the machine may go on.
constexpr double kDropSeconds = 1.5;
}  // namespace

const char* toString(TrackpadFollowState state) {
    switch (state) {
        case TrackpadFollowState::notPaired: return "notPaired";
        case TrackpadFollowState::onThisMac: return "onThisMac";
        case TrackpadFollowState::connecting: return "connecting";
        case TrackpadFollowState::onIMac: return "onIMac";
        case TrackpadFollowState::switchFailed: return "switchFailed";
    }
    return "notPaired";
}

std::shared_ptr<TrackpadFollows> TrackpadFollows::make(TrackpadFollowsHooks hooks) {
    return std::shared_ptr<TrackpadFollows>(new TrackpadFollows(std::move(hooks)));
}

TrackpadFollows::TrackpadFollows(TrackpadFollowsHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.bluetooth) hooks_.bluetooth = std::make_shared<TrackpadBluetoothNone>();
    if (!hooks_.defaults) hooks_.defaults = UserDefaults::ephemeral();
    if (!hooks_.now) hooks_.now = [] { return 0.0; };
    if (!hooks_.schedule) hooks_.schedule = [](double, std::function<void()>) {};
    if (!hooks_.holdSleep) hooks_.holdSleep = [] { return std::shared_ptr<void>(); };
}

bool TrackpadFollows::readSwitch() {
    // The guards use the cached value, so the entry points reread it first; that is how a change
    // of the setting takes effect during a session.
    switchOn_ = TrackpadFollowsModels::switchOn(*hooks_.defaults);
    return switchOn_;
}

bool TrackpadFollows::basicGuard() const {
    return switchOn_ && pointerHome_ && *pointerHome_ >= 1 && static_cast<bool>(send_);
}

void TrackpadFollows::after(double seconds, std::function<void(TrackpadFollows&)> step) {
    // A delayed step does not keep the object alive and is skipped once it is gone.
    std::weak_ptr<TrackpadFollows> weak = weak_from_this();
    hooks_.schedule(seconds, [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    });
}

void TrackpadFollows::watchOnce() {
    if (!watching_) watching_ = hooks_.watchSystem(*this);
}

void TrackpadFollows::attach(std::optional<int64_t> pointerHome, Send send) {
    pointerHome_ = pointerHome;
    send_ = std::move(send);
    if (!readSwitch()) return;
    if (!basicGuard()) return;
    watchOnce();
    // A new channel makes the old list stale. Until an answer sets this again, pictureWentLive()
    // repeats the request.
    listKnown_ = false;
    sendRequest(Op::list, std::nullopt, Method::a);
    refreshAccess(nullptr);
}

void TrackpadFollows::pictureWentLive() {
    if (!hooks_.pictureIsLive()) return;
    readSwitch();
    if (!basicGuard()) {
        publishFacts();
        return;
    }
    pictureLive_ = true;
    // Sampled once when the picture starts; linkChanged() later relies on it to tell whether a
    // lost cable matters.
    ridesCable_ = hooks_.ridesCable();
    failed_ = false;
    watchOnce();
    // If the picture stops and returns between two ticks, the flag is still set and the running
    // chain carries on, so no second one starts.
    if (!ticking_) {
        ticking_ = true;
        after(2.0, [](TrackpadFollows& self) { self.tick(); });
    }
    if (!listKnown_) sendRequest(Op::list, std::nullopt, Method::a);
    // The move waits for fresh access and pairing data. Capturing `this` relies on refreshAccess()
    // running the step either at once or while it holds a strong pointer.
    refreshAccess([this] { startMoveToMac(false); });
}

void TrackpadFollows::pictureStopped() {
    readSwitch();
    pictureLive_ = false;
    endNightTest(std::string("the picture stopped"));
    // Must come before `send_` is cleared, because the take-back request leaves through it.
    giveBack("the picture stopped", true, false);
    // With these cleared, a later wake or returning link does not start a move for a picture that
    // has ended.
    failed_ = releasedForLink_ = releasedForSleep_ = false;
    send_ = nullptr;
    publishFacts();
}

void TrackpadFollows::handleStatus(const Bytes& payload) {
    if (!basicGuard()) return;
    auto status = TrackpadFollowsWire::Status::decode(payload);
    if (!status) return;
    // A status without a list leaves the known devices as they were instead of emptying them.
    if (status->listsDevices) {
        imacDevices_ = status->devices;
        listKnown_ = true;
    }
    // A running move sees the status first. Only if none remains is the held device checked
    // against a new list and another move tried.
    handleMoveStatus(*status);
    if (!move_) {
        if (status->listsDevices) checkHeldWentBack();
        startMoveToMac(false);
    }
    publishFacts();
}

void TrackpadFollows::checkHeldWentBack() {
    if (!held_) return;
    const auto key = addressKey(held_->address);
    for (const auto& device : imacDevices_) {
        if (addressKey(device.address) != key) continue;
        // Held here and not connected there is the normal case. Connected there means the device
        // left without a request, so it is forgotten here with nothing sent or closed. A device
        // absent from the list also changes nothing.
        if (!device.connected) return;
        const std::string kind = held_->kind;
        held_.reset();
        // Otherwise publishFacts() would still find it connected here and show it as on this
        // computer.
        if (auto it = macDevices_.find(key); it != macDevices_.end()) it->second = false;
        hooks_.log("the " + kind + " went back to the iMac by itself");
        return;
    }
}

void TrackpadFollows::retryMove() {
    readSwitch();
    if (!liveGuard() || move_ || labRun_) return;
    failed_ = false;
    refreshAccess([this] { startMoveToMac(true); });
}

void TrackpadFollows::willSleep() {
    if (!held_ && !move_) return;
    // Remembers whether waking should fetch the device again: only if the picture was live when it
    // was given back.
    releasedForSleep_ = pictureLive_;
    giveBack("this Mac sleeps", true, true);
}

void TrackpadFollows::didWake() {
    if (!releasedForSleep_) return;
    releasedForSleep_ = false;
    after(3.0, [](TrackpadFollows& self) { self.startMoveToMac(false); });
}

void TrackpadFollows::linkChanged(bool up) {
    if (up) {
        if (!releasedForLink_) return;
        releasedForLink_ = false;
        after(3.0, [](TrackpadFollows& self) { self.startMoveToMac(false); });
        return;
    }
    // Losing the cable matters only when the live picture uses it and there is a device or a move
    // to give back.
    if (!pictureLive_ || !ridesCable_ || (!held_ && !move_)) return;
    releasedForLink_ = true;
    // The receiver is not told, since the link has just gone.
    giveBack("the link was lost", false, false);
}

void TrackpadFollows::giveBack(const std::string& reason, bool tellIMac, bool now) {
    Device device;
    Method method = Method::a;
    bool removed = false;
    if (move_) {
        // The move is taken out before its completion runs, so code called from there finds no
        // move and cannot abandon it twice.
        Move abandoned = std::move(*move_);
        move_.reset();
        if (abandoned.lab) recordNightTestRow(abandoned, reason);
        if (abandoned.completion) abandoned.completion(Outcome{false, reason});
        device = abandoned.device;
        method = abandoned.method;
    } else if (held_) {
        device = *held_;
        method = heldBy_;
        // A device held by method b is unpaired as well as closed. For an abandoned move `removed`
        // stays false, so it is only closed.
        removed = heldBy_ == Method::b;
    } else {
        return;
    }
    held_.reset();
    markReleasedOnMac(device, removed);
    // Before sleep there may be no time for a completion, so the drop gets a bounded 1.5 s; the
    // other two calls ignore their result.
    if (now)
        hooks_.bluetooth->drop(device.address, removed, kDropSeconds);
    else if (removed)
        hooks_.bluetooth->remove(device.address, [](bool) {});
    else
        hooks_.bluetooth->close(device.address, [](bool) {});
    if (tellIMac) sendRequest(Op::takeBack, device, method);
    hooks_.log("the " + device.kind + " goes back to the iMac: " + reason);
    // Must precede publishFacts(), whose keepSleepLock() sees nothing held and would release the
    // lock at once, before the drop had its time.
    if (now) releaseSleepLockAfterDrop();
    publishFacts();
}

std::optional<TrackpadFollows::Device> TrackpadFollows::currentDevice() const {
    if (held_) return held_;
    std::optional<Device> best;
    auto rank = [this](const Device& d) {
        // Compared left to right: paired, then trackpad, then connected. A paired, unconnected
        // mouse (1,0,0) beats an unpaired, connected trackpad (0,1,1). On a tie the earlier device
        // in the list stays.
        return std::tuple<bool, bool, bool>(isPairedOnMac(d), d.kind == "trackpad", d.connected);
    };
    for (const auto& device : imacDevices_) {
        if (device.kind != "trackpad" && device.kind != "mouse") continue;
        if (!best || rank(device) > rank(*best)) best = device;
    }
    return best;
}

bool TrackpadFollows::isPairedOnMac(const Device& device) const {
    const auto key = addressKey(device.address);
    if (macDevices_.count(key)) return true;
    // A device recorded as taken by method b counts as paired even when the system's list lacks
    // it, since giving it back removes that pairing.
    return TrackpadFollowsModels::takenByBContains(key, *hooks_.defaults);
}

void TrackpadFollows::refreshAccess(std::function<void()> then) {
    access_ = hooks_.bluetooth->access();
    if (access_ != BluetoothAccess::allowed) {
        macDevices_.clear();
        // Without access the empty map is the final answer, so it counts as known and callers need
        // not wait.
        macKnown_ = true;
        if (then) then();
        publishFacts();
        return;
    }
    std::weak_ptr<TrackpadFollows> weak = weak_from_this();
    hooks_.bluetooth->pairedDevices([weak, then = std::move(then)](std::map<std::string, bool> devices) {
        auto self = weak.lock();
        if (!self) return;
        self->macDevices_ = std::move(devices);
        self->macKnown_ = true;
        // Runs before publishing, so a move started by the step is already part of the published
        // state.
        if (then) then();
        self->publishFacts();
    });
}

std::optional<int64_t> TrackpadFollows::sendRequest(Op op, const std::optional<Device>& device, Method method) {
    return sendFramed(op, device, method, false);
}

std::optional<int64_t> TrackpadFollows::sendMoveRequest(Op op, const std::optional<Device>& device, Method method) {
    return sendFramed(op, device, method, true);
}

std::optional<int64_t> TrackpadFollows::sendFramed(Op op, const std::optional<Device>& device, Method method,
                                                    bool forMove) {
    if (!send_) return std::nullopt;
    seq_ += 1;  // used up even when nothing leaves
    // Returning here leaves a gap in the numbers, whereas a missing channel above uses none up.
    if (!pointerHome_ || *pointerHome_ < 1) return std::nullopt;
    TrackpadFollowsWire::Request request;
    request.seq = seq_;
    request.op = op == Op::release ? "release" : op == Op::takeBack ? "takeBack" : "list";
    request.address = device ? device->address : std::string();
    request.method = TrackpadFollowsWire::toString(method);
    const std::string json = request.encode();
    const Bytes packet = makeMonitorPacket(MonitorPacketType::pointerHome, Bytes(json.begin(), json.end()));
    // The move takes its number before the packet leaves, so even an answer that arrives during
    // the send finds it waiting.
    if (forMove && move_) {
        move_->seq = seq_;
        move_->waitingForIMac = true;
    }
    // The number and the callback are copied because the send may lead back into this object and
    // change `seq_` or replace `send_`.
    const int64_t number = seq_;
    auto send = send_;
    send(packet);
    return number;
}

void TrackpadFollows::tick() {
    readSwitch();
    if (!liveGuard()) {
        // Ends the chain; clearing the flag lets the next pictureWentLive() start a new one.
        ticking_ = false;
        return;
    }
    after(2.0, [](TrackpadFollows& self) { self.tick(); });
    // While nothing is paired the system's list is read again on each tick, so a device paired
    // meanwhile is noticed within about 2 s.
    if (state.get() == TrackpadFollowState::notPaired && !move_) refreshAccess([this] { startMoveToMac(false); });
    if (!labRun_ && !move_ && listKnown_ && macKnown_ && hooks_.lab) checkNightTestTrigger();
}

void TrackpadFollows::publishFacts() {
    const auto device = currentDevice();
    // The order of the tests is the priority: a running move hides an earlier failure, and a
    // failure hides a held device.
    TrackpadFollowState next;
    if (!switchOn_)
        next = TrackpadFollowState::notPaired;
    else if (move_)
        next = TrackpadFollowState::connecting;
    else if (failed_)
        next = TrackpadFollowState::switchFailed;
    else if (held_)
        next = TrackpadFollowState::onThisMac;
    else if (!device || !isPairedOnMac(*device))
        next = TrackpadFollowState::notPaired;
    else if (auto it = macDevices_.find(addressKey(device->address)); it != macDevices_.end() && it->second)
        next = TrackpadFollowState::onThisMac;
    else
        next = TrackpadFollowState::onIMac;
    bool movable = true;
    if (device) {
        const auto entry = TrackpadFollowsModels::entry(device->model, *hooks_.defaults);
        // Movable while a method is recorded for the model or both have failed fewer than twice;
        // with no method and a count of 2 it is not.
        movable = entry.method.has_value() || entry.bothFailed < 2;
    }
    PointerHomeNudge::Device kind;
    if (device && device->kind == "trackpad")
        kind = PointerHomeNudge::Device::trackpad;
    else if (device && device->kind == "mouse")
        kind = PointerHomeNudge::Device::mouse;
    else
        kind = hooks_.pointerFromIMac().value_or(PointerHomeNudge::Device::trackpad);
    // Runs before the new state is published, so the lock already matches it when observers react.
    keepSleepLock();
    state.setIfChanged(next);
    canMove.setIfChanged(movable);
    deviceKind.setIfChanged(kind);
}

void TrackpadFollows::keepSleepLock() {
    // One lock spans the move and the holding after it, so the machine cannot sleep between the
    // two.
    const bool holding = held_.has_value() || move_.has_value();
    if (holding && !sleepLock_) sleepLock_ = hooks_.holdSleep();
    if (!holding) sleepLock_.reset();
}

void TrackpadFollows::releaseSleepLockAfterDrop() {
    if (!sleepLock_) return;
    // The timer's block takes over the lock and keeps the machine awake for the 1.5 s of the drop.
    // The member is emptied at once, so a new move can take a lock of its own.
    auto lock = std::move(*sleepLock_);
    sleepLock_.reset();
    if (lock) hooks_.schedule(kDropSeconds, [lock]() mutable { lock.reset(); });
}

}  // namespace tarnwick
