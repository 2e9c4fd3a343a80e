#pragma once
// Pinning a socket to one network interface (SO_BINDTODEVICE).

#include <string>

namespace tarnwick {

// False (errno set) when the system refuses. Since Linux 5.7 any process may
// bind a socket that is not yet bound to an interface; changing an existing
// binding, and any binding on older kernels, needs CAP_NET_RAW.
bool bindSocketToInterface(int descriptor, const std::string& interfaceName);

}  // namespace tarnwick
