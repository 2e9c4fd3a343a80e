#include "protocol/InputMessages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

template <class V, class R>
void cursorFields(V&& v, R& r) {
    v("x", r.x);
    v("y", r.y);
    v("width", r.width);
    v("height", r.height);
    v("visible", r.visible);
    v("type", r.type);
    v("large", r.large);
    v("t", r.t);
    v("s", r.s);
    v("buttons", r.buttons);
    v("eventUs", r.eventUs);
}

template <class V, class R>
void inputEventFields(V&& v, R& r) {
    v("kind", r.kind);
    v("dx", r.dx);
    v("dy", r.dy);
    v("scrollX", r.scrollX);
    v("scrollY", r.scrollY);
    v("keyCode", r.keyCode);
    v("preciseDX", r.preciseDX);
    v("preciseDY", r.preciseDY);
    v("isNatural", r.isNatural);
    v("isContinuous", r.isContinuous);
    v("appleMouseProductID", r.appleMouseProductID);
    v("appleTrackpadProductID", r.appleTrackpadProductID);
    v("pointX", r.pointX);
    v("pointY", r.pointY);
    v("phase", r.phase);
    v("momentum", r.momentum);
}

template <class V, class R>
void buttonFields(V&& v, R& r) {
    v("kind", r.kind);
    v("clickCount", r.clickCount);
}

template <class V, class R>
void controlModeFields(V&& v, R& r) {
    v("mode", r.mode);
    v("desktopSwipeKey", r.desktopSwipeKey);
    v("trackpadSync", r.trackpadSync);
    v("clicking", r.clicking);
    v("dragging", r.dragging);
    v("dragLock", r.dragLock);
    v("threeFingerDrag", r.threeFingerDrag);
    v("naturalScroll", r.naturalScroll);
    v("watchSession", r.watchSession);
    v("watchGeneration", r.watchGeneration);
    v("watchToken", r.watchToken);
}

template <class V, class R>
void smoothingFields(V&& v, R& r) {
    v("pointerSmoothingMs", r.pointerSmoothingMs);
}

template <class V, class R>
void mouseFields(V&& v, R& r) {
    v("inputGain", r.inputGain);
    v("localPointer", r.localPointer);
}

}  // namespace

TARNWICK_JSON_RECORD(MonitorCursor, cursorFields)
TARNWICK_JSON_RECORD(MonitorInputEvent, inputEventFields)
TARNWICK_JSON_RECORD(MonitorInputButtonEvent, buttonFields)
TARNWICK_JSON_RECORD(MonitorInputControlMode, controlModeFields)
TARNWICK_JSON_RECORD(MonitorPointerSmoothingRequest, smoothingFields)
TARNWICK_JSON_RECORD(MonitorIMacMouseRequest, mouseFields)

std::optional<MonitorCursor> makeCursor(const CursorSample& s, DisplayCapturePreset preset) {
    if (!(s.boundsWidth > 0) || !(s.boundsHeight > 0) || !std::isfinite(s.pointerX) || !std::isfinite(s.pointerY) ||
        !std::isfinite(s.boundsX) || !std::isfinite(s.boundsY))
        return std::nullopt;
    const auto p = parameters(preset);
    const double maxX = s.boundsX + s.boundsWidth;
    const double maxY = s.boundsY + s.boundsHeight;
    const bool visible = s.pointerX >= s.boundsX && s.pointerX <= maxX && s.pointerY >= s.boundsY && s.pointerY <= maxY;
    const double cx = std::clamp(s.pointerX, s.boundsX, maxX);
    const double cy = std::clamp(s.pointerY, s.boundsY, maxY);
    MonitorCursor c;
    c.width = p.width;
    c.height = p.height;
    c.x = static_cast<int64_t>(std::trunc((cx - s.boundsX) / s.boundsWidth * p.width));
    c.y = static_cast<int64_t>(std::trunc((cy - s.boundsY) / s.boundsHeight * p.height));
    c.visible = visible;
    c.type = s.type;
    c.large = s.large;
    c.t = s.wallClockMs;
    c.s = s.sequence;
    if (s.cursorLaneVersion >= 3) {
        c.buttons = s.buttons;
        c.eventUs = s.eventUs;
    }
    return c;
}

