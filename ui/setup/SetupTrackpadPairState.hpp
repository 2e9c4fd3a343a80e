#pragma once
// The state of the walk's page for a Bluetooth trackpad or mouse that follows
// the picture to this computer: the device, how it is connected, whether it is
// paired here yet, its product name, whether the person chose to pair later,
// what the iMac's trackpad forwards, and which side has Bluetooth off. The
// live trackpad page builds it; the pair page only reads it. Plain values.

#include <optional>
#include <string>
#include <string_view>

#include "input/trackpad/TrackpadFollowState.hpp"

namespace tarnwick {

// What the iMac's trackpad forwards; raw values "a", "b", "c".
enum class TrackpadForwarding { smoothScrolling, smoothScrollingAndPinch, asToday };
const char* toString(TrackpadForwarding forwarding);
// Exactly the three raw values; none for any other text.
std::optional<TrackpadForwarding> trackpadForwardingFrom(std::string_view raw);

struct SetupTrackpadPairState {
    // The side with Bluetooth switched off; raw values "mac" and "imac".
    enum class BluetoothOff { mac, imac };
    static const char* toString(BluetoothOff side) { return side == BluetoothOff::mac ? "mac" : "imac"; }
    static std::optional<BluetoothOff> bluetoothOffFrom(std::string_view raw);

    PointerHomeNudge::Device device = PointerHomeNudge::Device::trackpad;
    PointerHomeNudge::ConnectionMethod method = PointerHomeNudge::ConnectionMethod::cable;
    // Every state but notPaired counts as paired here.
    TrackpadFollowState follow = TrackpadFollowState::notPaired;
    std::optional<std::string> productName;
    bool notNow = false;
    TrackpadForwarding forwarding = TrackpadForwarding::smoothScrolling;
    std::optional<BluetoothOff> bluetoothOff;
    bool operator==(const SetupTrackpadPairState&) const = default;
};

}  // namespace tarnwick
