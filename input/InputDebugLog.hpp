#pragma once
// The input debug log: what the input relay does with the receiver's
// keyboard, pointer and scroll input, one line per fact ("<UTC time> <text>")
// in "input-debug.log" (owner-only), the previous 5 MiB kept as
// "input-debug.1.log". It is written only while the beta channel is on, or
// while a logs folder of its own is set (tests), and it records event kinds
// and counts only: never key codes or characters.
//
// Writers may be called from any thread: they test the switch, build the text
// on the calling thread only when on, and hand the line to the log's own
// serial queue, where all file work happens. A file failure drops that line.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class DispatchQueue;
struct MonitorInputEvent;

class InputDebugLog {
public:
    // What an injection line says it injects.
    enum class Context { mouseMove, mouseButton, scroll, key, spaceSwitch, missionControl, appExpose };

    // `defaultFolder`: the logs folder ("Logs" in the data folder). Under a
    // test host the log writes only into a folder set with setCustomFolder.
    InputDebugLog(std::filesystem::path defaultFolder, bool testHost,
                  std::function<double()> wallClock = nullptr);
    ~InputDebugLog();
    InputDebugLog(const InputDebugLog&) = delete;
    InputDebugLog& operator=(const InputDebugLog&) = delete;

    void setWritesForBetaTester(bool on);
    void setCustomFolder(std::optional<std::filesystem::path> folder);
    bool isEnabled() const;
    // The shared counter of high-rate lines: true for its 1st to 20th and every 100th call.
    bool takeSample();
    // Waits until every line handed over so far is written (tests, shutdown).
    void flush();

    void write(std::string text);
    void writeLazily(const std::function<std::string()>& make);

    void logLiftedStaleModifiers();
    void logInjectionState(Context context, bool trusted);
    void logRemoteModifier(bool down, uint64_t flags);
    void logApplyingEvent(std::string_view kind);
    void logReceived(int64_t count, const MonitorInputEvent& event);
    void logControlModeUpdate(std::string_view mode, std::string_view swipeKey, bool trackpadSync,
                              std::string_view receiverIP);
    void logModifierBridgeActive();
    void logModifierBridgeUnavailable();
    void logLocalClickWithRemoteModifiers(uint64_t flags);
    void logEventTapReenabled();
    void logSystemEventsInjectError(std::string_view error);

    static constexpr const char* kFileName = "input-debug.log";
    static constexpr const char* kPreviousFileName = "input-debug.1.log";
    static constexpr uintmax_t kRotateBytes = 5242880;

    // Appends one line to the file, rotating first at kRotateBytes; false when dropped.
    static bool appendToFile(const std::string& line, const std::filesystem::path& file);
    // "2026-03-01T08:05:09Z".
    static std::string timestampText(double secondsSince1970);

private:
    // The folder to write into, none while off.
    std::optional<std::filesystem::path> activeFolder() const;

    const std::filesystem::path defaultFolder_;
    const bool testHost_;
    std::function<double()> wallClock_;
    std::shared_ptr<DispatchQueue> queue_;
    mutable std::mutex lock_;
    uint64_t eventCounter_ = 0;                                  // guarded by lock_
    std::optional<std::filesystem::path> customFolder_;          // guarded by lock_
    bool writesForBetaTester_ = false;                           // guarded by lock_
};

// The kind of an event as a log may show it: letters only, at most 32, else "other".
std::string loggableKind(std::string_view kind);

}  // namespace tarnwick
