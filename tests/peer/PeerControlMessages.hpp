#pragma once
// The receiver's reading of the Mac's small control messages, written from the
// wire format's own rules and not from the sender's types: the heartbeat, the
// brightness level, the display tweaks (tone, warmth preview, automatic
// brightness), the volume, the binary audio volume and the camera requests.
// Each decoder answers nothing for a payload that breaks a rule (wrong type,
// missing member, wrong length or version), as the receiver drops it.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick::peer {

struct PeerHeartbeat {
    uint64_t sequence = 0;
    std::optional<double> userIdleSeconds;
    std::optional<bool> displaysAsleep, night, sunrise;
    std::optional<int64_t> wickStage;
    std::optional<double> treeGrowth;
    std::optional<std::string> clockOffset;  // the object's JSON text
};
std::optional<PeerHeartbeat> decodeHeartbeat(ByteView payload);

struct PeerBrightness {
    double level = 0;
    std::optional<bool> hud, hudDark;
};
std::optional<PeerBrightness> decodeBrightness(ByteView payload);

// One `displayTweaks` payload: a warmth preview when it carries
// "nightShiftPreview", otherwise the tone record (the automatic-brightness
// request is the record with only "lightControlVersion" and "autoBrightness").
struct PeerDisplayTweaks {
    bool preview = false;
    std::optional<bool> nightShift, trueTone, pinkEdges, halvaneWarmth, autoBrightness;
    std::optional<double> nightShiftStrength, brightnessLevel;
    std::optional<int64_t> lightControlVersion;
};
std::optional<PeerDisplayTweaks> decodeDisplayTweaks(ByteView payload);

std::optional<double> decodeVolume(ByteView payload);

struct PeerAudioVolume {
    bool muted = false;
    uint16_t level = 0;  // 0...65535
};
// Exactly 4 bytes: version 1, muted 0 or 1, the level big-endian.
std::optional<PeerAudioVolume> decodeAudioVolume(ByteView payload);

// A camera start or stop request: the one byte 1.
bool isCameraRequest(ByteView payload);

// Whether the Mac's hello asks for the pairing (its "pairing" member a
// number from 1 on); a Mac that does not talks in the clear after it.
bool helloAsksForPairing(ByteView payload);

}  // namespace tarnwick::peer
