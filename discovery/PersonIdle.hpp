#pragma once
// Seconds since the person last touched this computer (any input), for the
// nap request and its holds. Nothing when it cannot be told.

#include <functional>
#include <optional>

namespace tarnwick {

using PersonIdleSource = std::function<std::optional<double>()>;

// The X screen saver extension's idle time on $DISPLAY; else logind's idle
// hint of this session; else nothing. Inert (nothing) under a test harness.
PersonIdleSource systemPersonIdle();

}  // namespace tarnwick
