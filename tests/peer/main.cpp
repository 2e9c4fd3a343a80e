// tarnwick-peer: a stand-in receiver for end-to-end runs. Listens on a
// loopback TCP port and plays the receiver's side of the pairing.
//
//   tarnwick-peer --help   lists its options (PeerCommandLine.cpp)
//
// It answers the hello with a whole display profile (--size, 1920x1080 by
// default, lossless tiles, pairing level 2 or none with --no-pairing).
// With --picture-png the picture received so far is written to PATH as a PNG
// once a second (a grey placeholder until the first tile packet).
// --cursor-overlay, --cursor-lane N, --tile-copy N (1 on, 2 verify),
// --deep-tiles and --tile-bands add those offers to the profile.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/peer/PeerCommandLine.hpp"
#include "tests/peer/PeerPictureFile.hpp"
#include "tests/peer/ReceiverPeer.hpp"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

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
    auto line = tarnwick::peer::parsePeerCommandLine(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
    if (!line.run) return line.status;
    auto config = std::move(line.run->config);
    const auto wantedPort = config.port;
    const std::string address = config.bindAddress;
    const auto picturePath = line.run->picturePath;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    tarnwick::peer::ReceiverPeer peer(std::move(config));
    const auto port = peer.start();
    if (!port) {
        std::cerr << "tarnwick-peer: cannot listen on " << address << ":" << wantedPort
                  << " (is the port taken? --port 0 takes any free one)\n";
        return 1;
    }
    std::cout << "listening on " << address << ":" << *port << std::endl;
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
