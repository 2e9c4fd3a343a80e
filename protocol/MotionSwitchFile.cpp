/*
 * Serves the switch file's text from one process-wide cache, so frequent callers cost at most a
 * lock and a copy between reads.
 */
#include "protocol/MotionSwitchFile.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/HomePaths.hpp"

namespace tarnwick {

namespace {

constexpr double readIntervalSeconds = 1.0;

// The one reader of the file: its last read time and contents behind a lock.
struct MotionSwitchCache {
    std::mutex lock;
    // Negative means not read yet, which forces the first read.
    double readAt = -1;                 // guarded by lock
    std::optional<std::string> text;    // guarded by lock
};

MotionSwitchCache& cache() {
    static MotionSwitchCache shared;
    return shared;
}

std::optional<std::string> readFile() {
    std::ifstream in(HomePaths::logs() / "Tarnwick.motionvideo", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

}  // namespace

std::optional<std::string> motionFlagFileContents(double now) {
    auto& c = cache();
    std::lock_guard guard(c.lock);
    // Read at 10.0, a call at 10.9 gets the cached text and one at 11.0 reads again.
    if (c.readAt < 0 || now - c.readAt >= readIntervalSeconds || now < c.readAt) {
        c.readAt = now;
        // A failed read is cached too, so a missing file is also tried only once per interval.
        c.text = readFile();
    }
    return c.text;
}

bool motionFlagFileHas(std::string_view word, double now) {
    auto text = motionFlagFileContents(now);
    if (!text) return false;
    // Works on the caller's own copy, so the cached text keeps its case. The search matches
    // substrings: "motion" is found in "exactmotion".
    std::transform(text->begin(), text->end(), text->begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return text->find(word) != std::string::npos;
}

}  // namespace tarnwick
