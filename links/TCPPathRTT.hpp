#pragma once
// The round trip the kernel measures on a TCP connection, for the USB
// transport health: the smoothed RTT of the socket's path when that path goes
// through the named interface.

#include "links/SocketDescriptor.hpp"
#include "links/USBTransportHealthMonitor.hpp"

namespace tarnwick {

// Reads TCP_INFO of the socket when asked, on any queue. The path counts as
// going through the interface when the socket is bound to it, or (unbound)
// when its local address belongs to it. The reader holds the socket only for
// the duration of each read: once its owner has let it go, the reader answers
// nothing instead of reading a number the kernel may have reused.
USBTransportTelemetry::PathRTTReader tcpPathRTTReader(std::weak_ptr<const SocketDescriptor> socket);

}  // namespace tarnwick
