#include "links/DescriptorSource.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

struct DescriptorSource::Private {};

namespace {

// The one epoll loop behind every source. Events carry a token that is never
// reused, so an event for a source cancelled meanwhile finds nothing.
class DescriptorReactor {
public:
    static DescriptorReactor& shared() {
        static DescriptorReactor* reactor = new DescriptorReactor();  // lives as long as the process
        return *reactor;
    }

    bool ok() const { return epoll_ >= 0; }

    uint64_t add(int fd, const std::shared_ptr<DescriptorSource>& source) {
        std::lock_guard lock(mutex_);
        uint64_t token = ++nextToken_;
        epoll_event ev{};
        ev.events = 0;
        ev.data.u64 = token;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
        sources_[token] = source;
        return token;
    }

    // One-shot interest: reported once when (or as soon as) the condition holds.
    void arm(int fd, uint64_t token, DescriptorSource::Event event) {
        epoll_event ev{};
        ev.events = (event == DescriptorSource::Event::readable ? EPOLLIN : EPOLLOUT) | EPOLLONESHOT;
        ev.data.u64 = token;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    }

    void remove(int fd, uint64_t token) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        std::lock_guard lock(mutex_);
        sources_.erase(token);
    }

private:
    // The shared pool's threads wait for the epoll instance themselves, so a
    // socket that becomes readable wakes one thread, which goes on to run the
    // handler's queue; a thread of the reactor's own stays only as a fallback.
    DescriptorReactor() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (epoll_ < 0 || watchOnDispatchPool(epoll_, [this] { take(); })) return;
        std::thread([this] {
            for (;;) {
                epoll_event events[kBatch];
                const int n = ::epoll_wait(epoll_, events, kBatch, -1);
                if (n < 0 && errno != EINTR) return;
                report(events, n);
            }
        }).detach();
    }

    // Every event there is now, without waiting.
    void take() {
        for (;;) {
            epoll_event events[kBatch];
            const int n = ::epoll_wait(epoll_, events, kBatch, 0);
            if (n < 0 && errno == EINTR) continue;
            report(events, n);
            if (n < kBatch) return;
        }
    }

    void report(const epoll_event* events, int n) {
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<DescriptorSource> source;
            {
                std::lock_guard lock(mutex_);
                auto it = sources_.find(events[i].data.u64);
                if (it != sources_.end()) source = it->second.lock();
            }
            if (source) source->fired();
        }
    }

    static constexpr int kBatch = 64;

    int epoll_;
    std::mutex mutex_;
    uint64_t nextToken_ = 0;
    std::unordered_map<uint64_t, std::weak_ptr<DescriptorSource>> sources_;
};

}  // namespace

std::shared_ptr<DescriptorSource> DescriptorSource::make(int descriptor, Event event, std::shared_ptr<DispatchQueue> queue,
                                                         std::function<void()> handler) {
    auto& reactor = DescriptorReactor::shared();
    if (descriptor < 0 || !reactor.ok() || !queue) return nullptr;
    // A duplicate of our own: the read and the write source of one socket
    // register separately, and the caller keeps sole charge of its descriptor.
    int watched = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (watched < 0) return nullptr;
    auto source = std::make_shared<DescriptorSource>(Private{}, watched, event, std::move(queue), std::move(handler));
    uint64_t token = reactor.add(watched, source);
    if (token == 0) return nullptr;  // the destructor closes the duplicate
    source->token_ = token;
    return source;
}

DescriptorSource::DescriptorSource(Private, int watched, Event event, std::shared_ptr<DispatchQueue> queue,
                                   std::function<void()> handler)
    : watched_(watched), event_(event), queue_(std::move(queue)), handler_(std::move(handler)) {}

DescriptorSource::~DescriptorSource() { cancel(); }

void DescriptorSource::resume() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    resumed_ = true;
    if (!armed_ && !scheduled_) armLocked();
}

void DescriptorSource::suspend() {
    std::lock_guard lock(mutex_);
    resumed_ = false;
}

void DescriptorSource::cancel() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        resumed_ = false;
        if (token_ != 0) DescriptorReactor::shared().remove(watched_, token_);
        if (watched_ >= 0) ::close(watched_);
        watched_ = -1;
        handler = std::move(handler_);  // released outside the lock
        handler_ = nullptr;
    }
}

void DescriptorSource::armLocked() {
    armed_ = true;
    DescriptorReactor::shared().arm(watched_, token_, event_);
}

void DescriptorSource::fired() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    if (cancelled_ || !resumed_) return;  // resume() arms again
    scheduled_ = true;
    std::weak_ptr<DescriptorSource> weak = shared_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->runHandler();
    });
}

void DescriptorSource::runHandler() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        if (cancelled_ || !resumed_) return;
        handler = handler_;
    }
    if (handler) handler();
    std::lock_guard lock(mutex_);
    if (!cancelled_ && resumed_ && !armed_ && !scheduled_) armLocked();
}

}  // namespace tarnwick
