// The pointer drawn by the receiver over the picture: while a capture runs,
// every change of the pointer's place, shape, size or buttons goes to the
// receiver as a `cursor` control message and, when the receiver offers a
// cursor lane, as a lane datagram with the same sequence number. The cursor
// neighbour runs the poll and the lane; the session decides what a cursor
// state is and sends the control message.
#include <exception>

#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// 1 unless the receiver offers a cursor lane of version 2 or more (and
// "TK_CURSOR_UDP" is not "0"); 3 when it also announces version-3 cursors.
int laneVersionFor(const std::optional<MonitorDisplayProfile>& profile) {
    if (!profile || profile->cursorUDP.value_or(0) < 2 || Environment::value("TK_CURSOR_UDP") == "0") return 1;
    return profile->cursorV3.value_or(0) > 0 ? 3 : 2;
}

// The receiver offers a cursor lane at all (and "TK_CURSOR_UDP" does not turn it off).
bool laneOffered(const std::optional<MonitorDisplayProfile>& profile) {
    return profile && profile->cursorUDP.value_or(0) > 0 && Environment::value("TK_CURSOR_UDP") != "0";
}

// The cursor state now, not yet stamped; none when the session does not
// stream, follows no display, or the pointer or the display cannot be read.
std::optional<MonitorCursor> cursorStateNow(const DisplaySenderSession& session) {
    if (!session.link.isConnected.get() || !session.link.isStreaming.get() || session.pointer.pointer.displayID == 0)
        return std::nullopt;
    const auto& port = session.host().neighbours.cursor;
    const auto reading = port.pointer();
    const auto bounds = port.displayBounds(session.pointer.pointer.displayID);
    if (!reading || !bounds || bounds->isEmpty()) return std::nullopt;
    CursorSample sample;
    sample.pointerX = reading->x;
    sample.pointerY = reading->y;
    sample.boundsX = bounds->x;
    sample.boundsY = bounds->y;
    sample.boundsWidth = bounds->width;
    sample.boundsHeight = bounds->height;
    sample.type = port.cursorType();
    sample.large = session.pointer.largeCursor.get();
    sample.wallClockMs = wallClockSeconds() * 1000.0;
    sample.buttons = reading->buttons;
    sample.eventUs = static_cast<uint64_t>(sample.wallClockMs * 1000.0);
    sample.cursorLaneVersion = static_cast<int>(session.pointer.cursorLaneVersion);
    auto state = makeCursor(sample, session.capture.capturePreset.get());
    if (state) state->s.reset();
    return state;
}

}  // namespace

void DisplaySenderSession::startCursorUpdates() {
    stopCursorUpdates();
    pointer.cursorLaneVersion = laneVersionFor(receiver.activeProfile);
    pointer.cursorIdleEnabled = host_.neighbours.cursor.idleEnabled();
    pointer.cursorTimerHz = 120;
    pointer.cursorTimerNoChangeTicks = 0;
    pointer.pointer.displayID = host_.neighbours.streaming.virtualDisplayID();
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    SessionCursorSetup setup;
    setup.mainQueue = host_.mainQueue;
    setup.idleEnabled = pointer.cursorIdleEnabled;
    if (laneOffered(receiver.activeProfile)) setup.laneHost = link.cursorLaneHost.value_or(std::string());
    setup.laneVersion = static_cast<int>(pointer.cursorLaneVersion);
    if (pairing.secureSession) setup.transport = pairing.secureSession->transportPointer();
    setup.sample = [weak]() -> std::optional<MonitorCursor> {
        auto self = weak.lock();
        return self ? cursorStateNow(*self) : std::nullopt;
    };
    setup.sent = [weak](const MonitorCursor& state) {
        auto self = weak.lock();
        if (!self) return;
        self->pointer.pointer.lastSent = state;
        try {
            self->sendControl(makeMonitorPacket(MonitorPacketType::cursor, state.toJson()));
        } catch (const std::exception&) {
        }
    };
    forward.cursorPoll = host_.neighbours.cursor.start(std::move(setup));
}

void DisplaySenderSession::stopCursorUpdates() {
    forward.cursorPoll.reset();
    pointer.cursorTimerHz = 120;
    pointer.cursorTimerNoChangeTicks = 0;
    pointer.pointer.displayID = 0;
}

void DisplaySenderSession::sendCursorUpdate(bool force, bool fromTimer) {
    if (!forward.cursorPoll) return;
    forward.cursorPoll->update(force, fromTimer);
    pointer.cursorTimerHz = forward.cursorPoll->hz();
}

void DisplaySenderSession::noteCursorActivity() {
    if (!forward.cursorPoll) return;
    forward.cursorPoll->noteActivity();
    pointer.cursorTimerHz = forward.cursorPoll->hz();
}

}  // namespace tarnwick
