#pragma once
// Hands work from a bus or socket thread to the main queue.

#include <functional>
#include <utility>

#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick {

inline void onMain(std::function<void()> block) { MainQueue::get()->async(std::move(block)); }

}  // namespace tarnwick
