#pragma once
// This computer's Bluetooth pointers as the kernel lists its input devices
// ("/proc/bus/input/devices", or a file standing in for it): a device on the
// Bluetooth bus (0005) that is a mouse (a "mouse" handler) or whose name
// says it is a trackpad. Blocking file read: call it off the main queue.

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

struct LocalBluetoothPointer {
    bool found = false;
    std::optional<std::string> name;
};

LocalBluetoothPointer findLocalBluetoothPointer(const std::filesystem::path& devices = "/proc/bus/input/devices");

}  // namespace tarnwick
