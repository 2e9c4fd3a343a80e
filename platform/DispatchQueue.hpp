#pragma once
// Serial queues. Blocks given to one queue run one at a time, in the order they
// were given; blocks given to different queues may run at the same time.
//
// DispatchQueue::make gives a queue on the app's shared thread pool (Asio
// strands on one io_context). Tests use a PumpedQueue (platform/PumpedQueue.hpp),
// which runs only when the test pumps it and keeps time on a manual clock.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Block = std::function<void()>;

    virtual ~DispatchQueue() = default;

    // A queue on the shared thread pool. Labels begin "app.tarnwick.".
    static std::shared_ptr<DispatchQueue> make(std::string label);
    // A queue with a thread of its own, for work that may wait without bound
    // (a keyring that waits for the person): it never holds up the pool. Its
    // thread ends once the queue is gone and its last block has returned; a
    // block still waiting then keeps only that thread.
    static std::shared_ptr<DispatchQueue> makeOnOwnThread(std::string label);

    virtual const std::string& label() const = 0;
    // Runs `block` on the queue, after every block given before it.
    virtual void async(Block block) = 0;
    // Runs `block` on the queue once `seconds` have passed on the queue's clock.
    virtual void asyncAfter(double seconds, Block block) = 0;
    // Runs `block` on the queue and waits for it. Called from the queue itself, it
    // runs the block at once instead of waiting for itself forever.
    virtual void sync(const Block& block) = 0;
    // True while the calling thread is running a block of this queue.
    virtual bool isCurrent() const = 0;
    // The queue's clock: uptime seconds for real queues, the manual clock in tests.
    virtual double now() const = 0;
};

// For a queue's sync() from another thread: hands `block` to the queue's
// async() and waits until it ran; what it threw is thrown here.
void runThroughAsyncAndWait(DispatchQueue& queue, const DispatchQueue::Block& block);
// A queue's sync(): on the queue's own thread `block` runs at once, from any
// other through runThroughAsyncAndWait.
void runNowOrThroughAsync(DispatchQueue& queue, const DispatchQueue::Block& block);

// Number of threads behind DispatchQueue::make; the pool starts on first use and
// lives as long as the process.
void setDispatchThreadCount(unsigned count);

// Runs `ready` on a thread of the shared pool each time `descriptor` (an epoll
// instance) became readable, one run at a time, for as long as the process
// lives. `ready` must take every event there is without waiting. False when
// the pool cannot watch it.
bool watchOnDispatchPool(int descriptor, std::function<void()> ready);

}  // namespace tarnwick
