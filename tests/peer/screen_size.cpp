// tarnwick-screen-size: sets the first output of a private X server (Xvfb) to
// a WIDTHxHEIGHT mode and shrinks the X screen to it, so that the rest of the
// server's maximum size is free for the virtual display beside it.
//
//   tarnwick-screen-size WIDTHxHEIGHT      (the server is $DISPLAY)
//   tarnwick-screen-size --help | --version
//
// The mode belongs to the connection that made it: when that closes, the
// output loses the mode and the screen goes back to its full size. So the
// tool keeps its connection open until SIGINT or SIGTERM (or the server
// ends); it prints "screen WxH" once the server shows the screen at its size.
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/CommandLineOptions.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/XScreenSize.hpp"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

using Value = tarnwick::CommandLineOption::Value;
const std::vector<tarnwick::CommandLineOption> kOptions = {
    {"--help", {"-h"}, Value::none, "", 1, "show this text and exit"},
    {"--version", {}, Value::none, "", 1, "show the version and exit"},
};

// The size asked for, or the exit status when the command line settles it.
int readCommandLine(int argc, char** argv, tarnwick::peer::StandInDisplay& size) {
    const auto parsed = tarnwick::parseCommandLine(kOptions, std::vector<std::string>(argv + 1, argv + argc), true);
    if (parsed.ok() && parsed.has("--help")) {
        std::cout << tarnwick::commandLineUsage(
            "tarnwick-screen-size WIDTHxHEIGHT",
            "Sets the first output of the X server $DISPLAY names (a private Xvfb) to WIDTHxHEIGHT, each 640 to\n"
            "8192, shrinks the X screen to it and holds the mode until SIGINT or SIGTERM.",
            kOptions);
        return 0;
    }
    if (parsed.ok() && parsed.has("--version")) {
        std::cout << "tarnwick-screen-size 1\n";
        return 0;
    }
    std::string error = parsed.error;
    if (error.empty() && (parsed.positional.size() != 1 || !tarnwick::peer::parseDisplaySize(parsed.positional[0], size)))
        error = "wants one size, WIDTHxHEIGHT, each 640 to 8192";
    if (error.empty()) return -1;
    std::cerr << "tarnwick-screen-size: " << error << "\nTry 'tarnwick-screen-size --help' for the options.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tarnwick::peer::StandInDisplay size;
    if (const int status = readCommandLine(argc, argv, size); status >= 0) return status;
    tarnwick::testing::XScreenSize screen({}, static_cast<int>(size.width), static_cast<int>(size.height));
    if (!screen.ok()) {
        std::fprintf(stderr, "tarnwick-screen-size: %s\n", screen.failure().c_str());
        return 1;
    }
    std::printf("screen %lldx%lld\n", static_cast<long long>(size.width), static_cast<long long>(size.height));
    std::fflush(stdout);
    // Holds the connection (and with it the mode) until told to stop or the server ends.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!gStop) {
        pollfd p{screen.fileDescriptor(), POLLIN, 0};
        if (::poll(&p, 1, 200) > 0 && !screen.drainEvents()) break;
    }
    return 0;
}
