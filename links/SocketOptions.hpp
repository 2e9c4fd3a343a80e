#pragma once
// Pinning a socket to one network interface (SO_BINDTODEVICE).

#include <string>

namespace tarnwick {

// False (errno set) when the system refuses; binding needs CAP_NET_RAW.
bool bindSocketToInterface(int descriptor, const std::string& interfaceName);

}  // namespace tarnwick
