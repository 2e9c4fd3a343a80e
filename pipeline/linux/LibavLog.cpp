#include "pipeline/linux/LibavLog.hpp"

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/Log.hpp"
#include "platform/ProbeScope.hpp"

extern "C" {
#include <libavutil/log.h>
}

namespace tarnwick {

namespace {

const Log kLog("ffmpeg");

// FFmpeg builds a line from several calls; each thread keeps its own part line.
thread_local std::string partLine;
thread_local int printPrefix = 1;

LogLevel appLevel(int level) {
    if (ProbeScope::active()) return LogLevel::debug;
    if (level <= AV_LOG_ERROR) return LogLevel::error;
    if (level <= AV_LOG_WARNING) return LogLevel::notice;
    return LogLevel::debug;
}

void appLogCallback(void* context, int level, const char* format, va_list arguments) {
    if (level > av_log_get_level()) return;
    char text[1024];
    av_log_format_line2(context, level, format, arguments, text, sizeof text, &printPrefix);
    partLine += text;
    constexpr size_t kLongestPart = 4096;  // a line that never ends is written in parts
    if (partLine.empty() || (partLine.back() != '\n' && partLine.size() < kLongestPart)) return;
    if (partLine.back() == '\n') partLine.pop_back();
    kLog.write(appLevel(level), "[ffmpeg] " + partLine);
    partLine.clear();
}

}  // namespace

void routeLibavLogToAppLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(appLogCallback); });
}

}  // namespace tarnwick
