// The `tarnwick` program. The command line is settled before anything opens a
// display, a bus or a settings file; then the resources must be there, and an
// X display for the app itself (a copy that hands its URLs or its command to
// the running one needs none); without a session bus none is started (the
// app says so once it runs as the app).

#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/AppStartup.hpp"
#include "app/CameraWiring.hpp"
#include "app/CommandLine.hpp"
#include "app/DisplayRequirement.hpp"
#include "app/InstanceChannel.hpp"
#include "app/SessionBusAddress.hpp"
#include "app/TerminalLog.hpp"
#include "platform/Environment.hpp"
#include "platform/FreedMemory.hpp"
#include "platform/ResourceFolder.hpp"

int main(int argc, char** argv) {
    // A session's frame-sized buffers go back to the system when it ends.
    tarnwick::mapLargeBlocksOnTheirOwn();
    // A write to a connection whose other end went away (the X server, a
    // closed pipe) comes back as an error to its caller, never ends the app.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv, argv + argc);
    std::string busNotice;
    std::optional<std::string> displayError;
    if (!tarnwick::isRunningUnderTestHost()) tarnwick::settleTerminalLog(arguments);
    if (auto status = tarnwick::cameraExtensionHostMain(arguments)) return *status;
    if (!tarnwick::isRunningUnderTestHost()) {
        if (auto status = tarnwick::answerCommandLine(arguments, std::cout, std::cerr)) return *status;
        if (auto missing = tarnwick::ResourceFolder::missingError()) {
            std::cerr << "tarnwick: " << *missing << "\n";
            return 1;
        }
        displayError = tarnwick::missingDisplayError(arguments);
        if (displayError && !tarnwick::handsWorkOver(arguments)) {
            std::cerr << *displayError << "\n";
            return 1;
        }
        busNotice = tarnwick::settleSessionBus();
    }
    return tarnwick::AppStartup(std::move(arguments), std::move(busNotice), std::move(displayError)).run();
}
