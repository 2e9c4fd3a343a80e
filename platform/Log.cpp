#include "platform/Log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"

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

// The app's one log: a file sink and a standard-error sink behind one lock.
struct LogSinks {
    std::mutex mutex;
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

}  // namespace

void Log::write(LogLevel level, std::string_view text) const {
    auto& s = sinks();
    Observer observer;
    {
        std::lock_guard lock(s.mutex);
        if (!s.opened) s.openLocked();
        spdlog::details::log_msg msg(spdlog::source_loc{}, category_, toSpd(level), text);
        if (s.file) {
            s.file->log(msg);
            if (level >= LogLevel::notice) s.file->flush();
        }
        if (s.standardErrorEnabled) s.standardError->log(msg);
        observer = s.observer;
    }
    if (observer) observer(category_, level, std::string(text));
}

std::string Log::logFilePath() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    if (!s.opened) s.openLocked();
    return s.path;
}

void Log::reopen() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.openLocked();
}

void Log::flush() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    if (s.file) s.file->flush();
    s.standardError->flush();
}

void Log::setStandardErrorEnabled(bool enabled) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.standardErrorEnabled = enabled;
}

void Log::setObserver(Observer observer) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.observer = std::move(observer);
}

}  // namespace tarnwick
