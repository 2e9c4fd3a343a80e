#pragma once
// Facts about this machine that the hello and the receiver list carry, read
// from Linux: the pretty host name (or the host name) and the DMI product name.
// The capability record is autoconfig/MacCapability's.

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

}  // namespace tarnwick
