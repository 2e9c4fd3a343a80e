#pragma once
// The session's status as lines a person sees: each change of a session's
// status text, and its link and stream starting, become one line
// "tarnwick: <receiver>: <text>" on standard error (the terminal the app was
// started from, and scripts/run's), beside the log.

#include <functional>
#include <memory>
#include <string>

#include "platform/Published.hpp"

namespace tarnwick {

class DisplaySenderService;

using StatusLineWriter = std::function<void(const std::string& line)>;

// Standard error, one flushed line at a time.
StatusLineWriter standardErrorStatusLines();

// Standard error, and the line without its "tarnwick: " into `latest` (the
// tray's tooltip shows it). `latest` must outlive the writer's use.
StatusLineWriter statusLinesTo(Published<std::string>& latest);

// Lives as long as the returned object; runs on the service's main queue.
std::shared_ptr<void> echoSessionStatus(const std::shared_ptr<DisplaySenderService>& service, StatusLineWriter write);

}  // namespace tarnwick
