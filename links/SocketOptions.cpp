/*
 * Passes the name's length without its terminating zero and turns setsockopt's zero result into
 * true.
 */
#include "links/SocketOptions.hpp"

#include <sys/socket.h>

namespace tarnwick {

bool bindSocketToInterface(int descriptor, const std::string& interfaceName) {
    return ::setsockopt(descriptor, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                        static_cast<socklen_t>(interfaceName.size())) == 0;
}

}  // namespace tarnwick
