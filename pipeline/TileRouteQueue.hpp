#pragma once
// The tile queue of the app: a serial queue on one dedicated thread that runs at
// the encoder workers' raised priority (no deadline scheduling) with 50 µs
// timer slack, so timed drains leave close to their deadline. Its clock is the
// uptime. Blocks queued after the queue is destroyed are dropped.

#include <memory>
#include <string>

namespace tarnwick {

class DispatchQueue;

std::shared_ptr<DispatchQueue> makeTileRouteQueue(std::string label);

}  // namespace tarnwick
