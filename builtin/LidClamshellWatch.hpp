#pragma once
// The app's side of the lid tool: while any owner holds the lid awake it keeps
// `tarnwick-lidwatch` running as its child (started again when it ends, at
// most 10 times per hold) and touches the heartbeat file "lid-hold" every
// 2 s; when the last owner lets go it ends the tool, removes the heartbeat and
// runs the tool once with "--allow-sleep". A tool that ends saying it cannot
// run here (it reaches no system bus) is not started again: one line says so,
// and later holds of this run start nothing. Main queue only; owners are told
// apart by their ids.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tarnwick {

// A started tool.
struct LidWatchProcess {
    std::function<bool()> isRunning = [] { return false; };
    std::function<void()> terminate = [] {};
    // The tool's exit status once it ended by itself; nothing while it runs
    // or when a signal ended it.
    std::function<std::optional<int>()> exitStatus = [] { return std::optional<int>(); };
};

// The holding side the lid session overrides use.
class LidAwakeHolding {
public:
    virtual ~LidAwakeHolding() = default;
    virtual void hold(const std::string& owner) = 0;
    virtual void release(const std::string& owner) = 0;
};

class LidClamshellWatch : public LidAwakeHolding, public std::enable_shared_from_this<LidClamshellWatch> {
public:
    struct Hooks {
        std::function<bool()> available = [] { return false; };
        std::function<bool()> enabled = [] { return true; };
        std::function<std::shared_ptr<LidWatchProcess>()> launch = [] { return std::shared_ptr<LidWatchProcess>(); };
        std::function<void()> beat = [] {};
        std::function<void()> clearBeat = [] {};
        std::function<void()> allowSleep = [] {};
        // Runs the action every interval until the returned token goes.
        std::function<std::shared_ptr<void>(double seconds, std::function<void()> action)> every;
        std::function<void(const std::string&)> log = [](const std::string&) {};
    };

    static std::shared_ptr<LidClamshellWatch> make(Hooks hooks);
    explicit LidClamshellWatch(Hooks hooks) : hooks_(std::move(hooks)) {}

    void hold(const std::string& owner) override;
    void release(const std::string& owner) override;
    // Once at start: the release run, whatever an earlier run left behind.
    void prepareAtLaunch();
    // The app ends: every owner lets go.
    void releaseAll();
    void tick();

    static constexpr int kRestartLimit = 10;
    static constexpr double kTickSeconds = 2.0;
    // The tool's status in watch mode when it cannot hold the lid here.
    static constexpr int kCannotRunStatus = 1;

private:
    void stopTool();
    // The tool ended saying it cannot run: told once, never started again.
    bool endedUnableToRun();

    Hooks hooks_;
    std::set<std::string> owners_;
    std::shared_ptr<void> timer_;
    std::shared_ptr<LidWatchProcess> process_;
    bool running_ = false;
    int restarts_ = 0;
    bool cannotRun_ = false;
};

}  // namespace tarnwick
