#pragma once
// Keeps other apps' windows on the virtual display of one receiver: while the
// session streams it snapshots the windows on that display every minute into a
// file per receiver display; when the display goes it records where the
// desktop put them; when it comes back it moves every window that is still
// where the desktop put it back to its place, for ten seconds. A key press,
// click or drag between the display leaving and the recording, a held mouse
// button or a closed lid keep it from moving anything. Main queue only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "builtin/TarnWindowLayout.hpp"
#include "session/SessionWindowLayout.hpp"

namespace tarnwick {

class DispatchQueue;
class DispatchTimer;
class UserDefaults;
class WindowLayoutAccess;

class WindowLayoutKeeper : public SessionWindowLayout, public std::enable_shared_from_this<WindowLayoutKeeper> {
public:
    struct Parts {
        std::function<bool()> enabled;
        std::shared_ptr<WindowLayoutAccess> access;
        std::function<std::optional<std::string>()> load;
        std::function<void(const std::string& bytes)> save;
        std::shared_ptr<DispatchQueue> mainQueue;
        std::function<void(const std::string&)> log;
    };
    static std::shared_ptr<WindowLayoutKeeper> make(Parts parts);

    // "<data folder>/Window layouts", and the file of a key in it.
    static std::filesystem::path layoutFolder();
    static std::filesystem::path layoutFile(const std::filesystem::path& folder, const std::string& key);
    // Folder 0700, file 0600, written whole; false (after its log line) on failure.
    static bool writeLayoutFile(const std::filesystem::path& file, const std::string& bytes,
                                const std::function<void(const std::string&)>& log);
    static std::optional<std::string> readLayoutFile(const std::filesystem::path& file);
    // The setting, absent meaning off.
    static bool restoreWindowsEnabled(const UserDefaults& defaults);

    explicit WindowLayoutKeeper(Parts parts);
    ~WindowLayoutKeeper() override;

    void streamingChanged(bool streaming) override;
    void lidChanged(bool closed) override;
    void displayLeaving() override;
    void recordDisplacement();
    void awaitDisplayReturn(bool retry) override;
    void stopAll() override;
    void reloadSnapshot() override;
    void displayAppeared(uint32_t display) override;
    void takeSnapshot() override;
    void displaysChanged() override;
    void arrangementApplied() override;
    void returnTick();

    const std::optional<TarnWindowLayout::Snapshot>& snapshot() const { return snapshot_; }
    bool streaming() const { return streaming_; }
    bool returning() const { return returningUntil_.has_value(); }
    bool awaitingDisplayReturn() const { return awaitingDisplayReturn_; }
    bool minuteTimerRunning() const;

private:
    // The common guard: false when the operation must not go on.
    bool guard(bool stopWhenDisabled = true);
    void save();
    void log(const std::string& line) const;
    std::shared_ptr<DispatchTimer> timer();

    Parts parts_;
    std::optional<TarnWindowLayout::Snapshot> snapshot_;
    uint32_t displayID_ = 0;
    std::optional<double> returningUntil_;
    std::optional<uint64_t> displacementInteraction_;
    std::shared_ptr<DispatchTimer> minuteTimer_;
    std::shared_ptr<DispatchTimer> returnTimer_;
    std::shared_ptr<DispatchTimer> displacementWork_;
    bool streaming_ = false;
    int64_t putBack_ = 0;
    bool arrangementReady_ = false;
    bool awaitingDisplayReturn_ = false;
    bool lidClosed_ = false;
};

}  // namespace tarnwick
