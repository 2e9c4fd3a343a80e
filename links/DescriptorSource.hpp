#pragma once
// Watches one socket descriptor for "readable" or "writable" and runs a
// handler on a queue each time the condition holds while the source is
// resumed (level-triggered: a handler that leaves bytes unread is called
// again). Sources start suspended. After cancel() returns the descriptor is
// no longer watched and the handler is not started again.
//
// One epoll instance (one-shot arming) serves every source of the process,
// waited for by the shared dispatch pool's threads; handlers run only on
// their queue.

#include <functional>
#include <memory>
#include <mutex>

namespace tarnwick {

class DispatchQueue;

class DescriptorSource : public std::enable_shared_from_this<DescriptorSource> {
public:
    enum class Event { readable, writable };

    // Returns null when the descriptor cannot be watched (bad descriptor).
    static std::shared_ptr<DescriptorSource> make(int descriptor, Event event, std::shared_ptr<DispatchQueue> queue,
                                                  std::function<void()> handler);
    ~DescriptorSource();
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    void resume();
    void suspend();
    void cancel();

    // For the reactor.
    void fired();
    struct Private;
    DescriptorSource(Private, int watched, Event event, std::shared_ptr<DispatchQueue> queue, std::function<void()> handler);

private:
    void armLocked();
    void runHandler();

    std::mutex mutex_;
    int watched_;  // our own duplicate of the descriptor, registered with the reactor
    Event event_;
    uint64_t token_ = 0;
    std::shared_ptr<DispatchQueue> queue_;
    std::function<void()> handler_;
    bool resumed_ = false;
    bool armed_ = false;
    bool scheduled_ = false;
    bool cancelled_ = false;
};

}  // namespace tarnwick
