// The `tarnwick` program. The command line is settled before anything opens a
// display, a bus or a settings file; then the resources and an X display must
// be there, and without a session bus none is started (the app says so once
// it runs as the app).

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/AppStartup.hpp"
#include "app/CameraWiring.hpp"
#include "app/CommandLine.hpp"
#include "app/DisplayRequirement.hpp"
#include "app/SessionBusAddress.hpp"
#include "app/TerminalLog.hpp"
#include "platform/Environment.hpp"
#include "platform/ResourceFolder.hpp"

int main(int argc, char** argv) {
    // A write to a connection whose other end went away (the X server, a
    // closed pipe) comes back as an error to its caller, never ends the app.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv, argv + argc);
    std::string busNotice;
    if (!tarnwick::isRunningUnderTestHost()) tarnwick::settleTerminalLog(arguments);
    if (auto status = tarnwick::cameraExtensionHostMain(arguments)) return *status;
    if (!tarnwick::isRunningUnderTestHost()) {
        if (auto status = tarnwick::answerCommandLine(arguments, std::cout, std::cerr)) return *status;
        if (auto missing = tarnwick::ResourceFolder::missingError()) {
            std::cerr << "tarnwick: " << *missing << "\n";
            return 1;
        }
        if (auto missing = tarnwick::missingDisplayError(arguments)) {
            std::cerr << *missing << "\n";
            return 1;
        }
        busNotice = tarnwick::settleSessionBus();
    }
    return tarnwick::AppStartup(std::move(arguments), std::move(busNotice)).run();
}
