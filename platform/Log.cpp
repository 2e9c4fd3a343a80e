#include "platform/Log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/LogLine.hpp"

namespace tarnwick {

namespace {

// The log file: each line reaches the kernel with one write() as it is
// logged, so a person reading the file while the app runs sees it at once and
// a crash or a kill loses none. No line waits for the disk (no fsync). The
// file is the person's own: readable by them alone (created 0600, an older
// 0644 file narrowed) and not inherited by programs the app starts. The log's
// one lock is held around every use.
class LogFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    // Nothing when the file cannot be opened.
    static std::shared_ptr<LogFileSink> open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) return nullptr;
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        return std::shared_ptr<LogFileSink>(new LogFileSink(fd));
    }
    ~LogFileSink() override { ::close(fd_); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const char* at = line.data();
        size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a full disk drops the line; standard error still has it
            at += n;
            left -= size_t(n);
        }
    }
    void flush_() override {}

private:
    explicit LogFileSink(int fd) : fd_(fd) {}
    const int fd_;
};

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
    std::shared_ptr<LogFileSink> file;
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
        file = LogFileSink::open(path);  // the log file is a convenience; standard error still has every line
        if (file) file->set_pattern("%Y-%m-%d %H:%M:%S.%e %P %n %v");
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
    if (file) file->log(msg);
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
