/*
 * Copies armed frames out of the capture and writes them as raw files, in stages on separate
 * queues. arm looks for the switch when no dump is running, numbers the frame and queues the copy;
 * the copy then queues the write, and the write of the last number adds the manifest. The queued
 * work shares a Session, which therefore outlives the arming state, so a new dump can be armed
 * while an older one is still being written. The manifest depends on frames reaching the write
 * queue in the order of their numbers.
 */
#include "pipeline/FrameDump.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"

namespace tarnwick {

namespace {

constexpr int maxFrames = 60;
constexpr double pollSeconds = 1.0;

uint32_t formatCode(CapturePixelFormat format) {
    switch (format) {
        case CapturePixelFormat::bgra8: return 0x42475241;        // 'BGRA'
        case CapturePixelFormat::argb2101010: return 0x6C313072;  // 'l10r'
        case CapturePixelFormat::nv12: return 0x34323076;         // '420v'
    }
    return 0;
}

// The count of a switch's text: a decimal integer with an optional sign,
// clamped to 1…60; none for anything else.
std::optional<int> frameCount(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string trimmed = text.substr(first, last - first + 1);
    size_t digits = trimmed[0] == '+' || trimmed[0] == '-' ? 1 : 0;
    // Refuses a lone sign as well as text with any other character in it, such as "12a" or "1 2".
    if (digits == trimmed.size() || trimmed.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    const bool negative = trimmed[0] == '-';
    long long value = 0;
    // Stops as soon as the value passes the maximum, so a long row of digits cannot overflow:
    // "99999" ends at 99 and is then clamped to 60.
    for (size_t i = digits; i < trimmed.size() && value <= maxFrames; ++i) value = value * 10 + (trimmed[i] - '0');
    // Any negative number lies below the range, so it becomes the lower limit, just as "0" does.
    if (negative) return 1;
    return int(std::clamp<long long>(value, 1, maxFrames));
}

// Writes `data` whole to a new owner-only file (replacing an older one).
bool writePrivateFile(const std::filesystem::path& file, const std::string& data, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data, so the loop goes on from what was done; an
        // interrupted call is simply repeated. Empty data skips the loop and leaves an empty file.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The error text is taken before close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // Some file systems report a delayed write error only on close, so its result counts too.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// One dump in progress, shared by the dump and the work it queued. `frames`
// and `failed` are touched only on the write queue.
struct FrameDump::Session {
    std::filesystem::path directory;
    // Stays fixed while remaining_ counts down; it is also the number of the last frame, which
    // triggers the manifest.
    int count = 0;
    nlohmann::json frames = nlohmann::json::array();
    // Set by the first failure and never cleared: it silences later error lines and rules out the
    // manifest, though later frames are still tried.
    bool failed = false;
};

FrameDump::FrameDump(Services services) : services_(std::move(services)) {}

std::shared_ptr<FrameDump> FrameDump::standard() {
    Services s;
    s.flag = HomePaths::applicationSupport() / "frame-dump";
    s.logs = HomePaths::inHome("Library/Logs/Tarnwick");  // the app's log folder
    s.log = [](const std::string& line) { Log("pipeline").info("{}", line); };
    s.clock = [] { return uptimeSeconds(); };
    s.flagExists = [](const std::filesystem::path& path) { return ::access(path.c_str(), F_OK) == 0; };
    s.wallMs = [] { return uint64_t(wallClockSeconds() * 1000); };
    s.copyQueue = DispatchQueue::make("app.tarnwick.preferences.frame-dump.copy");
    s.writeQueue = DispatchQueue::make("app.tarnwick.preferences.frame-dump.write");
    return std::make_shared<FrameDump>(std::move(s));
}

void FrameDump::lookForSwitch() {
    const double now = services_.clock();
    if (lastFlagPollAt_ && now - *lastFlagPollAt_ < pollSeconds) return;
    // Noted before the file is looked for, so a missing switch also costs at most one look per
    // interval. The first call has no earlier time and looks at once.
    lastFlagPollAt_ = now;
    if (!services_.flagExists(services_.flag)) return;
    std::ifstream in(services_.flag, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return;
    std::error_code removed;
    // The switch must be gone before anything is armed; if it stayed, each finished dump would be
    // followed by another. A switch whose text is no count is consumed as well, without arming.
    if (!std::filesystem::remove(services_.flag, removed) || removed) return;
    const auto count = frameCount(text.str());
    if (!count) return;
    session_ = std::make_shared<Session>();
    // The random part keeps two dumps named in the same millisecond apart. The folder itself is
    // made later, on the write queue.
    session_->directory =
        services_.logs / fmt::format("frames-{}-{:08X}", services_.wallMs(), randomUniform(0xFFFFFFFFu));
    session_->count = *count;
    remaining_ = *count;
    services_.log(fmt::format("[frame-dump] armed {} frames", *count));
}

void FrameDump::arm(const PixelBuffer& pixels, uint64_t captureNs, uint32_t sequence,
                    std::optional<uint8_t> tileFormat) {
    // The frame that finds the switch is already the first one of the dump. While frames remain,
    // the switch is not looked at.
    if (remaining_ == 0) lookForSwitch();
    if (!session_ || !pixels) return;
    // With a count of 3, remaining_ runs 3, 2, 1 and the numbers are 1, 2, 3. An empty picture
    // returned above, so it uses up no number.
    const int number = session_->count - remaining_ + 1;
    remaining_ -= 1;
    // The last frame takes the session out of the member, which leaves the queued work as its
    // owner and lets a later call arm a new dump.
    auto session = remaining_ == 0 ? std::exchange(session_, nullptr) : session_;

    nlohmann::json frame;
    frame["file"] = fmt::format("{:03d}.raw", number);
    frame["width"] = pixels->width;
    frame["height"] = pixels->height;
    frame["bytesPerRow"] = pixels->bytesPerRow(0);
    frame["pixelFormat"] = formatCode(pixels->format);
    if (tileFormat) frame["tileFormat"] = *tileFormat;
    frame["captureNs"] = captureNs;
    frame["sequence"] = sequence;

    auto writeQueue = services_.writeQueue;
    auto log = services_.log;
    // The work captures its own copies of the queue, the log and the session instead of this, so
    // it does not need the FrameDump to stay alive.
    services_.copyQueue->async([pixels = pixels, session, number, frame = std::move(frame), writeQueue, log]() mutable {
        std::optional<std::string> data;
        // Read-only: a picture may borrow the capture's buffer (held for as long as `pixels` lives).
        const size_t size = pixels->bytesPerRow(0) * size_t(pixels->height);
        // Owned storage must reach the end of the rows to be copied, or the frame counts as
        // unreadable. The copy covers height rows of plane 0 only.
        const bool whole = !pixels->planes.empty() &&
                           (pixels->borrowed || pixels->storage.size() >= pixels->planes[0].offset + size);
        if (const uint8_t* base = pixels->plane(0); whole && base)
            data.emplace(reinterpret_cast<const char*>(base), size);
        // Lets go of the picture before the disk work is queued, so a borrowed capture buffer is
        // not held while writes wait.
        pixels.reset();
        writeQueue->async([session, number, data = std::move(data), frame = std::move(frame), log] {
            std::string error;
            bool ok = data.has_value();
            if (!ok) error = "the frame's pixels could not be read";
            if (ok && !HomePaths::ensureDirectory(session->directory)) {
                ok = false;
                error = "the folder " + session->directory.string() + " could not be made";
            }
            if (ok) ok = writePrivateFile(session->directory / frame["file"].get<std::string>(), *data, error);
            if (ok) session->frames.push_back(frame);
            // Reached with success only when the last frame was written; together with the failed
            // test this means a manifest lists a complete dump.
            if (ok && number == session->count && !session->failed) {
                // The first frame's entry becomes the top level: without its per-frame keys it
                // leaves the size, row length and pixel format. Each entry under "frames" keeps
                // its own values, so a change of size during the dump still shows there.
                nlohmann::json manifest = session->frames.front();
                manifest.erase("file");
                manifest.erase("tileFormat");
                manifest.erase("captureNs");
                manifest.erase("sequence");
                manifest["frames"] = session->frames;
                ok = HomePaths::writeFileAtomically(session->directory / "frames.json", manifest.dump(2));
                if (!ok) error = "the manifest could not be written";
                if (ok) log(fmt::format("[frame-dump] written {} frames to {}", number, session->directory.string()));
            }
            if (!ok && !session->failed) {
                log("[frame-dump] write failed: " + error);
                session->failed = true;
            }
        });
    });
}

}  // namespace tarnwick
