#pragma once
// The pipeline's queues in the app: a serial queue on one dedicated thread that
// runs at the encoder workers' raised priority (no deadline scheduling) with
// 50 µs timer slack, so that timed drains and picker deadlines fire close to
// their time. Its clock is the uptime. The thread ends with the queue; blocks
// still waiting then are dropped.

#include <memory>
#include <string>

namespace tarnwick {

class DispatchQueue;

std::shared_ptr<DispatchQueue> makePipelineThreadQueue(std::string label);

}  // namespace tarnwick
