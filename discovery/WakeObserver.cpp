/*
 * Turns logind's sleep signal into calls of a handler on the given queue. Each call of the
 * returned observer starts a thread with its own bus connection, and that thread alone uses the
 * bus. The thread, the subscription and the posted blocks share one WakeWatch, whose `stopped`
 * flag is how the subscription ends the others.
 */
#include "discovery/WakeObserver.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

struct WakeWatch : std::enable_shared_from_this<WakeWatch> {
    std::shared_ptr<DispatchQueue> queue;
    std::function<void()> didWake;
    std::atomic<bool> stopped{false};
};

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* watch = static_cast<WakeWatch*>(userdata);
    // sd-bus writes a boolean "b" as an int, so a C++ bool here would be overrun.
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0 || sleeping) return 0;
    // The watch outlives this thread's use of it: the posted block holds it.
    auto* self = watch;
    self->queue->async([keep = self->shared_from_this()] {
        // Checked again on the queue, so a stop that comes after the signal was posted still
        // prevents the call.
        if (!keep->stopped) keep->didWake();
    });
    return 0;
}

}  // namespace

WakeObserver logindWakeObserver(std::shared_ptr<DispatchQueue> queue) {
    return [queue](std::function<void()> didWake) {
        auto watch = std::make_shared<WakeWatch>();
        watch->queue = queue;
        watch->didWake = std::move(didWake);
        std::thread([watch] {
            sd_bus* bus = nullptr;
            if (sd_bus_open_system(&bus) < 0) return;
            sd_bus_slot* slot = nullptr;
            int rc = sd_bus_match_signal(bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep, watch.get());
            // A positive result means that more may be queued, so it processes again before
            // waiting. The wait is 200000 microseconds, so a stop is noticed within about 0.2 s; a
            // negative result ends the loop and falls through to the cleanup.
            while (rc >= 0 && !watch->stopped) {
                rc = sd_bus_process(bus, nullptr);
                if (rc > 0) continue;
                if (rc >= 0) rc = sd_bus_wait(bus, 200000);  // wakes up to notice a stop
            }
            sd_bus_slot_unref(slot);
            sd_bus_flush_close_unref(bus);
        }).detach();
        return Subscription([watch] { watch->stopped = true; });
    };
}

}  // namespace tarnwick
