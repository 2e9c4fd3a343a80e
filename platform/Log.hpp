#pragma once
// Logging. Every line goes to standard error (the unified log) and to the app's
// log file "Library/Logs/Tarnwick.sender.stderr.log" under the home folder.
// Each area logs under its category ("connection", "pipeline", "audio", …); the
// text carries the area's prefix as the line has always been written
// ("connect: …", "[pair] …"). Each message is written as one line: line
// breaks, control characters and broken UTF-8 in it are escaped (LogLine.hpp).
//
//   Log log("connection");
//   log.info("connect: dialing {} via {}", host, interface);

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class LogLevel { debug, info, notice, error, fault };

class Log {
public:
    // How a line meets the log's one lock. A logger that never waits (the
    // input relay's path) hands its line over when another thread holds the
    // lock (writing, flushing): that thread writes it as it lets go.
    enum class Delivery { waits, neverWaits };

    explicit Log(std::string category, Delivery delivery = Delivery::waits)
        : category_(std::move(category)), delivery_(delivery) {}

    const std::string& category() const { return category_; }

    void write(LogLevel level, std::string_view text) const;

    template <class... A>
    void debug(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::debug, fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    void info(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::info, fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    void notice(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::notice, fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    void error(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::error, fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    void fault(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::fault, fmt::format(f, std::forward<A>(a)...)); }

    // Where lines go. The file is opened on first use under the home folder of that
    // moment; reopen() follows a changed $HOME (tests).
    static std::string logFilePath();
    static void reopen();
    // Writes the lines handed over by writers that do not wait and flushes
    // standard error. Every other line is in the file as soon as it is
    // logged, without a disk flush.
    static void flush();
    // Also sends lines to standard error (default on; quiet in tests unless TK_LOG_STDERR=1).
    static void setStandardErrorEnabled(bool enabled);
    // A hook that sees each line (category, level, text as written); tests use it to assert on
    // logging without reading files. Pass an empty function to remove it.
    using Observer = std::function<void(const std::string&, LogLevel, const std::string&)>;
    static void setObserver(Observer observer);

private:
    std::string category_;
    Delivery delivery_;
};

}  // namespace tarnwick
