/*
 * Refuses a negative number with null, so the destructor can pass its descriptor to the custom
 * close, or to ::close, without checking it.
 */
#include "links/SocketDescriptor.hpp"

#include <unistd.h>

namespace tarnwick {

std::shared_ptr<const SocketDescriptor> SocketDescriptor::adopt(int descriptor, Close close) {
    if (descriptor < 0) return nullptr;
    return std::shared_ptr<const SocketDescriptor>(new SocketDescriptor(descriptor, std::move(close)));
}

SocketDescriptor::~SocketDescriptor() {
    if (close_) {
        close_(descriptor_);
    } else {
        ::close(descriptor_);
    }
}

}  // namespace tarnwick
