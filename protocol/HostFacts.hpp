#pragma once
// Facts about this machine that the hello and the capability record carry,
// read from Linux: the pretty host name (or the host name), the DMI product
// name, /proc/cpuinfo, sysconf and /proc/meminfo.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/SessionMessages.hpp"

namespace tarnwick {

// Where the facts are read from; tests point it at a fixture folder.
struct HostFactSources {
    std::filesystem::path machineInfo = "/etc/machine-info";
    std::filesystem::path productName = "/sys/class/dmi/id/product_name";
    std::filesystem::path cpuInfo = "/proc/cpuinfo";
    std::filesystem::path memInfo = "/proc/meminfo";
    std::filesystem::path osRelease = "/proc/sys/kernel/osrelease";
};

// The computer's name: PRETTY_HOSTNAME of machine-info, else the host name;
// trimmed, may be empty.
std::string thisMacComputerName(const HostFactSources& sources = {});
// The machine's model identifier: the DMI product name, trimmed (may be empty).
std::string thisMacModelIdentifier(const HostFactSources& sources = {});
// The family word of a model identifier: "iMac", "MacBook", "Mac mini",
// "Mac Studio", "Mac Pro", else "Mac" (also for none or an empty one).
std::string macFamilyName(const std::optional<std::string>& modelIdentifier);
// The hello's senderName: the localized name when there is one, else the
// computer name, else the family word.
std::string helloSenderName(const std::optional<std::string>& localizedName, const HostFactSources& sources = {});

// This machine's own capability record. Hardware decode support is reported
// as 0 until the video subsystem provides a probe; GPU fields are left out.
PairCapability thisMachineCapability(const HostFactSources& sources = {});

}  // namespace tarnwick
