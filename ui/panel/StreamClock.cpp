/*
 * Keeps two maps from session id to a time, one for streaming and one for problems, and rebuilds
 * both at each update from the sessions that are in the state now. A session that left its state
 * or the list is dropped simply by not being copied over.
 */
#include "ui/panel/StreamClock.hpp"

#include "session/DisplaySenderSession.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {
namespace {

std::optional<double> lookUp(const std::map<std::string, double>& map, const std::string& id) {
    const auto it = map.find(id);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

// The sessions that pass `in`, each with its old date, else `now`.
template <class In>
std::map<std::string, double> carried(const std::vector<std::shared_ptr<DisplaySenderSession>>& sessions,
                                      const std::map<std::string, double>& old, double now, In in) {
    std::map<std::string, double> next;
    for (const auto& session : sessions) {
        if (!session || !in(*session)) continue;
        const auto& id = session->wiring.id;
        // Seen first at 100 and still in the state at 160, a session keeps 100; if an update at
        // 200 finds it out and one at 250 finds it back, it starts again at 250.
        next.emplace(id, lookUp(old, id).value_or(now));
    }
    return next;
}

}  // namespace

// The start is when the stream was first seen, which can precede its first picture, while
// panelPhase still says connecting.
void StreamClock::update(const std::vector<std::shared_ptr<DisplaySenderSession>>& sessions, double now) {
    // A capture restart keeps the stream's start: the link goes on.
    startedAt_ = carried(sessions, startedAt_, now, [](const DisplaySenderSession& s) { return isStreamingOrRestarting(s); });
    problemAt_ = carried(sessions, problemAt_, now,
                         [](const DisplaySenderSession& s) { return panelPhase(s) == PanelPhase::problem; });
}

std::optional<double> StreamClock::startedAt(const std::string& sessionID) const { return lookUp(startedAt_, sessionID); }
std::optional<double> StreamClock::problemSince(const std::string& sessionID) const { return lookUp(problemAt_, sessionID); }

}  // namespace tarnwick
