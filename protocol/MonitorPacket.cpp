#include "protocol/MonitorPacket.hpp"

#include <algorithm>

#include "protocol/MonitorProtocolError.hpp"
#include "protocol/NoiseError.hpp"

namespace tarnwick {

namespace {

using T = MonitorPacketType;

constexpr std::array<std::pair<MonitorPacketType, std::string_view>, kMonitorPacketTypeCount> kKinds{{
    {T::receiverCondition, "receiverCondition"},
    {T::helloReceiver, "helloReceiver"},
    {T::displayProfile, "displayProfile"},
    {T::createSessionAck, "createSessionAck"},
    {T::uiLanguage, "uiLanguage"},
    {T::paramSets, "paramSets"},
    {T::frame, "frame"},
    {T::rawFrame, "rawFrame"},
    {T::tileFrame, "tileFrame"},
    {T::cursorImage, "cursorImage"},
    {T::audioFrame, "audioFrame"},
    {T::audioFrameF32, "audioFrameF32"},
    {T::motionFrame, "motionFrame"},
    {T::motionParams, "motionParams"},
    {T::heartbeat, "heartbeat"},
    {T::teardown, "teardown"},
    {T::cursor, "cursor"},
    {T::inputEvent, "inputEvent"},
    {T::inputControlMode, "inputControlMode"},
    {T::brightness, "brightness"},
    {T::clipboard, "clipboard"},
    {T::volume, "volume"},
    {T::audioVolume, "audioVolume"},
    {T::displayTweaks, "displayTweaks"},
    {T::presentFeedback, "presentFeedback"},
    {T::openPane, "openPane"},
    {T::tileRefresh, "tileRefresh"},
    {T::watchControl, "watchControl"},
    {T::watchStatus, "watchStatus"},
    {T::stepAside, "stepAside"},
    {T::testData, "testData"},
    {T::pairProbe, "pairProbe"},
    {T::pairHandshake, "pairHandshake"},
    {T::pairRecord, "pairRecord"},
    {T::cameraStart, "cameraStart"},
    {T::cameraStop, "cameraStop"},
    {T::cameraFrame, "cameraFrame"},
    {T::diagnosticsLog, "diagnosticsLog"},
    {T::desktopVisit, "desktopVisit"},
    {T::desktopVisitStatus, "desktopVisitStatus"},
    {T::pointerHome, "pointerHome"},
    {T::pointerHomeStatus, "pointerHomeStatus"},
    {T::showOnIMac, "showOnIMac"},
    {T::showOnIMacStatus, "showOnIMacStatus"},
    {T::promptRelay, "promptRelay"},
    {T::iMacDisks, "iMacDisks"},
    {T::cameraState, "cameraState"},
}};

constexpr uint8_t kFirstCode = 0x10;
constexpr std::size_t kCodeTableSize = 0x58 - 0x10 + 1;  // 73 codes, 0x10 to 0x58

// Code -> case index + 1 (0 for an unassigned code), built once.
struct CodeTable {
    std::array<uint8_t, kCodeTableSize> slots{};
    constexpr CodeTable() {
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
            slots[static_cast<uint8_t>(kKinds[i].first) - kFirstCode] = static_cast<uint8_t>(i + 1);
        }
    }
};
constexpr CodeTable kCodeTable;

bool isPairingCode(uint8_t code) {
    return code == monitorPacketCode(T::pairHandshake) || code == monitorPacketCode(T::pairRecord);
}

}  // namespace

const std::array<MonitorPacketType, kMonitorPacketTypeCount>& allMonitorPacketTypes() {
    static const auto all = [] {
        std::array<MonitorPacketType, kMonitorPacketTypeCount> out{};
        for (std::size_t i = 0; i < kKinds.size(); ++i) out[i] = kKinds[i].first;
        return out;
    }();
    return all;
}

std::size_t monitorPacketTypeIndex(MonitorPacketType type) {
    return kCodeTable.slots[monitorPacketCode(type) - kFirstCode] - 1u;
}

std::optional<MonitorPacketType> monitorPacketTypeFromCode(uint8_t code) {
    if (code < kFirstCode || code - kFirstCode >= static_cast<int>(kCodeTableSize)) return std::nullopt;
    const uint8_t slot = kCodeTable.slots[code - kFirstCode];
    if (slot == 0) return std::nullopt;
    return kKinds[slot - 1].first;
}

std::string_view toString(MonitorPacketType type) { return kKinds[monitorPacketTypeIndex(type)].second; }

std::optional<MonitorPacketType> monitorPacketTypeFromString(std::string_view name) {
    for (const auto& [type, text] : kKinds) {
        if (text == name) return type;
    }
    return std::nullopt;
}