bool MonitorInputEvent::isPixelScroll() const { return pointX && pointY && phase && momentum; }

double MonitorInputEvent::motionX() const {
    if (preciseDX) return *preciseDX;
    return dx ? static_cast<double>(*dx) : 0.0;
}
double MonitorInputEvent::motionY() const {
    if (preciseDY) return *preciseDY;
    return dy ? static_cast<double>(*dy) : 0.0;
}

bool MonitorInputButtonEvent::isButtonKind(std::string_view kind) {
    static constexpr std::array<std::string_view, 6> kinds{"leftDown", "leftUp", "rightDown",
                                                           "rightUp", "otherDown", "otherUp"};
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

MonitorInputControlMode makeInputControlMode(InputControlRole role, const std::optional<std::string>& desktopSwipeKey,
                                             bool trackpadSharing, const TrackpadChoices& trackpad,
                                             const std::optional<WatchInputLease>& lease) {
    MonitorInputControlMode m;
    m.mode = std::string(toString(role));
    m.desktopSwipeKey = desktopSwipeKey;
    if (trackpadSharing) {
        m.trackpadSync = 1;
        if (role == InputControlRole::receiverMaster) {
            m.clicking = trackpad.clicking;
            m.dragging = trackpad.dragging;
            m.dragLock = trackpad.dragLock;
            m.threeFingerDrag = trackpad.threeFingerDrag;
            m.naturalScroll = trackpad.naturalScroll;
        }
    }
    if (role == InputControlRole::senderMaster && lease) {
        m.watchSession = lease->session;
        m.watchGeneration = lease->generation;
        m.watchToken = lease->token;
    }
    return m;
}

std::string_view toString(PointerSmoothing value) {
    switch (value) {
    case PointerSmoothing::off: return "off";
    case PointerSmoothing::on: return "on";
    case PointerSmoothing::more: return "more";
    }
    return "off";
}

std::optional<PointerSmoothing> pointerSmoothingFromString(std::string_view text) {
    if (text == "off") return PointerSmoothing::off;
    if (text == "on") return PointerSmoothing::on;
    if (text == "more") return PointerSmoothing::more;
    return std::nullopt;
}

std::optional<MonitorPointerSmoothingRequest> makePointerSmoothingRequest(PointerSmoothing choice,
                                                                          std::optional<int64_t> receiverVersion) {
    if (!receiverVersion || *receiverVersion <= 0) return std::nullopt;
    return MonitorPointerSmoothingRequest{4 * static_cast<int64_t>(choice)};
}

std::optional<MonitorIMacMouseRequest> makeIMacMouseRequest(std::optional<double> inputGain,
                                                           std::optional<bool> localPointer,
                                                           std::optional<int64_t> receiverInputGain,
                                                           std::optional<int64_t> receiverLocalPointer) {
    MonitorIMacMouseRequest r;
    if (receiverInputGain && *receiverInputGain > 0) r.inputGain = inputGain;
    if (receiverLocalPointer && *receiverLocalPointer > 0) r.localPointer = localPointer;
    if (!r.inputGain && !r.localPointer) return std::nullopt;
    return r;
}

std::optional<Bytes> makeIMacMouseRequestPacket(const std::optional<MonitorIMacMouseRequest>& request) {
    if (!request || (!request->inputGain && !request->localPointer)) return std::nullopt;
    if (request->inputGain && !std::isfinite(*request->inputGain)) return std::nullopt;
    try {
        return makeMonitorPacket(MonitorPacketType::displayTweaks, request->toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick
