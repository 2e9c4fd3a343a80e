/*
 * Sends lines through FFmpeg's own av_log and collects what arrives in the app log under the
 * ffmpeg category. Routing and observer have to be in place before the first line is sent.
 */
#include "pipeline/linux/LibavLog.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/Log.hpp"
#include "platform/ProbeScope.hpp"

extern "C" {
#include <libavutil/log.h>
}

namespace tarnwick {
namespace {

using Line = std::pair<LogLevel, std::string>;

TEST(LibavLog, FFmpegLinesJoinTheLogAndAProbesFailuresStayDebugLines) {
    routeLibavLogToAppLog();
    std::mutex mutex;
    std::vector<Line> lines;
    Log::setObserver([&](const std::string& category, LogLevel level, const std::string& text) {
        // The observer may be called from whichever thread logs, so the shared list is locked.
        std::lock_guard lock(mutex);
        if (category == "ffmpeg") lines.emplace_back(level, text);
    });
    av_log(nullptr, AV_LOG_ERROR, "Cannot load %s\n", "libcuda.so.1");
    {
        // Errors are lowered to debug while this object lives; the closing brace restores normal
        // levels.
        ProbeScope probe;
        av_log(nullptr, AV_LOG_ERROR, "Failed to open VDPAU backend\n");
    }
    // Without a newline the text is held until the next part completes the line, giving one entry.
    av_log(nullptr, AV_LOG_WARNING, "a warning, ");
    av_log(nullptr, AV_LOG_WARNING, "in two parts\n");
    av_log(nullptr, AV_LOG_DEBUG, "below FFmpeg's own level\n");
    // The observer refers to locals of this test and must be gone before they are.
    Log::setObserver({});
    EXPECT_EQ(lines, (std::vector<Line>{{LogLevel::error, "[ffmpeg] Cannot load libcuda.so.1"},
                                        {LogLevel::debug, "[ffmpeg] Failed to open VDPAU backend"},
                                        {LogLevel::notice, "[ffmpeg] a warning, in two parts"}}));
}

}  // namespace
}  // namespace tarnwick
