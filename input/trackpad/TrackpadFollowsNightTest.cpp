// The night test: asked for by a trigger file while the picture is live, it
// moves the device back and forth the given number of round trips, one leg
// every 3 s after the last ended, writes one results row per move, and
// brings the device back to the side it started on.
#include <fmt/chrono.h>
#include <fmt/core.h>

#include <cmath>

#include "input/trackpad/TrackpadFollows.hpp"
#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {
using TrackpadFollowsWire::addressKey;
using Direction = TrackpadFollowsLab::Direction;
constexpr double kLegGap = 3.0;

// Tabs separate the fields of a results row and a line break ends it, so a failure text holding
// either would break the row: "a\tb" becomes "a b".
std::string oneLine(std::string text) {
    for (auto& c : text)
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\t') c = ' ';
    return text;
}
}  // namespace

std::string TrackpadFollows::resultRow(std::chrono::system_clock::time_point date, Direction direction, Method method,
                                       int64_t elapsedMs, const std::optional<std::string>& failure) {
    // The time is cut to milliseconds and then to whole seconds, and the difference is the
    // fraction: 12:00:05.042 leaves 42, padded to "042". The system clock counts in UTC, hence the
    // "Z".
    const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(date);
    const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(ms);
    const auto fraction = (ms - seconds).count();
    const std::string stamp = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}Z", seconds, fraction);
    return fmt::format("{}\t{}\t{}\t{}\t{}\n", stamp, TrackpadFollowsLab::toString(direction),
                       TrackpadFollowsWire::toString(method), std::max<int64_t>(elapsedMs, 0),
                       failure ? "fail:" + oneLine(*failure) : std::string("ok"));
}

// Records a request that is turned down before its first leg, with 0 ms because nothing moved. The
// trigger file goes too, so the same request is not read again.
void TrackpadFollows::writeLabRow(Direction direction, Method method, const std::string& failure) {
    if (!hooks_.lab) return;
    TrackpadFollowsLab::appendRow(resultRow(hooks_.date(), direction, method, 0, failure), *hooks_.lab);
    TrackpadFollowsLab::removeTrigger(*hooks_.lab);
}

// Needs hooks_.lab to be set, since it is dereferenced here untested. An accepted trigger file
// stays until endNightTest removes it.
void TrackpadFollows::checkNightTestTrigger() {
    auto text = TrackpadFollowsLab::readTrigger(*hooks_.lab);
    if (!text) return;
    auto count = TrackpadFollowsLab::parseTrigger(*text);
    // No leg exists yet, so the direction and method merely fill their columns.
    if (!count) return writeLabRow(Direction::toMac, Method::a, "bad trigger file");
    startNightTest(*count);
}

void TrackpadFollows::startNightTest(int count) {
    const auto device = currentDevice();
    const bool allowed = access_ == BluetoothAccess::allowed;
    if (!allowed || !device || !(held_ || isPairedOnMac(*device)) || device->cable) {
        // The first reason that applies wins. The last one covers both having no device and having
        // one that is neither held nor paired here.
        const char* reason = !allowed                  ? "no bluetooth permission"
                             : (device && device->cable) ? "on the iMac's cable"
                                                         : "no paired trackpad";
        return writeLabRow(held_ ? Direction::toIMac : Direction::toMac, heldBy_, reason);
    }
    // A set held_ is what counts as being on this Mac, here and in the final check of
    // nightTestNext. The run stores the device, so later legs keep to the same one.
    const bool startsOnMac = held_.has_value();
    labRun_ = LabRun{*device, startsOnMac, TrackpadFollowsLab::plan(count, startsOnMac), 0, false};
    hooks_.log("night test: " + std::to_string(count) + " round trips, starting " +
               (startsOnMac ? "on this Mac" : "on the iMac"));
    nightTestNext();
}

