// The hand-over of the receiver's device to this computer: ask the receiver
// to let go, then (method B) pair and open it here, the open retried every
// half second within the move's 10 s limit; a first method A that fails on a
// model with no remembered method falls back to B once.
#include "input/trackpad/TrackpadFollows.hpp"
#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {
using TrackpadFollowsWire::addressKey;
using Direction = TrackpadFollowsLab::Direction;
constexpr double kOpenRetry = 0.5;
}  // namespace

void TrackpadFollows::startMoveToMac(bool retry) {
    const auto device = currentDevice();
    // Both device lists must be known first, since the choice below depends on where the device is
    // now. A move under way, a night test, a held device or an earlier failure also blocks a new
    // start.
    const bool ready = switchOn_ && pointerHome_ && *pointerHome_ >= 1 && send_ && pictureLive_ && !move_ && !labRun_ &&
                       !held_ && !failed_ && !releasedForSleep_ && !releasedForLink_ &&
                       access_ == BluetoothAccess::allowed && listKnown_ && macKnown_ && device &&
                       isPairedOnMac(*device) && !device->cable;
    if (!ready) {
        publishFacts();
        return;
    }
    const auto remembered = TrackpadFollowsModels::entry(device->model, *hooks_.defaults);
    if (auto it = macDevices_.find(addressKey(device->address)); it != macDevices_.end() && it->second) {
        // Two failed rounds of both methods stop even the adoption of a device already connected
        // here, whatever `retry` says.
        if (!remembered.method && remembered.bothFailed >= 2) {
            publishFacts();
            return;
        }
        // The device is already connected here, so there is nothing to pair or open: it counts as
        // held at once, and the receiver is only told to let go. No move starts, so no time limit
        // runs.
        held_ = device;
        heldBy_ = remembered.method.value_or(Method::a);
        sendRequest(Op::release, *device, heldBy_);
        hooks_.log("the " + device->kind + " is already on this Mac");
        publishFacts();
        return;
    }
    // After two failed rounds the model is no longer tried by itself; only a retry gets past this
    // point.
    if (!retry && !remembered.method && remembered.bothFailed >= 2) {
        publishFacts();
        return;
    }
    Move next;
    next.direction = Direction::toMac;
    next.method = remembered.method.value_or(Method::a);
    next.device = *device;
    // Only a model without a remembered method may try B after A. If A worked before and fails
    // now, the move simply fails.
    next.fallsBack = !remembered.method;
    beginMove(std::move(next));
}

void TrackpadFollows::beginMove(Move next) {
    // The fresh id makes timers and Bluetooth completions of earlier moves miss pendingWith(), so
    // they can't end this one.
    generation_ += 1;
    next.id = generation_;
    next.startedAt = hooks_.now();
    next.seq = 0;
    next.waitingForIMac = false;
    const int64_t id = next.id;
    const Method method = next.method;
    const Device device = next.device;
    move_ = std::move(next);
    hooks_.log("moving the " + device.kind + " " + TrackpadFollowsLab::toString(move_->direction) + " by " +
               TrackpadFollowsWire::toString(method));
    after(kMoveLimit, [id](TrackpadFollows& self) { self.moveTimedOut(id); });
    // The move is stored before sending because the answer is matched against it. The second test
    // is needed since finishMove must not be given an empty move.
    if (!sendMoveRequest(Op::release, device, method) && move_) {
        finishMove(*move_, std::string("no link"));
        return;
    }
    publishFacts();
}

void TrackpadFollows::handleMoveStatus(const TrackpadFollowsWire::Status& status) {
    if (!move_ || !move_->waitingForIMac) return;
    // A move's number starts at 0, so a status numbered 0 never counts as an answer to it.
    const bool matches = status.seq != 0 && status.seq == move_->seq;
    std::optional<Device> listed;
    if (status.listsDevices)
        for (const auto& d : status.devices)
            if (addressKey(d.address) == addressKey(move_->device.address)) {
                listed = d;
                break;
            }
    const std::string detail = status.reason.empty() ? std::string("refused") : status.reason;
    // On the way back, a list showing the device connected there is proof enough, even without a
    // matching number. A matching "ok" without that proof keeps the move waiting.
    if (move_->direction == Direction::toIMac) {
        if (matches && status.result != "ok")
            finishMove(*move_, "imac " + detail);
        else if (listed && listed->connected)
            finishMove(*move_, std::nullopt);
        return;
    }
    if (!matches) return;
    // A refusal still counts as letting go when the list shows the device disconnected there,
    // since it is then free to be opened here.
    const bool letGo = status.result == "ok" || (listed && !listed->connected);
    if (!letGo) {
        finishMove(*move_, "imac " + detail);
        return;
    }
    // Cleared before the Bluetooth work starts, so a repeated answer can't start a second pairing
    // or open.
    move_->waitingForIMac = false;
    const int64_t id = move_->id;
    if (move_->method == Method::b) {
        std::weak_ptr<TrackpadFollows> weak = weak_from_this();
        const Device device = move_->device;
        hooks_.bluetooth->pair(device.address, [weak, id, device](bool ok) {
            if (auto self = weak.lock()) self->pairFinished(ok, id, device);
        });
    } else {
        openOnMac(id);
    }
}

void TrackpadFollows::openOnMac(int64_t moveID) {
    if (!pendingWith(moveID)) return;
    std::weak_ptr<TrackpadFollows> weak = weak_from_this();
    const Device device = move_->device;
    hooks_.bluetooth->open(device.address, [weak, moveID, device](bool ok) {
        if (auto self = weak.lock()) self->openFinished(ok, moveID, device);
    });
}

