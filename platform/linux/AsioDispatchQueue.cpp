// DispatchQueue on the shared Asio thread pool: each queue is a strand.

#include <fcntl.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

std::atomic<unsigned> gThreadCount{0};

// The pool behind every real queue. Started on first use; its threads are
// detached and live as long as the process.
class DispatchPool {
public:
    static DispatchPool& shared() {
        static DispatchPool* pool = new DispatchPool();  // never destroyed: queues may outlive statics
        return *pool;
    }
    asio::io_context& context() { return context_; }

private:
    DispatchPool() : guard_(asio::make_work_guard(context_)) {
        unsigned n = gThreadCount.load();
        if (n == 0) n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
        for (unsigned i = 0; i < n; ++i) {
            std::thread([this] {
                for (;;) {
                    try {
                        context_.run();
                        return;
                    } catch (...) {
                        // A block that throws must not take the pool down with it.
                    }
                }
            }).detach();
        }
    }
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

thread_local const DispatchQueue* tCurrentQueue = nullptr;

// One descriptor watched by the pool's own reactor, one wait at a time. Each
// new wait asks the reactor again, so what came since the last take is seen.
class PoolWatch : public std::enable_shared_from_this<PoolWatch> {
public:
    explicit PoolWatch(std::function<void()> ready)
        : descriptor_(DispatchPool::shared().context()), ready_(std::move(ready)) {}

    // Takes charge of `descriptor` when it can be watched.
    bool assign(int descriptor) {
        std::error_code ec;
        descriptor_.assign(descriptor, ec);
        return !ec;
    }

    void wait() {
        descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                               [self = shared_from_this()](const std::error_code& ec) {
                                   if (ec) return;  // only as the pool itself ends
                                   try {
                                       self->ready_();
                                   } catch (...) {
                                       // One failed take must not end the watch.
                                   }
                                   self->wait();
                               });
    }

private:
    asio::posix::stream_descriptor descriptor_;  // touched only by the one wait in flight
    const std::function<void()> ready_;
};

class AsioDispatchQueue final : public DispatchQueue {
public:
    explicit AsioDispatchQueue(std::string label)
        : label_(std::move(label)), strand_(asio::make_strand(DispatchPool::shared().context())) {}

    const std::string& label() const override { return label_; }

    void async(Block block) override {
        asio::post(strand_, [self = std::static_pointer_cast<AsioDispatchQueue>(shared_from_this()), block = std::move(block)] { self->runBlock(block); });
    }

    void asyncAfter(double seconds, Block block) override {
        auto timer = std::make_shared<asio::steady_timer>(strand_);
        timer->expires_after(std::chrono::nanoseconds(int64_t(std::max(0.0, seconds) * 1e9)));
        timer->async_wait([self = std::static_pointer_cast<AsioDispatchQueue>(shared_from_this()), timer, block = std::move(block)](const std::error_code& ec) {
            if (!ec) self->runBlock(block);
        });
    }

    void sync(const Block& block) override { runNowOrThroughAsync(*this, block); }

    bool isCurrent() const override { return tCurrentQueue == this; }
    double now() const override { return uptimeSeconds(); }

private:
    void runBlock(const Block& block) {
        const DispatchQueue* previous = tCurrentQueue;
        tCurrentQueue = this;
        try {
            block();
        } catch (...) {
            // Blocks handle their own errors; one that escapes is dropped so the
            // queue keeps serving.
        }
        tCurrentQueue = previous;
    }

    std::string label_;
    asio::strand<asio::io_context::executor_type> strand_;
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::make(std::string label) {
    return std::make_shared<AsioDispatchQueue>(std::move(label));
}

void setDispatchThreadCount(unsigned count) { gThreadCount.store(count); }

bool watchOnDispatchPool(int descriptor, std::function<void()> ready) {
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    auto watch = std::make_shared<PoolWatch>(std::move(ready));
    if (!watch->assign(own)) {
        ::close(own);
        return false;
    }
    watch->wait();  // the wait in flight keeps the watch
    return true;
}

}  // namespace tarnwick
