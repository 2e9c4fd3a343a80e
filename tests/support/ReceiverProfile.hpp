#pragma once
// The display profile the receiver peer of the end-to-end tests and benchmarks
// offers: a receiver's panel at 60 Hz shown in a mode of its own size, not
// HiDPI, with lossless tiles unless told otherwise. Each test sets what is its
// own (step aside, the cursor lane, the pair probe, …) on what this returns.

#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "protocol/SessionMessages.hpp"

namespace tarnwick::testing {

enum class ReceiverTiles { offered, none };

inline MonitorDisplayProfile receiverProfile(const std::string& name = "Studio", int64_t width = 2560,
                                             int64_t height = 1440, ReceiverTiles tiles = ReceiverTiles::offered) {
    MonitorDisplayProfile p;
    p.receiverName = name;
    p.panelWidth = p.modeWidth = width;
    p.panelHeight = p.modeHeight = height;
    p.refreshRate = 60;
    p.hiDPI = false;
    if (tiles == ReceiverTiles::offered) p.tileProtocol = 1;
    return p;
}

// The profile as the receiver's hello carries it, with the pairing it offers
// first: "pairing" (0 leaves it out) and "pairingAES" when given. Those are
// the negotiation's keys, not profile fields.
inline Bytes receiverProfileJson(const MonitorDisplayProfile& profile, int pairingLevel = 0,
                                 std::optional<int> pairingAES = std::nullopt) {
    Bytes json = profile.toJson();
    if (pairingLevel > 0) {
        std::string keys = "\"pairing\":" + std::to_string(pairingLevel) + ",";
        if (pairingAES) keys += "\"pairingAES\":" + std::to_string(*pairingAES) + ",";
        json.insert(json.begin() + 1, keys.begin(), keys.end());
    }
    return json;
}

}  // namespace tarnwick::testing
