/*
 * Turns input relay events into text lines and appends them to a size-limited file. The log
 * methods go through writeLazily, directly or by way of write(): it checks the switches, builds
 * the text on the calling thread and queues the file work. The mutex guards the switches and the
 * sample counter, and is not held while text is built or files are touched. Rotation and appending
 * take no lock and rely on the serial queue to run one line at a time.
 */
#include "input/InputDebugLog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>

#include <fmt/format.h>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HomePaths.hpp"
#include "platform/LogLine.hpp"
#include "protocol/InputMessages.hpp"

namespace tarnwick {

namespace {

// Indexed by the value of InputDebugLog::Context, so the order and number of names must follow
// that enum.
constexpr const char* kContextNames[] = {"mouseMove", "mouseButton", "scroll", "key",
                                         "spaceSwitch", "missionControl", "appExpose"};

const char* words(bool value) { return value ? "true" : "false"; }

// write() may take only part of the bytes, so the loop goes on from the offset reached. An
// interrupted call is repeated; a result of 0 counts as failure, as retrying it could loop
// forever.
bool writeAll(int fd, const std::string& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string loggableKind(std::string_view kind) {
    if (kind.empty() || kind.size() > 32) return "other";
    // "mouseMove" passes, "key1" becomes "other". The cast matters because isalpha is undefined
    // for negative char values.
    for (char c : kind)
        if (!std::isalpha(static_cast<unsigned char>(c))) return "other";
    return std::string(kind);
}

InputDebugLog::InputDebugLog(std::filesystem::path defaultFolder, bool testHost, std::function<double()> wallClock)
    : defaultFolder_(std::move(defaultFolder)),
      testHost_(testHost),
      wallClock_(wallClock ? std::move(wallClock) : std::function<double()>(wallClockSeconds)),
      queue_(DispatchQueue::make("app.tarnwick.preferences.input-debug-log")) {}

// Waits for the lines already queued, so they reach the file before the log goes away.
InputDebugLog::~InputDebugLog() { flush(); }

void InputDebugLog::setWritesForBetaTester(bool on) {
    std::lock_guard guard(lock_);
    writesForBetaTester_ = on;
}

void InputDebugLog::setCustomFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard guard(lock_);
    customFolder_ = std::move(folder);
}

// A custom folder wins over both switches, which is how a test host can write at all. The path is
// returned as a copy, so callers use it after the lock is released.
std::optional<std::filesystem::path> InputDebugLog::activeFolder() const {
    std::lock_guard guard(lock_);
    if (customFolder_) return customFolder_;
    if (testHost_ || !writesForBetaTester_) return std::nullopt;
    return defaultFolder_;
}

bool InputDebugLog::isEnabled() const { return activeFolder().has_value(); }

bool InputDebugLog::takeSample() {
    uint64_t n = 0;
    {
        std::lock_guard guard(lock_);
        n = ++eventCounter_;
    }
    // Calls 1 to 20 answer true, 21 to 99 false, then 100, 200 and so on true. The count also
    // advances while the log is off, and it is shared by all callers, so one busy kind of event
    // uses up the early samples of the others.
    return (n >= 1 && n <= 20) || (n != 0 && n % 100 == 0);
}

void InputDebugLog::flush() {
    // The queue is serial, so this empty block runs only after the lines queued before it.
    queue_->sync([] {});
}

void InputDebugLog::write(std::string text) {
    // Moving out of `text` works because writeLazily calls the function at most once, and before
    // it returns.
    writeLazily([&text] { return std::move(text); });
}

// The switch is tested before make() runs, so a log that is off costs no formatting. make() is
// called on this thread and never stored, which is why callers may capture their arguments by
// reference.
void InputDebugLog::writeLazily(const std::function<std::string()>& make) {
    const auto folder = activeFolder();
    if (!folder) return;
    std::string message = oneLogLine(make());  // one line, whatever the receiver's event held
    // Read here rather than on the queue, so the line carries the time of the event and not of the
    // write.
    const double time = wallClock_();
    // The block holds copies and not `this`. The folder is fixed at this point too: a later
    // setCustomFolder does not redirect lines already queued.
    queue_->async([time, message = std::move(message), file = *folder / kFileName] {
        appendToFile(timestampText(time) + " " + message + "\n", file);
    });
}

std::string InputDebugLog::timestampText(double secondsSince1970) {
    // Fractions of a second are cut off: 1.9 gives "1970-01-01T00:00:01Z".
    const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool InputDebugLog::appendToFile(const std::string& line, const std::filesystem::path& file) {
    if (!HomePaths::ensureDirectory(file.parent_path())) return false;
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        const auto size = std::filesystem::file_size(file, error);
        if (error) return false;
        // The size is tested before the append, so the file may pass the limit by its last line:
        // at 5242879 bytes the line still goes in, and the next call rotates.
        if (size >= kRotateBytes) {
            const auto previous = file.parent_path() / kPreviousFileName;
            // Only one older file is kept, so the previous one is removed to make room. If a step
            // of the rotation fails the line is dropped, rather than letting the file grow on.
            if (std::filesystem::exists(previous, error) && !std::filesystem::remove(previous, error)) return false;
            if (error) return false;
            std::filesystem::rename(file, previous, error);
            if (error) return false;
        }
    }
    // O_CREAT starts a fresh file after a rotation, and O_NOFOLLOW makes the open fail if the
    // log's name is a symbolic link. The mode 0600 applies only when the file is created; an
    // existing file keeps its own.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = writeAll(fd, line);
    ::close(fd);
    return written;
}

void InputDebugLog::logLiftedStaleModifiers() { write("sender lifted modifiers an earlier run left down"); }

void InputDebugLog::logInjectionState(Context context, bool trusted) {
    writeLazily([&] {
        return fmt::format("sender input injection state trusted={} context={}", words(trusted),
                           kContextNames[static_cast<int>(context)]);
    });
}

// `flags` is printed as a decimal number, not in hex.
void InputDebugLog::logRemoteModifier(bool down, uint64_t flags) {
    writeLazily([&] { return fmt::format("sender remote modifier down={} flags={}", words(down), flags); });
}

void InputDebugLog::logApplyingEvent(std::string_view kind) {
    writeLazily([&] { return "sender applying incoming event kind=" + loggableKind(kind); });
}

// A delta the event does not carry prints as 0, so the line cannot tell it from a real zero.
void InputDebugLog::logReceived(int64_t count, const MonitorInputEvent& event) {
    writeLazily([&] {
        return fmt::format("sender received #{} kind={} dx={} dy={} sx={} sy={}", count, loggableKind(event.kind),
                           event.dx.value_or(0), event.dy.value_or(0), event.scrollX.value_or(0),
                           event.scrollY.value_or(0));
    });
}

// Both names pass through loggableKind, so a value with a digit, space or hyphen shows as "other".
void InputDebugLog::logControlModeUpdate(std::string_view mode, std::string_view swipeKey, bool trackpadSync,
                                         std::string_view receiverIP) {
    writeLazily([&] {
        return fmt::format("sender send control mode update {} desktopSwipeKey={} (trackpadSync={}) to {}",
                           loggableKind(mode), loggableKind(swipeKey), words(trackpadSync), receiverIP);
    });
}

void InputDebugLog::logModifierBridgeActive() { write("sender local-pointer modifier bridge active"); }

void InputDebugLog::logModifierBridgeUnavailable() {
    write("sender local-pointer modifier bridge unavailable; check Accessibility");
}

void InputDebugLog::logLocalClickWithRemoteModifiers(uint64_t flags) {
    writeLazily([&] { return fmt::format("sender local click with remote modifiers={}", flags); });
}

void InputDebugLog::logEventTapReenabled() { write("[input] event tap re-enabled after a timeout"); }

void InputDebugLog::logSystemEventsInjectError(std::string_view error) {
    writeLazily([&] { return "system-events inject error: " + std::string(error); });
}

}  // namespace tarnwick
