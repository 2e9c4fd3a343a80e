// The C library's allocator as the app sets it, measured in a process of its
// own: the test programs of a sanitizer build have the sanitizer's allocator
// in place of the C library's, so this program is built without sanitizers.
//
//   tarnwick-freed-memory-probe sessions WIDTH HEIGHT
//       six sessions on threads of their own, each with three pictures of
//       WIDTH × HEIGHT in BGRA written whole (made at once, as a pool fills,
//       and freed at its end), and between them the small records that
//       outlive a session (as a session's log lines and settings do), which
//       keep the freed pictures from closing up; prints
//       "resident BEFORE AFTER" in kilobytes.
//   tarnwick-freed-memory-probe frames
//       a frame's packet and its sealed copy (1280 × 720 in BGRA), made,
//       written and freed twenty times after a first frame, as the tile
//       route's are while a picture of noise plays; prints "faults N", the
//       minor page faults of those twenty frames.
//
// Exits 2 when the allocator cannot be set, 1 on bad arguments.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FreedMemory.hpp"

namespace {

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The compiler may not leave out blocks whose contents go nowhere.
void used(const void* block) { asm volatile("" : : "r"(block) : "memory"); }

int sessions(size_t width, size_t height) {
    const size_t frame = width * height * 4;
    std::vector<std::unique_ptr<char[]>> outliving;
    const long before = residentKilobytes();
    for (int session = 0; session < 6; ++session) {
        std::thread([&outliving, frame] {
            std::vector<std::unique_ptr<uint8_t[]>> frames;
            for (int i = 0; i < 3; ++i) {
                frames.emplace_back(new uint8_t[frame]);
                std::memset(frames.back().get(), i + 1, frame);
                used(frames.back().get());
                outliving.emplace_back(new char[64]);
                used(outliving.back().get());
            }
        }).join();
    }
    std::printf("resident %ld %ld\n", before, residentKilobytes());
    return 0;
}

int frames() {
    constexpr size_t kPacket = size_t(1280) * 720 * 4;
    const auto frame = [] {
        std::unique_ptr<uint8_t[]> packet(new uint8_t[kPacket]);
        std::memset(packet.get(), 1, kPacket);
        std::unique_ptr<uint8_t[]> sealed(new uint8_t[kPacket + 16]);
        std::memcpy(sealed.get(), packet.get(), kPacket);
        used(packet.get());
        used(sealed.get());
    };
    frame();
    const long before = minorFaults();
    for (int i = 0; i < 20; ++i) frame();
    std::printf("faults %ld\n", minorFaults() - before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "sessions" && argc == 4) && !(mode == "frames" && argc == 2)) {
        std::fprintf(stderr, "usage: %s sessions WIDTH HEIGHT | frames\n", argv[0]);
        return 1;
    }
    if (!tarnwick::mapLargeBlocksOnTheirOwn()) {
        std::fprintf(stderr, "the allocator could not be set\n");
        return 2;
    }
    if (mode == "frames") return frames();
    const long width = std::atol(argv[2]), height = std::atol(argv[3]);
    if (width <= 0 || height <= 0) return 1;
    return sessions(size_t(width), size_t(height));
}
