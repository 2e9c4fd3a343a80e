// tarnwick-peer: a stand-in receiver for end-to-end runs. Listens on a
// loopback TCP port and plays the receiver's side of the pairing.
//
//   tarnwick-peer [--port N] [--name TEXT] [--closed] [--manual-confirm] [--no-pairing]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "tests/peer/ReceiverPeer.hpp"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
    tarnwick::peer::ReceiverPeerConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port < 0 || port > 65535) {
                std::cerr << "tarnwick-peer: bad port\n";
                return 2;
            }
            config.port = static_cast<uint16_t>(port);
        } else if (arg == "--name" && i + 1 < argc) {
            config.name = argv[++i];
        } else if (arg == "--closed") {
            config.pairingWindowOpen = false;
        } else if (arg == "--no-pairing") {
            config.speaksPairing = false;
        } else if (arg == "--manual-confirm") {
            config.autoConfirm = false;
        } else {
            std::cerr << "usage: tarnwick-peer [--port N] [--name TEXT] [--closed] [--manual-confirm] [--no-pairing]\n";
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    tarnwick::peer::ReceiverPeer peer(std::move(config));
    const auto port = peer.start();
    if (!port) {
        std::cerr << "tarnwick-peer: cannot listen on the loopback port\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << *port << std::endl;
    std::optional<std::string> shown;
    while (!gStop) {
        peer.waitUntil([] { return gStop != 0; }, std::chrono::milliseconds(200));
        auto code = peer.code();
        if (code && code != shown) {
            std::cout << "code " << *code << std::endl;
            shown = code;
        }
    }
    peer.stop();
    return 0;
}
