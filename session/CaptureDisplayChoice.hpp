#pragma once
// Which display the session captures, in the form the capture backend lists
// it. The desktop mirror captures the virtual display when it is listed, else
// the main display, and retries for a while after a wake; the extended
// desktop waits for the virtual display itself and nothing else, so the
// session never streams this machine's own screen by mistake. The waits run
// on the caller's queue and pause through the services, which tests script.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/CaptureBackend.hpp"

namespace tarnwick {

class DispatchQueue;

// The extended wait gave up: `details` begins "no virtual SCDisplay available".
class CaptureDisplayMissing : public std::runtime_error {
public:
    explicit CaptureDisplayMissing(std::string details);
    const std::string& details() const { return details_; }

private:
    std::string details_;
};

struct CaptureDisplayChoiceServices {
    // Throws when the backend cannot list (the error reaches the caller unchanged).
    std::function<std::vector<std::shared_ptr<CaptureDisplay>>()> shareableDisplays;
    std::function<DisplayID()> virtualDisplayID;  // 0 while there is none; read afresh
    std::function<DisplayID()> mainDisplayID;
    std::function<bool(DisplayID)> isOnline;
    std::function<std::vector<DisplayID>()> onlineDisplayIDs;
    // Returns once the unmirroring ran: the query after it sees its outcome.
    std::function<void()> unmirrorIfNeeded;
    // Pauses the calling task; throws when the task is cancelled.
    std::function<void(double seconds)> pause;
    std::function<void(const std::string&)> log;  // the session's "capture:" lines
};

// For a wait that runs off `queue`: runs `step` there and returns true once it
// ran (at once when called on `queue` itself). While it waits, `stillWanted`
// is asked every few milliseconds; once it answers false the wait gives up and
// returns false. A queue that drops the step unrun also ends the wait (false).
bool runOnQueueAndWait(DispatchQueue& queue, std::function<void()> step, const std::function<bool()>& stillWanted);

struct CaptureDisplayWaits {
    int mirrorTries = 30;
    double mirrorPause = 0.1;
    int virtualTries = 80;
    double virtualPause = 0.25;
};

// Desktop mirror: the virtual display when listed, else the main display.
std::shared_ptr<CaptureDisplay> chooseCaptureDisplay(const std::vector<std::shared_ptr<CaptureDisplay>>& displays,
                                                     const CaptureDisplayChoiceServices& services);
// Desktop mirror with retries; null when nothing was listed in time.
std::shared_ptr<CaptureDisplay> waitForCaptureDisplay(const CaptureDisplayChoiceServices& services,
                                                      const CaptureDisplayWaits& waits = {});
// Extended desktop: the display with the virtual display's ID, waited for;
// throws CaptureDisplayMissing when it does not appear or there is no virtual
// display. The baseline (displays that existed before ours) only feeds the
// details text.
std::shared_ptr<CaptureDisplay> virtualCaptureDisplay(const CaptureDisplayChoiceServices& services,
                                                      const std::set<DisplayID>& baseline,
                                                      const CaptureDisplayWaits& waits = {});
// The display the direct fallback captures: the virtual display, else the
// main display, whichever is online first.
std::optional<DisplayID> directCaptureDisplayID(const CaptureDisplayChoiceServices& services);

// The details text of CaptureDisplayMissing; each list sorted as text.
std::string captureDisplayMissingDetails(DisplayID target, const std::set<DisplayID>& baseline,
                                         const std::vector<DisplayID>& available,
                                         const std::vector<DisplayID>& online);

// Tile band inputs of the automatic configuration.
std::optional<std::string> tileBandsFromEnvironment();
std::optional<int> tileBandCount(double value);

}  // namespace tarnwick
