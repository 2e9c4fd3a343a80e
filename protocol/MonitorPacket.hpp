#pragma once
// The framed control packet: a 4-byte big-endian length (payload size + 1),
// a 1-byte kind code and the payload. Every transport carries the same frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/Bytes.hpp"

namespace tarnwick {

// One case per packet kind; the underlying value is the kind's code byte.
// The declaration order is part of the type: tables that map kinds to
// handlers use the case index (monitorPacketTypeIndex), so keep it.
enum class MonitorPacketType : uint8_t {
    receiverCondition = 0x49,
    helloReceiver = 0x10,
    displayProfile = 0x11,
    createSessionAck = 0x12,
    uiLanguage = 0x13,
    paramSets = 0x20,
    frame = 0x21,
    rawFrame = 0x22,
    tileFrame = 0x24,
    cursorImage = 0x25,
    audioFrame = 0x23,
    audioFrameF32 = 0x26,
    motionFrame = 0x27,
    motionParams = 0x28,
    heartbeat = 0x30,
    teardown = 0x31,
    cursor = 0x32,
    inputEvent = 0x33,
    inputControlMode = 0x34,
    brightness = 0x35,
    clipboard = 0x36,
    volume = 0x37,
    audioVolume = 0x4A,
    displayTweaks = 0x38,
    presentFeedback = 0x39,
    openPane = 0x3A,
    tileRefresh = 0x3B,
    watchControl = 0x3C,
    watchStatus = 0x3D,
    stepAside = 0x3E,
    testData = 0x40,
    pairProbe = 0x41,
    pairHandshake = 0x50,
    pairRecord = 0x51,
    cameraStart = 0x42,
    cameraStop = 0x43,
    cameraFrame = 0x44,
    diagnosticsLog = 0x45,
    desktopVisit = 0x46,
    desktopVisitStatus = 0x47,
    pointerHome = 0x4B,
    pointerHomeStatus = 0x4C,
    showOnIMac = 0x4D,
    showOnIMacStatus = 0x4E,
    promptRelay = 0x56,
    iMacDisks = 0x57,
    cameraState = 0x58,
};

inline constexpr std::size_t kMonitorPacketTypeCount = 47;

// Every kind in declaration order (index 0 to 46).
const std::array<MonitorPacketType, kMonitorPacketTypeCount>& allMonitorPacketTypes();

constexpr uint8_t monitorPacketCode(MonitorPacketType type) { return static_cast<uint8_t>(type); }
// The case index of a kind (its position in the declaration order).
std::size_t monitorPacketTypeIndex(MonitorPacketType type);
// The kind a code names, or nothing for a code no kind uses.
std::optional<MonitorPacketType> monitorPacketTypeFromCode(uint8_t code);

std::string_view toString(MonitorPacketType type);
std::optional<MonitorPacketType> monitorPacketTypeFromString(std::string_view name);

// Largest length field the reader accepts: for any packet, for the two
// pairing kinds together, and for pairRecord alone.
inline constexpr uint32_t kMonitorPacketMaxLength = 67'108'864;
inline constexpr uint32_t kPairingPacketMaxLength = 65'554;
inline constexpr uint32_t kPairRecordMaxLength = 65'536;
// Largest length field accepted before the secure session is established: the
// only packets legitimate then are the hello, the display profile (a few KiB)
// and the handshake records, the largest of which is a pairHandshake.
inline constexpr uint32_t kPreSessionPacketMaxLength = kPairingPacketMaxLength;

struct MonitorPacket {
    MonitorPacketType type;
    Bytes payload;
    bool operator==(const MonitorPacket&) const = default;
};

// Frames a payload. The payload must be shorter than 2^32 - 1 bytes (the
// caller's duty); no other limit is checked here, only by the reader.
Bytes makeMonitorPacket(MonitorPacketType type, ByteView payload);

// Takes the next whole packet off the front of `buffer` (which is changed in
// place), or returns nothing while the buffer does not yet hold one.
// Throws MonitorProtocolError::invalidPacketLength for a bad length (buffer
// unchanged) and, when `strict`, NoiseError protocolViolation for a code that
// names no kind (that packet already removed). Lenient reading drops packets
// of unknown kinds and goes on.
// Every call moves the rest of the buffer, so a stream of many small packets
// reads in time linear in its size only through MonitorPacketReader.
std::optional<MonitorPacket> nextMonitorPacket(Bytes& buffer, bool strict);

// The receive side of one packet stream: the bytes as they arrive, cut into
// whole packets with the rules of nextMonitorPacket. Consumed bytes are passed
// over by an offset and dropped only once they make up most of the buffer, so
// reading costs time linear in the bytes received. One owner; not locked.
class MonitorPacketReader {
public:
    explicit MonitorPacketReader(bool strict, uint32_t maxLength = kMonitorPacketMaxLength);

    void append(ByteView bytes);
    // The next whole packet, or nothing until more bytes arrive. Throws as
    // nextMonitorPacket does; a packet of an unknown kind read strictly is
    // consumed before the throw, a bad length consumes nothing.
    std::optional<MonitorPacket> next();

    // The largest length field accepted from now on (never above
    // kMonitorPacketMaxLength), so an owner can hold packets small until a
    // phase that allows large ones.
    void setMaxLength(uint32_t maxLength);
    uint32_t maxLength() const { return maxLength_; }
    std::size_t bufferedBytes() const { return buffer_.size() - offset_; }
    void clear();

private:
    Bytes buffer_;
    std::size_t offset_ = 0;
    bool strict_;
    uint32_t maxLength_;
};

// Big-endian integer helpers used by the frame and by small binary payloads.
void appendBigEndianUInt32(Bytes& data, uint32_t value);
void appendBigEndianUInt64(Bytes& data, uint64_t value);
// The caller checks that offset + 4 (or + 8) bytes are present.
uint32_t readBigEndianUInt32(ByteView data, std::size_t offset);
uint64_t readBigEndianUInt64(ByteView data, std::size_t offset);

// The openPane packet: one byte, pane + 1, sent only when the receiver
// announced an openPane capability greater than 0.
std::optional<Bytes> makeOpenPanePacket(std::optional<int64_t> openPaneVersion, uint8_t pane);

// The cameraFrame payload, by its first (version) byte.
struct CameraFramePayloadVersion1 {
    Bytes picture;
    bool operator==(const CameraFramePayloadVersion1&) const = default;
};
struct CameraFramePayloadVersion2 {
    uint64_t value = 0;
    Bytes picture;
    bool operator==(const CameraFramePayloadVersion2&) const = default;
};
using CameraFramePayload = std::variant<CameraFramePayloadVersion1, CameraFramePayloadVersion2>;

std::optional<CameraFramePayload> decodeCameraFramePayload(ByteView payload);

}  // namespace tarnwick
