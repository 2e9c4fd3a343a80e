#include "platform/Log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/LogLine.hpp"

namespace tarnwick {

namespace {

// The log file is the person's own: readable by them alone (created 0600, an
// older 0644 file narrowed) and not inherited by programs the app starts.
spdlog::file_event_handlers privateFileHandlers() {
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& name) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) ::close(fd);
    };
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
        const int fd = ::fileno(file);
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    };
    return handlers;
}

// A line handed over by a writer that does not wait for the lock.
struct HandedLine {
    std::string category;
    LogLevel level;
    std::string text;
};

// The app's one log: a file sink and a standard-error sink behind one lock.
// Every holder of the lock writes the lines handed over meanwhile as it lets
// go (SinkLock), so a line handed over while the lock was held never stays.
struct LogSinks {
    std::mutex mutex;
    std::mutex handedMutex;          // held only to add or take lines
    std::vector<HandedLine> handed;  // guarded by handedMutex
    std::atomic<bool> hasHanded{false};
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
    std::shared_ptr<spdlog::sinks::stderr_sink_mt> standardError = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    bool standardErrorEnabled = true;
    bool opened = false;
    std::string path;
    Log::Observer observer;

    void openLocked() {
        opened = true;
        file.reset();
        const auto folder = HomePaths::logs();
        path = (folder / "Tarnwick.sender.stderr.log").string();
        if (!HomePaths::ensureDirectory(folder)) return;
        try {
            file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false, privateFileHandlers());
            file->set_pattern("%Y-%m-%d %H:%M:%S.%e %P %n %v");
        } catch (const spdlog::spdlog_ex&) {
            file.reset();  // the log file is a convenience; standard error still has every line
        }
    }

    void writeLocked(const std::string& category, LogLevel level, std::string_view text);
    // Writes the handed lines; answers them for the observer.
    std::vector<HandedLine> writeHandedLocked();
    // Writes the handed lines unless another thread holds the lock (it will).
    void drainHanded();
};

LogSinks& sinks() {
    static LogSinks* s = [] {
        auto* s = new LogSinks();  // lives for the whole process: logging may happen during exit
        s->standardError->set_pattern("%Y-%m-%d %H:%M:%S.%e %n %v");
        return s;
    }();
    return *s;
}

spdlog::level::level_enum toSpd(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return spdlog::level::debug;
        case LogLevel::info: return spdlog::level::info;
        case LogLevel::notice: return spdlog::level::info;
        case LogLevel::error: return spdlog::level::err;
        case LogLevel::fault: return spdlog::level::critical;
    }
    return spdlog::level::info;
}

void LogSinks::writeLocked(const std::string& category, LogLevel level, std::string_view text) {
    if (!opened) openLocked();
    spdlog::details::log_msg msg(spdlog::source_loc{}, category, toSpd(level), text);
    if (file) {
        file->log(msg);
        if (level >= LogLevel::notice) file->flush();
    }
    if (standardErrorEnabled) standardError->log(msg);
}

std::vector<HandedLine> LogSinks::writeHandedLocked() {
    std::vector<HandedLine> lines;
    if (!hasHanded.load()) return lines;
    {
        std::lock_guard lock(handedMutex);
        lines.swap(handed);
        hasHanded.store(false);
    }
    for (const auto& line : lines) writeLocked(line.category, line.level, line.text);
    return lines;
}

void LogSinks::drainHanded() {
    while (hasHanded.load()) {
        std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;  // the holder writes them as it lets go
        const auto lines = writeHandedLocked();
        const Log::Observer seen = observer;
        lock.unlock();
        if (seen)
            for (const auto& line : lines) seen(line.category, line.level, line.text);
    }
}

// The lock, and the handed lines written after letting go of it.
class SinkLock {
public:
    explicit SinkLock(LogSinks& s) : s_(s), lock_(s.mutex) {}
    ~SinkLock() {
        lock_.unlock();
        s_.drainHanded();
    }

private:
    LogSinks& s_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace

// Every message is one line, whatever it holds (a receiver's name, a URL, a
// library's text): its line breaks and control characters are escaped here,
// for every category, before it reaches a sink or the observer.
void Log::write(LogLevel level, std::string_view message) const {
    const std::string text = oneLogLine(message);
    auto& s = sinks();
    if (delivery_ == Delivery::neverWaits) {
        {
            std::lock_guard lock(s.handedMutex);
            s.handed.push_back(HandedLine{category_, level, text});
            s.hasHanded.store(true);
        }
        return s.drainHanded();
    }
    Observer observer;
    std::vector<HandedLine> handed;
    {
        SinkLock lock(s);
        handed = s.writeHandedLocked();  // lines handed over earlier stay before this one
        s.writeLocked(category_, level, text);
        observer = s.observer;
    }
    if (!observer) return;
    for (const auto& line : handed) observer(line.category, line.level, line.text);
    observer(category_, level, text);
}

std::string Log::logFilePath() {
    auto& s = sinks();
    SinkLock lock(s);
    if (!s.opened) s.openLocked();
    return s.path;
}

void Log::reopen() {
    auto& s = sinks();
    SinkLock lock(s);
    s.openLocked();
}

void Log::flush() {
    auto& s = sinks();
    Observer observer;
    std::vector<HandedLine> handed;
    {
        SinkLock lock(s);
        handed = s.writeHandedLocked();
        if (s.file) s.file->flush();
        s.standardError->flush();
        observer = s.observer;
    }
    if (observer)
        for (const auto& line : handed) observer(line.category, line.level, line.text);
}

void Log::setStandardErrorEnabled(bool enabled) {
    auto& s = sinks();
    SinkLock lock(s);
    s.standardErrorEnabled = enabled;
}

void Log::setObserver(Observer observer) {
    auto& s = sinks();
    SinkLock lock(s);
    s.observer = std::move(observer);
}

}  // namespace tarnwick
