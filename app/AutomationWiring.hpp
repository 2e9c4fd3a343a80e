#pragma once
// The automation in the app: the session operations its commands and the
// service call (the input-control mode, the cable test, the display-mode
// choice), the images of the app's windows, the trust question as a Qt
// dialog, and the "tarnwick" scheme handler's desktop entry, written under the
// XDG data folder and registered with the desktop.

#include <filesystem>
#include <string>
#include <vector>

#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class DisplaySenderSession;
struct AutomationPorts;
struct ServicePorts;

// Fills the service's session operations (the window pictures are SnapshotWiring's).
void wireAutomationOperations(ServicePorts& ports);
// The automation's Linux ports with the Qt trust dialog.
AutomationPorts desktopAutomationPorts();

// The person's display-mode choice for one session's receiver: stored as the
// app's mode and as this receiver's last mode, the capture source follows
// (a running link reconnects to apply it), and iMac only waits for the
// stream in Extend. Nothing while the lid override holds the mode.
void applyDisplayModeChoice(DisplaySenderSession& session, DisplayMode mode);

// The programs that make the desktop use `entry` for "tarnwick" URLs, each
// an argument vector run without a shell; a program that is not installed is
// left out.
std::vector<std::vector<std::string>> schemeRegistrationCommands(const std::filesystem::path& entry);
// Writes the scheme handler's entry for this executable and, when the entry
// was new or changed, runs the registration off the main queue; true when
// registration commands were started.
bool registerURLSchemeHandler();

}  // namespace tarnwick
