// The pointer drawn by the receiver over the picture: while a capture runs,
// every change of the pointer's place, shape, size or buttons goes to the
// receiver as a `cursor` control message and, when the receiver offers a
// cursor lane, as a lane datagram with the same sequence number. The cursor
// neighbour runs the poll and the lane; the session decides what a cursor
// state is and sends the control message.
#include <algorithm>
#include <exception>

#include "input/CursorLaneSampler.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/CursorPicture.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// 1 unless the receiver offers a cursor lane of version 2 or more (and
// "TK_CURSOR_UDP" is not "0"); 3 when it also announces version-3 cursors.
int laneVersionFor(const std::optional<MonitorDisplayProfile>& profile) {
    if (!profile || profile->cursorUDP.value_or(0) < 2 || Environment::value("TK_CURSOR_UDP") == "0") return 1;
    return profile->cursorV3.value_or(0) > 0 ? 3 : 2;
}

constexpr int kLargestCursorSide = 512;

// A 64-bit FNV-1a hash of the picture's size, hot spot and pixels; only
// compared within one run.
int64_t cursorImageHash(const SessionCursorImage& image) {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    mix(uint64_t(image.width), 4);
    mix(uint64_t(image.height), 4);
    mix(uint64_t(image.hotX), 4);
    mix(uint64_t(image.hotY), 4);
    mix(image.argb.size() * 4, 8);
    for (uint32_t pixel : image.argb) mix(pixel, 4);
    return static_cast<int64_t>(hash);
}

void putU16(Bytes& out, int value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// The `cursorImage` payload: version 1, the size and the hot spot (clamped to
// the picture) as big-endian 16-bit numbers, pixel format 2, then the
// premultiplied pixels in byte order B, G, R, A.
Bytes cursorImagePayload(const SessionCursorImage& image) {
    Bytes out;
    out.reserve(10 + image.argb.size() * 4);
    out.push_back(1);
    putU16(out, image.width);
    putU16(out, image.height);
    putU16(out, std::clamp(image.hotX, 0, image.width));
    putU16(out, std::clamp(image.hotY, 0, image.height));
    out.push_back(2);
    for (uint32_t p : image.argb) {
        out.push_back(uint8_t(p));
        out.push_back(uint8_t(p >> 8));
        out.push_back(uint8_t(p >> 16));
        out.push_back(uint8_t(p >> 24));
    }
    return out;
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
    const uint32_t streamed = host_.neighbours.streaming.virtualDisplayID();
    startKeyAndScrollRelays(streamed);
    pointer.cursorLaneVersion = laneVersionFor(receiver.activeProfile);
    pointer.cursorIdleEnabled = host_.neighbours.cursor.idleEnabled();
    pointer.cursorTimerHz = 120;
    pointer.cursorTimerNoChangeTicks = 0;
    pointer.pointer.displayID = streamed;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    SessionCursorSetup setup;
    setup.mainQueue = host_.mainQueue;
    setup.idleEnabled = pointer.cursorIdleEnabled;
    pointer.cursorLaneUDP = receiver.activeProfile &&
                            resolveCursorLaneUDP(*receiver.activeProfile, StreamSwitches::fromProcess(), streamKnobs());
    if (pairing.secureSession) setup.transport = pairing.secureSession->transportPointer();
    // No lane while the secure session is still being set up.
    const auto phase = setup.transport ? setup.transport->phase() : SecureSessionPhase::off;
    const bool laneAllowed = phase != SecureSessionPhase::waitHello && phase != SecureSessionPhase::handshake;
    if (pointer.cursorLaneUDP && laneAllowed) setup.laneHost = link.cursorLaneHost.value_or(std::string());
    setup.localAddress = link.localInterfaceIP.get();
    setup.laneVersion = static_cast<int>(pointer.cursorLaneVersion);
    setup.displayID = pointer.pointer.displayID;
    setup.pointer = host_.neighbours.cursor.pointer;
    setup.displayBounds = [bounds = host_.neighbours.cursor.displayBounds, id = setup.displayID] { return bounds(id); };
    const auto stream = parameters(capture.capturePreset.get());
    setup.pixelWidth = stream.width;
    setup.pixelHeight = stream.height;
    setup.samplerHz = cursorSampleRate(Environment::value("TK_CURSOR_HZ"));
    setup.sample = [weak]() -> std::optional<MonitorCursor> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        self->sendCursorImage(false);
        return cursorStateNow(*self);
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
    sendCursorImage(true);
    forward.cursorPoll = host_.neighbours.cursor.start(std::move(setup));
    updateInputInjectionState();
    deferPipelineInputRelays();
}

void DisplaySenderSession::sendCursorImage(bool force) {
    if (!pointer.tileCursorOverlay || pointer.pointer.displayID == 0) return;
    auto image = host_.neighbours.cursor.cursorImage();
    if (!force) {
        // The picture's serial says whether its shape changed since the last look.
        const bool unchanged = image && pointer.lastCursorImageHash && pointer.lastCursorImageSeed &&
                               *pointer.lastCursorImageSeed == int32_t(image->serial);
        if (unchanged) return;
        pointer.cursorImageCheckTick += 1;
        if (pointer.lastCursorImageHash && pointer.cursorImageCheckTick % 4 != 0) return;
    } else {
        pointer.cursorImageCheckTick += 1;
    }
    if (!image) return;
    pointer.lastCursorImageSeed = int32_t(image->serial);
    // The desktop's cursor pixels are points: the receiver draws them at twice the size.
    if (image->width < 1 || image->height < 1 || image->width * 2 > kLargestCursorSide ||
        image->height * 2 > kLargestCursorSide || image->argb.size() != size_t(image->width) * size_t(image->height))
        return;
    image = doubledCursorImage(*image);
    const int64_t hash = cursorImageHash(*image);
    if (!force && pointer.lastCursorImageHash == hash) return;
    pointer.lastCursorImageHash = hash;
    try {
        sendControl(makeMonitorPacket(MonitorPacketType::cursorImage, cursorImagePayload(*image)));
    } catch (const std::exception&) {
    }
}

void DisplaySenderSession::stopCursorUpdates() {
    forward.cursorPoll.reset();
    forward.momentumPacer.reset();
    forward.scrollSource.reset();
    forward.brightnessKeys.reset();
    forward.gestureMotion.reset();
    forward.trackpadHome.reset();
    forward.desktopVisitTap.reset();
    updateInputInjectionState();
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
