#pragma once
// The one queue that observable models and views live on.

#include <memory>

namespace tarnwick {

class DispatchQueue;
class PumpedQueue;

namespace MainQueue {

// The main queue. Until one is installed it is a PumpedQueue on the real clock,
// which the UI event loop pumps.
std::shared_ptr<DispatchQueue> get();
// Replaces the main queue (the app's composition root and the test main do this).
void install(std::shared_ptr<DispatchQueue> queue);
// The installed queue when it is a PumpedQueue (tests pump it), else null.
std::shared_ptr<PumpedQueue> pumped();

}  // namespace MainQueue
}  // namespace tarnwick
