#pragma once
// A debug check for an object that is used from one queue at a time: every
// public entry point opens a scope, and a scope opened while another one is open
// (a second queue calling in at the same time) stops the program with an
// assertion. Unlike a thread check it allows the queue to run on any thread, as
// a strand on a pool does. A nested call from the same entry (a public function
// calling another) is allowed. In release builds the check is empty.

#include <atomic>
#include <cassert>
#include <thread>

namespace tarnwick {

class SerialUseCheck {
public:
    class Scope {
    public:
#ifndef NDEBUG
        explicit Scope(SerialUseCheck& check) : check_(check) {
            const std::thread::id self = std::this_thread::get_id();
            std::thread::id none;
            nested_ = check_.owner_.load(std::memory_order_acquire) == self;
            assert((nested_ || check_.owner_.compare_exchange_strong(none, self, std::memory_order_acq_rel)) &&
                   "object entered from two queues at once");
        }
        ~Scope() {
            if (!nested_) check_.owner_.store(std::thread::id{}, std::memory_order_release);
        }
#else
        explicit Scope(SerialUseCheck&) {}
        ~Scope() {}  // non-trivial, so that a held scope is not an unused variable
#endif
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
#ifndef NDEBUG
        SerialUseCheck& check_;
        bool nested_ = false;
#endif
    };

    [[nodiscard]] Scope enter() { return Scope(*this); }

private:
#ifndef NDEBUG
    std::atomic<std::thread::id> owner_{};
#endif
};

}  // namespace tarnwick