// Pairing alone doesn't finish the move; the device still has to be opened. A success that comes
// after the move has ended goes to lateArrival, while a late failure needs nothing.
void TrackpadFollows::pairFinished(bool ok, int64_t moveID, const Device& device) {
    if (pendingWith(moveID)) {
        if (ok)
            openOnMac(moveID);
        else
            finishMove(*move_, std::string("pairing"));
        return;
    }
    if (ok) lateArrival(device, "pairing");
}

void TrackpadFollows::openFinished(bool ok, int64_t moveID, const Device& device) {
    if (pendingWith(moveID)) {
        if (ok) {
            // Tries again only if the next attempt would start inside the limit: a failure at 9.4
            // s gives 9.9 and is retried, one at 9.5 s gives 10.0 and ends the move.
            finishMove(*move_, std::nullopt);
        } else if (hooks_.now() - move_->startedAt + kOpenRetry < kMoveLimit) {
            after(kOpenRetry, [moveID](TrackpadFollows& self) { self.openOnMac(moveID); });
        } else {
            finishMove(*move_, std::string("timeout"));
        }
        return;
    }
    if (ok) lateArrival(device, "connection");
}

void TrackpadFollows::moveTimedOut(int64_t moveID) {
    if (pendingWith(moveID)) finishMove(*move_, std::string("timeout"));
}

// Every ending of a move passes through here, and the id check lets only the first one count, for
// instance when the timeout follows a success.
void TrackpadFollows::finishMove(const Move& finished, const std::optional<std::string>& failure) {
    if (!pendingWith(finished.id)) return;
    // `finished` usually refers to *move_ itself, so only the moved-out copy is used from here on.
    // Emptying move_ first also lets the fallback or the completion begin another move.
    Move move = std::move(*move_);
    move_.reset();
    const std::string& kind = move.device.kind;
    const char* letter = TrackpadFollowsWire::toString(move.method);
    if (move.lab) recordNightTestRow(move, failure);
    if (move.direction == Direction::toMac && failure) {
        hooks_.log("moving the " + kind + " here by " + letter + " failed: " + *failure);
        // Leaves without calling the completion: it travels with the fallback move and is called
        // once, with that move's result.
        if (move.fallsBack && move.method == Method::a) {
            startFallback(move);
            return;
        }
        failHandOver(move, *failure);
    } else if (move.direction == Direction::toMac) {
        held_ = move.device;
        heldBy_ = move.method;
        failed_ = false;
        const auto key = addressKey(move.device.address);
        macDevices_[key] = true;
        TrackpadFollowsModels::record(move.method, move.device.model, *hooks_.defaults);
        // Noted so that giving the device back can tell that its pairing here was made by B.
        if (move.method == Method::b) TrackpadFollowsModels::addTakenByB(key, *hooks_.defaults);
        hooks_.log("the " + kind + " is on this Mac (method " + letter + ")");
    } else if (failure) {
        hooks_.log("the iMac didn't report the " + kind + " back: " + *failure);
    } else {
        hooks_.log("the " + kind + " is on the iMac");
    }
    if (move.completion) move.completion(failure ? Outcome{false, *failure} : Outcome{true, {}});
    publishFacts();
}

// The copy keeps device and completion, while beginMove gives it a new id and a full 10 s of its
// own. With fallsBack off, a failing B can't start another round.
void TrackpadFollows::startFallback(const Move& failedA) {
    Move next = failedA;
    next.method = Method::b;
    next.fallsBack = false;
    next.isFallback = true;
    beginMove(std::move(next));
}

void TrackpadFollows::failHandOver(const Move& move, const std::string&) {
    // Only a failed fallback proves that both methods failed, so a remembered method failing alone
    // leaves the count as it is.
    if (move.isFallback) TrackpadFollowsModels::recordBothFailed(move.device.model, *hooks_.defaults);
    // Blocks further starts only while the picture is live; if it has already stopped, the failure
    // isn't carried over.
    failed_ = pictureLive_;
    markReleasedOnMac(move.device, false);
    // An open may still have got through on the Bluetooth side, so the device is closed here
    // before the receiver is asked to take it back.
    hooks_.bluetooth->close(move.device.address, [](bool) {});
    sendRequest(Op::takeBack, move.device, move.method);
}

void TrackpadFollows::lateArrival(const Device& device, const std::string& what) {
    const auto key = addressKey(device.address);
    // The late connection is welcome if a newer move is bringing the same device here or it is
    // already held; closing it would then break that hand-over.
    if (move_ && move_->direction == Direction::toMac && addressKey(move_->device.address) == key) return;
    if (held_ && addressKey(held_->address) == key) return;
    hooks_.log("the " + device.kind + "'s " + what + " came after its move had ended: closed again");
    markReleasedOnMac(device, false);
    hooks_.bluetooth->close(device.address, [](bool) {});
}

// `removed` forgets the device altogether; otherwise it stays listed as known here but not
// connected. A device not in the list isn't added.
void TrackpadFollows::markReleasedOnMac(const Device& device, bool removed) {
    const auto key = addressKey(device.address);
    if (removed) {
        macDevices_.erase(key);
        return;
    }
    if (auto it = macDevices_.find(key); it != macDevices_.end()) it->second = false;
}

}  // namespace tarnwick
