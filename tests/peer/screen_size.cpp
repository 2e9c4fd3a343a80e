// tarnwick-screen-size: sets the first output of a private X server (Xvfb) to
// a WIDTHxHEIGHT mode and shrinks the X screen to it, so that the rest of the
// server's maximum size is free for the virtual display beside it.
//
//   tarnwick-screen-size WIDTHxHEIGHT      (the server is $DISPLAY)
//
// The mode belongs to the connection that made it: when that closes, the
// output loses the mode and the screen goes back to its full size. So the
// tool keeps its connection open until SIGINT or SIGTERM (or the server
// ends); it prints "screen WxH" once the server shows the screen at its size.
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/XScreenSize.hpp"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

}  // namespace

int main(int argc, char** argv) {
    tarnwick::peer::StandInDisplay size;
    if (argc != 2 || !tarnwick::peer::parseDisplaySize(argv[1], size)) {
        std::fprintf(stderr, "usage: tarnwick-screen-size WIDTHxHEIGHT (each 640 to 8192)\n");
        return 2;
    }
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