void TrackpadFollows::nightTestNext() {
    // A timer armed after a leg may fire once the run is over; labRun_ is empty then.
    if (!labRun_) return;
    if (!readSwitch()) return endNightTest(std::string("the switch is off"));
    if (!pointerHome_ || *pointerHome_ < 1 || !send_ || !pictureLive_)
        return endNightTest(std::string("the picture stopped"));
    auto& run = *labRun_;
    if (run.next < run.plan.size()) {
        // The index moves on before the leg starts, so a failed leg is not repeated.
        const Direction direction = run.plan[run.next++];
        return runLeg(direction, run.device);
    }
    // If the run began with held_ set and it is empty after the last leg, false == true fails and
    // one extra leg toMac is made. `corrected` then ends the run whether or not that leg worked.
    const bool home = held_.has_value() == run.startsOnMac;
    if (run.corrected || home) return endNightTest(std::nullopt);
    run.corrected = true;
    runLeg(run.startsOnMac ? Direction::toMac : Direction::toIMac, run.device);
}

void TrackpadFollows::runLeg(Direction direction, const Device& device) {
    const auto remembered = TrackpadFollowsModels::entry(device.model, *hooks_.defaults);
    std::weak_ptr<TrackpadFollows> weak = weak_from_this();
    // The outcome is ignored: a failed leg leads to the next one just as a good one does. The weak
    // pointer keeps a waiting leg from prolonging this object's life.
    auto completion = [weak](const Outcome&) {
        if (auto self = weak.lock()) self->after(kLegGap, [](TrackpadFollows& s) { s.nightTestNext(); });
    };
    Move next;
    next.direction = direction;
    next.device = device;
    next.lab = true;
    next.completion = completion;
    if (direction == Direction::toMac) {
        next.method = remembered.method.value_or(Method::a);
        // Falling back is allowed only while no method is remembered for this model.
        next.fallsBack = !remembered.method;
        return beginMove(std::move(next));
    }
    // heldBy_ must be read before held_ is cleared below, as the device is let go by the method
    // that holds it.
    next.method = held_ ? heldBy_ : remembered.method.value_or(Method::a);
    // The new number lets the timeout and the release callback tell whether the move they were
    // made for is still the current one.
    generation_ += 1;
    next.id = generation_;
    next.startedAt = hooks_.now();
    const int64_t id = next.id;
    const Method method = next.method;
    move_ = std::move(next);
    hooks_.log("moving the " + device.kind + " " + TrackpadFollowsLab::toString(direction) + " by " +
               TrackpadFollowsWire::toString(method));
    after(kMoveLimit, [id](TrackpadFollows& self) { self.moveTimedOut(id); });
    if (held_ && addressKey(held_->address) == addressKey(device.address)) held_.reset();
    markReleasedOnMac(device, method == Method::b);
    // The release result is not looked at: the take-back request goes out either way.
    auto then = [weak, id, device, method](bool) {
        if (auto self = weak.lock()) self->takeBackAfterRelease(id, device, method);
    };
    if (method == Method::b)
        hooks_.bluetooth->remove(device.address, then);
    else
        hooks_.bluetooth->close(device.address, then);
    publishFacts();
}

void TrackpadFollows::takeBackAfterRelease(int64_t moveID, const Device& device, Method method) {
    if (!pendingWith(moveID)) return;
    // move_ is tested again after the send and before it is dereferenced. A request that could not
    // be sent ends the move at once instead of leaving it to the time limit.
    if (!sendMoveRequest(Op::takeBack, device, method) && move_) finishMove(*move_, std::string("no link"));
}

void TrackpadFollows::recordNightTestRow(const Move& move, const std::optional<std::string>& failure) {
    if (!hooks_.lab) return;
    // now() counts seconds, so 2.3456 s is written as 2346 ms. A negative difference is written as
    // 0.
    const double elapsed = std::round((hooks_.now() - move.startedAt) * 1000.0);
    TrackpadFollowsLab::appendRow(
        resultRow(hooks_.date(), move.direction, move.method, elapsed < 0 ? 0 : int64_t(elapsed), failure),
        *hooks_.lab);
}

void TrackpadFollows::endNightTest(const std::optional<std::string>& reason) {
    if (!labRun_) return;
    // Cleared first, so a second call returns above and the end is logged once.
    labRun_.reset();
    if (hooks_.lab) TrackpadFollowsLab::removeTrigger(*hooks_.lab);
    hooks_.log(reason ? "night test ended: " + *reason : std::string("night test ended"));
}

}  // namespace tarnwick
