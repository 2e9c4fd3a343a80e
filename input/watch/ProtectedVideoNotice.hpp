#pragma once
// Protected video in a browser window on a display that a session streams to
// the iMac: which session, window and service it is, and which of these were
// already reported (each once, until its session stops streaming). Pure
// values and functions; the observer (ProtectedVideoNoticeObserver) drives them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "input/watch/WatchInputPolicy.hpp"
#include "input/watch/WatchWire.hpp"

namespace tarnwick::ProtectedVideoNotice {

// The browser whose windows are matched, as its windows' WM_CLASS names it.
inline constexpr const char* kChrome = "google-chrome";
bool isBrowser(const std::optional<std::string>& app);

struct Context {
    uint64_t session = 0;
    uint32_t window = 0;
    WatchServiceID service = WatchServiceID::choose;
    bool operator==(const Context&) const = default;
    bool operator<(const Context& o) const {
        return std::tie(session, window, service) < std::tie(o.session, o.window, o.service);
    }
};

struct State {
    std::optional<Context> showing;
    std::set<Context> dismissed;
    bool operator==(const State&) const = default;
};

struct Stream {
    uint64_t session = 0;
    WatchRect bounds;  // the captured display, desktop pixels
};

struct Window {
    uint32_t id = 0;
    std::optional<std::string> title;
    WatchRect bounds;
};

namespace Events {
struct Observed {
    std::optional<Context> context;
};
struct SessionEnded {
    uint64_t session;
};
struct Posted {};
struct Cleared {};
struct Stopped {};
}  // namespace Events
using Event = std::variant<Events::Observed, Events::SessionEnded, Events::Posted, Events::Cleared, Events::Stopped>;

State reduce(State state, const Event& event);
// The service a browser window's title names; `choose` when none or several.
WatchServiceID serviceOf(const std::optional<std::string>& app, const std::optional<std::string>& title);
// The window's context when its title names one service and it overlaps exactly one stream.
std::optional<Context> match(const std::optional<std::string>& app, const std::optional<Window>& window,
                             const std::vector<Stream>& streams);
// "[notice] protected video: <service> in front on the iMac's display" and the delivery's outcome.
std::string logLine(WatchServiceID service, const std::string& outcome);

}  // namespace tarnwick::ProtectedVideoNotice
