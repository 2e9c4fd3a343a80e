#include "platform/Clock.hpp"

#include <time.h>

#include <algorithm>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

uint64_t uptimeNanoseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

double uptimeSeconds() { return double(uptimeNanoseconds()) / 1e9; }

double wallClockSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Clock Clock::on(std::shared_ptr<DispatchQueue> queue) {
    Clock c;
    c.now = [q = queue] { return q->now(); };
    c.schedule = [q = queue](double delay, std::function<void()> block) { q->asyncAfter(delay, std::move(block)); };
    return c;
}

ManualClock::ManualClock(double start) : now_(start) {}

void ManualClock::schedule(double delaySeconds, std::function<void()> block) {
    pending_.push_back({now_ + std::max(0.0, delaySeconds), nextOrder_++, std::move(block)});
}

namespace {
template <class V>
typename V::iterator earliest(V& v) {
    return std::min_element(v.begin(), v.end(), [](const auto& a, const auto& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
    });
}
}  // namespace

void ManualClock::advance(double seconds) {
    const double target = now_ + std::max(0.0, seconds);
    while (!pending_.empty()) {
        auto it = earliest(pending_);
        if (it->due > target) break;
        now_ = std::max(now_, it->due);
        auto block = std::move(it->block);
        pending_.erase(it);
        block();
    }
    now_ = target;
}

size_t ManualClock::runAll(size_t limit) {
    size_t ran = 0;
    while (!pending_.empty() && ran < limit) {
        auto it = earliest(pending_);
        now_ = std::max(now_, it->due);
        auto block = std::move(it->block);
        pending_.erase(it);
        block();
        ++ran;
    }
    return ran;
}

Clock ManualClock::clock() {
    Clock c;
    c.now = [this] { return now_; };
    c.schedule = [this](double delay, std::function<void()> block) { schedule(delay, std::move(block)); };
    return c;
}

}  // namespace tarnwick
