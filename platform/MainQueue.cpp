/*
 * Holds the process-wide main queue behind one mutex and builds a real-clock pumped queue on the
 * first request if none was installed.
 */
#include "platform/MainQueue.hpp"

#include <mutex>

#include "platform/PumpedQueue.hpp"

namespace tarnwick::MainQueue {

namespace {
std::mutex gMutex;
std::shared_ptr<DispatchQueue> gQueue;
}  // namespace

std::shared_ptr<DispatchQueue> get() {
    std::lock_guard lock(gMutex);
    if (!gQueue) gQueue = std::make_shared<PumpedQueue>("app.tarnwick.main", false);
    return gQueue;
}

void install(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(gMutex);
    // Holders of the earlier queue keep it; later get() calls return this one.
    gQueue = std::move(queue);
}

std::shared_ptr<PumpedQueue> pumped() { return std::dynamic_pointer_cast<PumpedQueue>(get()); }

}  // namespace tarnwick::MainQueue
