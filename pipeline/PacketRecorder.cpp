/*
 * Polling a marker file opens and closes time-limited captures, and packets reach the open one
 * through a serial queue. pollSwitch swaps the stream under the lock; record takes the same lock,
 * copies the packet and leaves the disk write to a queued block. Each block shares ownership of
 * the stream, so the stream closes when the last holder lets go, not when recording is switched
 * off.
 */
#include "pipeline/PacketRecorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/DispatchQueue.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

const Log kLog("pipeline");
constexpr double kDefaultSeconds = 20;

// Shifts rather than a memory copy keep the order independent of the host: 0x0102 in 2 bytes is
// stored as 02 01. Bits above the requested width are dropped.
void putLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A new owner-only file holding the magic, open for appending; none on failure.
std::shared_ptr<std::FILE> createRecording(const fs::path& file) {
    // File names are whole seconds, so O_EXCL makes a second start within one second fail instead
    // of appending to the first recording.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "ab");
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    // From here the handle closes the stream, so a failed write of the magic needs no close of its
    // own.
    std::shared_ptr<std::FILE> handle(stream, [](std::FILE* f) { std::fclose(f); });
    if (std::fwrite("TKR1", 1, 4, stream) != 4 || std::fflush(stream) != 0) return nullptr;
    return handle;
}

}  // namespace

// The clock is called both by pollSwitch on its caller's thread and by the queued writes, so it
// must tolerate both.
PacketRecorder::PacketRecorder(fs::path logsFolder, std::shared_ptr<DispatchQueue> queue,
                               std::function<double()> wallNow, FirstRecordRule firstRecord)
    : logs_(std::move(logsFolder)),
      queue_(std::move(queue)),
      wallNow_(std::move(wallNow)),
      firstRecord_(std::move(firstRecord)) {}

// Queued writes capture the stream, the bytes and the clock but not the recorder, so they do not
// depend on it still existing.
PacketRecorder::~PacketRecorder() = default;

double PacketRecorder::durationOf(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return kDefaultSeconds;
    const std::string trimmed(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
    // Decimal numbers only: no hexadecimal, "nan" or "inf".
    if (trimmed.find_first_not_of("0123456789+-.eE") != std::string::npos) return kDefaultSeconds;
    char* end = nullptr;
    const double seconds = std::strtod(trimmed.c_str(), &end);
    // The whole text must parse: "1e" stops before the "e" and "1e999" overflows to infinity, and
    // both give 20. A valid "500" is clamped to 120, and "-5" to 1.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(seconds)) return kDefaultSeconds;
    return std::clamp(seconds, 1.0, 120.0);
}

bool PacketRecorder::pollSwitch(double uptime) {
    std::lock_guard guard(lock_);
    // The initial -1 lets the first poll through at any uptime.
    if (lastPoll_ >= 0 && uptime - lastPoll_ < 1.0) return false;
    lastPoll_ = uptime;
    const fs::path marker = logs_ / "Tarnwick.record.on";
    std::error_code ec;
    const bool switchOn = fs::exists(marker, ec);
    if (handle_) {
        if (switchOn && uptime < until_) return false;
        queue_->async([old = std::move(handle_)] {});  // closed after every record queued before
        handle_.reset();
        // Without this a recording ended by its deadline would start again at the next poll.
        fs::remove(marker, ec);
        kLog.notice("Tarnwick: packet recording stopped ({} MB)", bytes_ / 1'000'000);
        return false;
    }
    if (!switchOn) return false;
    std::ifstream in(marker);
    std::stringstream text;
    text << in.rdbuf();
    const double seconds = durationOf(text.str());
    const fs::path folder = logs_ / "tkrecord";
    HomePaths::ensureDirectory(folder);
    const fs::path file = folder / (std::to_string(static_cast<int64_t>(std::trunc(wallNow_()))) + ".tkr");
    auto handle = createRecording(file);
    if (!handle) {
        // Dropping the marker keeps a failing folder from being tried again every second.
        fs::remove(marker, ec);
        return false;
    }
    handle_ = std::move(handle);
    until_ = uptime + seconds;
    bytes_ = 0;
    awaitingFirst_ = static_cast<bool>(firstRecord_);
    kLog.notice("Tarnwick: packet recording to {} for {:.0f} s", file.string(), seconds);
    return true;
}

void PacketRecorder::record(ByteView packet) {
    std::lock_guard guard(lock_);
    if (!handle_) return;
    if (awaitingFirst_) {
        // The rule runs with the lock held, so it must not call back into the recorder.
        if (!firstRecord_(packet)) return;
        awaitingFirst_ = false;
    }
    bytes_ += packet.size();
    queue_->async([handle = handle_, bytes = Bytes(packet.begin(), packet.end()), wallNow = wallNow_] {
        std::string record;
        record.reserve(12 + bytes.size());
        // The time is taken when the block runs, so it includes any wait in the queue. A 5-byte
        // packet makes a 17-byte record.
        putLittleEndian(record, static_cast<uint64_t>(wallNow() * 1e9), 8);
        putLittleEndian(record, bytes.size(), 4);
        record.append(bytes.begin(), bytes.end());
        std::fwrite(record.data(), 1, record.size(), handle.get());
    });
}

bool PacketRecorder::isRecording() const {
    std::lock_guard guard(lock_);
    return handle_ != nullptr;
}

}  // namespace tarnwick