void appendBigEndianUInt32(Bytes& data, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(value >> shift));
}

void appendBigEndianUInt64(Bytes& data, uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t readBigEndianUInt32(ByteView data, std::size_t offset) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | data[offset + i];
    return value;
}

uint64_t readBigEndianUInt64(ByteView data, std::size_t offset) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | data[offset + i];
    return value;
}

namespace {

// One step of the reader over the unread bytes: the packet found (if any) and
// how many bytes it used up, counting unknown packets skipped before it.
struct PacketCut {
    std::optional<MonitorPacket> packet;
    std::size_t consumed = 0;
    bool unknownKind = false;  // strict reading stopped on an unknown code
};

PacketCut cutMonitorPacket(ByteView unread, bool strict, uint32_t maxLength) {
    PacketCut cut;
    for (;;) {
        const ByteView rest = unread.subspan(cut.consumed);
        if (rest.size() < 5) return cut;
        const uint32_t length = readBigEndianUInt32(rest, 0);
        if (length == 0 || length > kMonitorPacketMaxLength || length > maxLength) {
            throw MonitorProtocolError::invalidPacketLength(length);
        }
        const uint8_t code = rest[4];
        if (isPairingCode(code) && length > kPairingPacketMaxLength) {
            throw MonitorProtocolError::invalidPacketLength(length);
        }
        if (code == monitorPacketCode(T::pairRecord) && length > kPairRecordMaxLength) {
            throw MonitorProtocolError::invalidPacketLength(length);
        }
        const std::size_t total = static_cast<std::size_t>(length) + 4;
        if (rest.size() < total) return cut;
        cut.consumed += total;
        if (auto type = monitorPacketTypeFromCode(code)) {
            cut.packet = MonitorPacket{*type, Bytes(rest.begin() + 5, rest.begin() + static_cast<std::ptrdiff_t>(total))};
            return cut;
        }
        if (strict) {
            cut.unknownKind = true;
            return cut;
        }
    }
}

// Drops consumed bytes once they are at least half of the buffer (and not a
// handful), so each byte is moved a bounded number of times.
constexpr std::size_t kCompactionFloor = 64 * 1024;

}  // namespace

Bytes makeMonitorPacket(MonitorPacketType type, ByteView payload) {
    Bytes out;
    out.reserve(payload.size() + 5);
    appendBigEndianUInt32(out, static_cast<uint32_t>(payload.size() + 1));
    out.push_back(monitorPacketCode(type));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<MonitorPacket> nextMonitorPacket(Bytes& buffer, bool strict) {
    PacketCut cut = cutMonitorPacket(buffer, strict, kMonitorPacketMaxLength);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cut.consumed));
    if (cut.unknownKind) throw NoiseError::protocolViolation();
    return std::move(cut.packet);
}

MonitorPacketReader::MonitorPacketReader(bool strict, uint32_t maxLength)
    : strict_(strict), maxLength_(std::min(maxLength, kMonitorPacketMaxLength)) {}

void MonitorPacketReader::append(ByteView bytes) {
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ >= kCompactionFloor && offset_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<MonitorPacket> MonitorPacketReader::next() {
    PacketCut cut = cutMonitorPacket(ByteView(buffer_).subspan(offset_), strict_, maxLength_);
    offset_ += cut.consumed;
    if (cut.unknownKind) throw NoiseError::protocolViolation();
    return std::move(cut.packet);
}

void MonitorPacketReader::setMaxLength(uint32_t maxLength) { maxLength_ = std::min(maxLength, kMonitorPacketMaxLength); }

void MonitorPacketReader::clear() {
    buffer_.clear();
    offset_ = 0;
}

std::optional<Bytes> makeOpenPanePacket(std::optional<int64_t> openPaneVersion, uint8_t pane) {
    if (!openPaneVersion || *openPaneVersion <= 0) return std::nullopt;
    const uint8_t byte = static_cast<uint8_t>(pane + 1);
    return makeMonitorPacket(T::openPane, ByteView(&byte, 1));
}

std::optional<CameraFramePayload> decodeCameraFramePayload(ByteView payload) {
    if (payload.empty()) return std::nullopt;
    if (payload[0] == 1) {
        return CameraFramePayloadVersion1{Bytes(payload.begin() + 1, payload.end())};
    }
    if (payload[0] == 2 && payload.size() >= 10) {
        return CameraFramePayloadVersion2{readBigEndianUInt64(payload, 1), Bytes(payload.begin() + 9, payload.end())};
    }
    return std::nullopt;
}

}  // namespace tarnwick
