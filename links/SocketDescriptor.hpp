#pragma once
// A socket descriptor with shared ownership. Whoever makes a call on the
// socket (a read on the connection's queue, a TCP_INFO read on another queue)
// holds a reference for the duration of that call, so a cancel on another
// thread cannot close the number under it, nor can the kernel hand the number
// to a new file meanwhile. The last holder closes it.

#include <functional>
#include <memory>

namespace tarnwick {

class SocketDescriptor {
public:
    using Close = std::function<void(int)>;

    // Takes ownership of `descriptor`; `close` (default ::close) runs once, at the end.
    static std::shared_ptr<const SocketDescriptor> adopt(int descriptor, Close close = {});
    ~SocketDescriptor();
    SocketDescriptor(const SocketDescriptor&) = delete;
    SocketDescriptor& operator=(const SocketDescriptor&) = delete;

    int get() const { return descriptor_; }

private:
    SocketDescriptor(int descriptor, Close close) : descriptor_(descriptor), close_(std::move(close)) {}
    int descriptor_;
    Close close_;
};

using SharedSocket = std::shared_ptr<const SocketDescriptor>;

}  // namespace tarnwick
