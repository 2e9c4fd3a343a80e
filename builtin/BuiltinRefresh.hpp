#pragma once
// The built-in panel's refresh rate while the app streams: with the setting
// on and a session streaming, a panel above 60.5 Hz is switched to a 60 Hz
// mode of the same size (three attempts one second apart at most); when
// streaming ends, the setting goes off, the panel changes or the app quits,
// the mode from before is put back and read back. The display server keeps
// the switch after the app, so the setting it replaced is recorded in the
// panel-setting marker first. Nothing happens while the lid is closed.
// It also heals: the panel's mode is recorded before each virtual display is
// made, and a panel that fell from above 60.5 Hz to a lower rate of the same
// size without the switch doing it is set back, at most once a second, until
// it reads back as recorded. Main queue only.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>

#include "builtin/BuiltinPanel.hpp"
#include "builtin/PanelSettingMarker.hpp"

namespace tarnwick {

class DispatchQueue;

// The first mode of the list with the current size within 0.5 Hz of 60.
std::optional<PanelMode> chooseSixtyHertz(const PanelMode& current, const std::vector<PanelMode>& modes);

class BuiltinRefresh : public std::enable_shared_from_this<BuiltinRefresh> {
public:
    enum class Trigger { event, displayChange, retryTimer };

    struct Parts {
        std::shared_ptr<BuiltinPanel> panel;
        PanelSettingMarker marker = PanelSettingMarker::standard();
        std::shared_ptr<DispatchQueue> mainQueue;
        std::function<bool()> lidClosed = [] { return false; };
        std::function<void(const std::string&)> log;
    };
    static std::shared_ptr<BuiltinRefresh> make(Parts parts);
    explicit BuiltinRefresh(Parts parts);

    // From the service: whether any session streams and whether the setting is on.
    void update(bool streaming, bool enabled);
    void reconcile(Trigger trigger);
    // A settled display change.
    void displayReconfigured();
    void lidChanged(bool closed);
    void applicationWillTerminate();
    // A virtual display of a session (its key) is made, has been made, goes.
    void displayWillBeCreated(const std::string& key);
    void displayCreationFinished(const std::string& key);
    void displayWillBeRemoved(const std::string& key);

    bool healing() const { return pendingHealing_.has_value(); }

    bool switched() const { return saved_.has_value(); }
    int attempts() const { return attempts_; }

private:
    struct Saved {
        uint32_t displayID = 0;
        PanelSetting before;
    };
    struct SessionStart {
        uint64_t token = 0;
        PanelSetting before;
        uint64_t switchGeneration = 0;
    };
    struct Healing {
        PanelSetting original;
        double fromRefresh = 0;
        double nextAttemptAt = 0;
    };
    void detectRefreshDrop();
    void heal();
    double now() const;
    std::optional<Saved> switchTo60(const std::string& output, const PanelSetting& current);
    void restoreRefresh(const std::string& reason);
    void scheduleRetry();
    void cancelRetry();
    void resetRetry();
    int modeNumber(const std::string& output, const PanelMode& mode);
    void log(const std::string& line) const;

    Parts parts_;
    std::optional<Saved> saved_;
    int attempts_ = 0;
    bool pending_ = false;
    uint64_t retryGeneration_ = 0;
    bool restorePending_ = false;
    bool streaming_ = false;
    bool enabled_ = false;
    bool terminating_ = false;
    uint64_t switchGeneration_ = 0;
    uint64_t nextToken_ = 0;
    std::map<std::string, SessionStart> sessionStarts_;
    std::set<std::string> creatingSessions_;
    std::optional<Healing> pendingHealing_;
};

}  // namespace tarnwick
