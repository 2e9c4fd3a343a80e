#pragma once
// How the session handles each of the receiver's packet kinds: the fixed
// kind-to-case table (kinds without a case are dropped), and the small
// payload rules the dispatcher checks itself.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "pipeline/VideoPipelinePort.hpp"
#include "platform/Bytes.hpp"
#include "platform/JsonObjectReader.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSessionState.hpp"

namespace tarnwick {

enum class SenderInboundCase : uint8_t {
    audioVolume = 0,
    desktopVisitStatus = 1,
    receiverCondition = 2,
    displayProfile = 3,
    inputEvent = 4,
    heartbeat = 5,
    teardown = 6,
    presentFeedback = 7,
    pairProbe = 8,
    tileRefresh = 9,
    displayTweaks = 10,
    clipboard = 11,
    diagnosticsLog = 12,
    watchStatus = 13,
    stepAside = 14,
    promptRelay = 15,
    iMacDisks = 16,
    cameraState = 17,
    showOnIMacStatus = 18,
};

// The case of a kind, or nothing (dropped). pointerHomeStatus and cameraFrame
// have no case: the dispatcher handles them before the table.
std::optional<SenderInboundCase> senderInboundCase(MonitorPacketType kind);

// A JSON message of the receiver read with T::fromJson. One that fails to
// decode is dropped; the first of each kind a session drops is logged, with
// why (`logged` holds the kinds logged already).
void logUndecodableMessage(MonitorPacketType kind, const std::string& why);
template <class T>
std::optional<T> decodeReceiverMessage(MonitorPacketType kind, ByteView payload, std::set<MonitorPacketType>& logged) {
    std::optional<T> out;
    std::string why;
    if (finishesJsonRead([&] { out = T::fromJson(payload); }, &why)) return out;
    if (logged.insert(kind).second) logUndecodableMessage(kind, why);
    return std::nullopt;
}

// The receiver condition's flags: exactly [1, flags] with flags below 4.
std::optional<uint8_t> parseReceiverCondition(ByteView payload);

// {"v":1,"camera":"allowed"|"notAsked"|"refused"|"noCamera"}, at most 256 bytes.
std::optional<IMacCameraState> parseCameraState(ByteView payload);

using TileRefreshReason = VideoPipelinePort::RefreshReason;
// Nothing for a payload over one byte.
std::optional<TileRefreshReason> parseTileRefresh(ByteView payload);

// The answer a diagnosticsLog payload carries.
BetaLogsAnswer parseBetaLogsAnswer(ByteView payload);

}  // namespace tarnwick
