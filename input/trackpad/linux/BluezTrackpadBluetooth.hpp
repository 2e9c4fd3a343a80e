#pragma once
// TrackpadBluetooth over BlueZ on the system bus (or a bus that stands in
// for it). Devices are found by address among BlueZ's managed objects;
// access is an adapter that is present, powered and not rfkill-blocked:
// refused when BlueZ lists none, not determined when BlueZ does not answer.
// Pairing registers our own agent, which can neither show nor enter a code
// and refuses every request for one; a freshly paired device is kept only
// when BlueZ lists it as a pointing device, else it is removed again and the
// pairing fails. The bus work runs on one thread of its own; completions
// are posted to the main queue.

#include <filesystem>
#include <memory>
#include <string>

#include "input/trackpad/TrackpadBluetooth.hpp"

namespace tarnwick {

class DispatchQueue;

struct BluezTrackpadOptions {
    std::string busAddress;  // empty: the system bus
    std::filesystem::path rfkillRoot = "/sys/class/rfkill";
    // How long a device BlueZ has never seen is looked for before pairing fails.
    double searchSeconds = 10.0;
    std::function<void(const std::string& line)> log = [](const std::string&) {};
};

std::shared_ptr<TrackpadBluetooth> makeBluezTrackpadBluetooth(std::shared_ptr<DispatchQueue> mainQueue,
                                                              BluezTrackpadOptions options);

// Whether BlueZ's device facts make it a pointing device: the HID or HID over
// GATT service, with a mouse or tablet icon or a pointing peripheral class.
bool isBluezPointingDevice(const std::vector<std::string>& uuids, const std::string& icon, uint32_t deviceClass);

}  // namespace tarnwick
