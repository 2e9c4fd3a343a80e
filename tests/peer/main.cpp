// tarnwick-peer: a stand-in receiver for end-to-end runs. Listens on a
// loopback TCP port and plays the receiver's side of the pairing.
//
//   tarnwick-peer [--port N] [--name TEXT] [--size WxH] [--closed] [--manual-confirm]
//                 [--no-pairing] [--picture-png PATH] [--cursor-overlay] [--tile-copy N]
//                 [--deep-tiles] [--tile-bands]
//
// It answers the hello with a whole display profile (--size, 1920x1080 by
// default, lossless tiles, pairing level 2 or none with --no-pairing).
// With --picture-png the picture received so far is written to PATH as a PNG
// once a second (a grey placeholder until the first tile packet).
// --cursor-overlay, --tile-copy N (1 on, 2 verify), --deep-tiles and
// --tile-bands add those offers to the profile.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "tests/peer/PeerPictureFile.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

constexpr const char* kUsage =
    "usage: tarnwick-peer [--port N] [--name TEXT] [--size WxH] [--closed] [--manual-confirm] [--no-pairing] "
    "[--picture-png PATH] [--cursor-overlay] [--tile-copy N] [--deep-tiles] [--tile-bands]\n";

// Writes the picture at most once a second; a failure is told once until it changes.
class PictureWriter {
public:
    explicit PictureWriter(std::filesystem::path path) : path_(std::move(path)) {}
    void tick(const tarnwick::peer::PeerPicture& picture) {
        if (path_.empty()) return;
        const auto now = std::chrono::steady_clock::now();
        if (written_ && now - last_ < std::chrono::seconds(1)) return;
        last_ = now;
        written_ = true;
        const auto error = tarnwick::peer::writePicturePng(picture.frame(), path_);
        if (!error.empty() && error != lastError_) std::cerr << "tarnwick-peer: " << error << std::endl;
        lastError_ = error;
    }

private:
    std::filesystem::path path_;
    std::chrono::steady_clock::time_point last_{};
    bool written_ = false;
    std::string lastError_;
};
}  // namespace

int main(int argc, char** argv) {
    tarnwick::peer::ReceiverPeerConfig config;
    tarnwick::peer::StandInDisplay display;
    std::filesystem::path picturePath;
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
        } else if (arg == "--size" && i + 1 < argc) {
            if (!tarnwick::peer::parseDisplaySize(argv[++i], display)) {
                std::cerr << "tarnwick-peer: --size wants WIDTHxHEIGHT, each 640 to 8192\n";
                return 2;
            }
        } else if (arg == "--closed") {
            config.pairingWindowOpen = false;
        } else if (arg == "--no-pairing") {
            config.speaksPairing = false;
        } else if (arg == "--manual-confirm") {
            config.autoConfirm = false;
        } else if (arg == "--cursor-overlay") {
            display.cursorOverlay = true;
        } else if (arg == "--tile-copy" && i + 1 < argc) {
            const std::string mode = argv[++i];
            if (mode != "1" && mode != "2") {
                std::cerr << "tarnwick-peer: --tile-copy wants 1 or 2\n";
                return 2;
            }
            display.tileCopy = mode == "1" ? 1 : 2;
        } else if (arg == "--deep-tiles") {
            display.deepTiles = true;
        } else if (arg == "--tile-bands") {
            display.bands = true;
        } else if (arg == "--picture-png" && i + 1 < argc && argv[i + 1][0] != '\0') {
            picturePath = argv[++i];
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    display.name = config.name;
    display.pairingLevel = config.speaksPairing ? 2 : 0;
    config.displayProfile = tarnwick::peer::standInDisplayProfile(display);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    tarnwick::peer::ReceiverPeer peer(std::move(config));
    const auto port = peer.start();
    if (!port) {
        std::cerr << "tarnwick-peer: cannot listen on the loopback port\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << *port << std::endl;
    if (!picturePath.empty()) std::cout << "picture " << picturePath.string() << std::endl;
    PictureWriter writer(picturePath);
    std::optional<std::string> shown;
    while (!gStop) {
        writer.tick(peer.picture());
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
