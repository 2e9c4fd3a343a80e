#pragma once
// Watches for a browser window of a streaming service on a display that a
// session streams to the iMac, and says which session, window and service it
// is (onChange), so that the notices can offer watch on the iMac once per
// window. It polls every 5 seconds only while the browser is in front and a
// session streams; otherwise it waits for the desktop's activation changes.
// Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/watch/ProtectedVideoNotice.hpp"

namespace tarnwick {

class ProtectedVideoNoticeObserver : public std::enable_shared_from_this<ProtectedVideoNoticeObserver> {
public:
    static constexpr double kPollSeconds = 5.0;
    // Something the desktop told: another application came to the front
    // (its name, none when unknown), or the screens or desktops changed.
    struct WorkspaceEvent {
        enum class Kind { activated, terminated, spaceChanged, displaysChanged };
        Kind kind = Kind::activated;
        std::optional<std::string> app;
    };
    // A repeating timer; dropping it cancels it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };
    struct Ports {
        std::function<bool()> isEnabled = [] { return true; };
        std::optional<std::string> ownApp;
        std::function<std::optional<std::string>()> frontmostApp = [] { return std::optional<std::string>(); };
        // The front window of that application while it is still in front.
        std::function<std::optional<ProtectedVideoNotice::Window>(const std::string& app)> frontWindow =
            [](const std::string&) { return std::optional<ProtectedVideoNotice::Window>(); };
        std::function<std::vector<ProtectedVideoNotice::Stream>()> streams = [] {
            return std::vector<ProtectedVideoNotice::Stream>();
        };
        // A watch-on-iMac episode is in its watching phase.
        std::function<bool()> isWatching = [] { return false; };
        std::function<std::unique_ptr<Timer>(double seconds, std::function<void()> action)> makeTimer;
        // Starts observing; the answer stops it.
        std::function<std::function<void()>(std::function<void(const WorkspaceEvent&)>)> observeWorkspace;
    };

    static std::shared_ptr<ProtectedVideoNoticeObserver> make(Ports ports);

    std::function<void(const std::optional<ProtectedVideoNotice::Context>&)> onChange;

    void start();
    void stop();
    void streamsChanged();
    void apply(const ProtectedVideoNotice::Event& event);
    void workspaceChanged(const WorkspaceEvent& event);

    const ProtectedVideoNotice::State& state() const { return state_; }
    bool polling() const { return timer_ != nullptr; }
    int titleReads() const { return titleReads_; }

private:
    explicit ProtectedVideoNoticeObserver(Ports ports);
    void evaluate(const std::optional<std::string>& app);
    void tick();
    void dropTimer() { timer_.reset(); }

    Ports ports_;
    ProtectedVideoNotice::State state_;
    std::unique_ptr<Timer> timer_;
    std::function<void()> stopObserving_;
    std::set<uint64_t> knownStreams_;
    int titleReads_ = 0;
};

}  // namespace tarnwick
