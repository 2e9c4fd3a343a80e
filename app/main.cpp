// The `tarnwick` program. The command line is settled before anything opens a
// display, a bus or a settings file.

#include <iostream>
#include <string>
#include <vector>

#include "app/AppStartup.hpp"
#include "app/CommandLine.hpp"
#include "platform/Environment.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    if (!tarnwick::isRunningUnderTestHost()) {
        if (auto status = tarnwick::answerCommandLine(arguments, std::cout, std::cerr)) return *status;
    }
    return tarnwick::AppStartup(std::move(arguments)).run();
}
