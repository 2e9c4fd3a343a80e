#pragma once
// The command-line modes that do one thing and exit, decided before the lock.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {

// "TK_PERMISSION_STATUS:screen_recording=1:accessibility=0:input_monitoring=1"
std::string permissionStatusLine(bool screenRecording, bool accessibility, bool inputMonitoring);

// When any argument (the program path included) is "--permission-status":
// writes the line of the current states and a line feed to `out`, flushes it
// and answers 0, the exit status. Otherwise nothing.
std::optional<int> printPermissionStatusIfAsked(const std::vector<std::string>& arguments, std::ostream& out);

// The watchdog mode of iMac-only: "--imac-only-watchdog" followed by the
// app's pid (see app/BuiltInWiring); anything else gives nothing and the
// launch goes on.
std::optional<int> imacOnlyWatchdogMain(const std::vector<std::string>& arguments);

}  // namespace tarnwick
