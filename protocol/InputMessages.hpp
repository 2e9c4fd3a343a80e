#pragma once
// The pointer, input and input-settings records of the control channel.
// toJson() throws JsonError on a double that is not finite; fromJson throws
// JsonError on a missing required key, a wrong type or an integer that does
// not fit its field.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

struct MonitorCursor {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool visible = false;
    int64_t type = 0;
    bool large = false;
    std::optional<double> t;
    std::optional<uint32_t> s;
    std::optional<uint8_t> buttons;
    std::optional<uint64_t> eventUs;

    Bytes toJson() const;
    static MonitorCursor fromJson(ByteView bytes);
    bool operator==(const MonitorCursor&) const = default;
};

// The pointer on the virtual display, as the session samples it.
struct CursorSample {
    double pointerX = 0;  // in the display's coordinate space (points)
    double pointerY = 0;
    double boundsX = 0;  // the virtual display's bounds
    double boundsY = 0;
    double boundsWidth = 0;
    double boundsHeight = 0;
    int64_t type = 0;
    bool large = false;
    double wallClockMs = 0;
    uint32_t sequence = 0;
    uint8_t buttons = 0;
    uint64_t eventUs = 0;
    int cursorLaneVersion = 0;
};
// Nothing when the bounds are empty or not finite.
std::optional<MonitorCursor> makeCursor(const CursorSample& sample, DisplayCapturePreset preset);

struct MonitorInputEvent {
    std::string kind;
    std::optional<int64_t> dx;
    std::optional<int64_t> dy;
    std::optional<int64_t> scrollX;
    std::optional<int64_t> scrollY;
    std::optional<uint16_t> keyCode;
    std::optional<double> preciseDX;
    std::optional<double> preciseDY;
    std::optional<bool> isNatural;
    std::optional<bool> isContinuous;
    std::optional<int64_t> appleMouseProductID;
    std::optional<int64_t> appleTrackpadProductID;
    std::optional<int64_t> pointX;
    std::optional<int64_t> pointY;
    std::optional<int64_t> phase;
    std::optional<int64_t> momentum;

    // A pixel scroll with phases when pointX, pointY, phase and momentum are all present.
    bool isPixelScroll() const;
    // Motion on each axis: the precise value, else the whole one, else 0.
    double motionX() const;
    double motionY() const;

    Bytes toJson() const;
    static MonitorInputEvent fromJson(ByteView bytes);
    bool operator==(const MonitorInputEvent&) const = default;
};

// The same inputEvent payload read for the six button kinds' click count.
struct MonitorInputButtonEvent {
    std::string kind;
    std::optional<int64_t> clickCount;

    static bool isButtonKind(std::string_view kind);
    Bytes toJson() const;
    static MonitorInputButtonEvent fromJson(ByteView bytes);
    bool operator==(const MonitorInputButtonEvent&) const = default;
};

struct MonitorInputControlMode {
    std::string mode;
    std::optional<std::string> desktopSwipeKey;
    std::optional<int64_t> trackpadSync;
    std::optional<int64_t> clicking;
    std::optional<int64_t> dragging;
    std::optional<int64_t> dragLock;
    std::optional<int64_t> threeFingerDrag;
    std::optional<int64_t> naturalScroll;
    std::optional<int64_t> watchSession;
    std::optional<int64_t> watchGeneration;
    std::optional<int64_t> watchToken;

    Bytes toJson() const;
    static MonitorInputControlMode fromJson(ByteView bytes);
    bool operator==(const MonitorInputControlMode&) const = default;
};

// The Mac's trackpad choices as the trackpad-follows subsystem reads them.
struct TrackpadChoices {
    int64_t clicking = 0;
    int64_t dragging = 0;
    int64_t dragLock = 0;
    int64_t threeFingerDrag = 0;
    int64_t naturalScroll = 0;
};
struct WatchInputLease {
    int64_t session = 0;
    int64_t generation = 0;
    int64_t token = 0;
};
MonitorInputControlMode makeInputControlMode(InputControlRole role, const std::optional<std::string>& desktopSwipeKey,
                                             bool trackpadSharing, const TrackpadChoices& trackpad,
                                             const std::optional<WatchInputLease>& lease);

// The user's pointer-smoothing choice; sent as 4 times its case's count.
enum class PointerSmoothing { off, on, more };
std::string_view toString(PointerSmoothing value);
std::optional<PointerSmoothing> pointerSmoothingFromString(std::string_view text);

struct MonitorPointerSmoothingRequest {
    int64_t pointerSmoothingMs = 0;

    Bytes toJson() const;
    static MonitorPointerSmoothingRequest fromJson(ByteView bytes);
    bool operator==(const MonitorPointerSmoothingRequest&) const = default;
};
// Nothing unless the profile's pointerSmoothing is present and above 0.
std::optional<MonitorPointerSmoothingRequest> makePointerSmoothingRequest(PointerSmoothing choice,
                                                                          std::optional<int64_t> receiverPointerSmoothing);

struct MonitorIMacMouseRequest {
    std::optional<double> inputGain;
    std::optional<bool> localPointer;

    Bytes toJson() const;
    static MonitorIMacMouseRequest fromJson(ByteView bytes);
    bool operator==(const MonitorIMacMouseRequest&) const = default;
};
// Each key only when the receiver's matching capability is above 0 (and, for
// localPointer, when the session has a value to send); nothing when neither key
// would be written.
std::optional<MonitorIMacMouseRequest> makeIMacMouseRequest(std::optional<double> inputGain,
                                                           std::optional<bool> localPointer,
                                                           std::optional<int64_t> receiverInputGain,
                                                           std::optional<int64_t> receiverLocalPointer);

// The framed displayTweaks packet of a request; nothing without a request, with
// neither key, or with an input gain that is not finite.
std::optional<Bytes> makeIMacMouseRequestPacket(const std::optional<MonitorIMacMouseRequest>& request);

}  // namespace tarnwick
