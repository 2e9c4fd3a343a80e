#pragma once
// Since when each session has been streaming, and since when it has been in
// trouble, so that durations survive the views being rebuilt. A date stays
// while the session stays in its state at every update and is forgotten at
// the first update that finds it out of it. One instance for the app; the
// tray item's refresh updates it. Main queue only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class DisplaySenderSession;

class StreamClock {
public:
    void update(const std::vector<std::shared_ptr<DisplaySenderSession>>& sessions, double now);

    std::optional<double> startedAt(const std::string& sessionID) const;
    std::optional<double> problemSince(const std::string& sessionID) const;

private:
    std::map<std::string, double> startedAt_;
    std::map<std::string, double> problemAt_;
};

}  // namespace tarnwick
