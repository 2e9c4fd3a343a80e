#pragma once
// The round trip the kernel measures on a TCP connection, for the USB
// transport health: the smoothed RTT of the socket's path when that path goes
// through the named interface.

#include "links/USBTransportHealthMonitor.hpp"

namespace tarnwick {

// Reads TCP_INFO of `socketFD` when asked. The path counts as going through
// the interface when the socket is bound to it, or (unbound) when its local
// address belongs to it. The descriptor must outlive the reader's use.
USBTransportTelemetry::PathRTTReader tcpPathRTTReader(int socketFD);

}  // namespace tarnwick
