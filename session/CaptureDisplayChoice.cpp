/*
 * Finds the display to capture by asking the services passed in, and keeps no state of its own
 * between calls. The two waits share one pattern: list the displays, look one up by ID, pause and
 * list again. They end differently: the mirror's wait returns null, while the extended desktop's
 * throws with the lists it last saw. The direct choice asks only whether an ID is online and does
 * not use the backend's list.
 */
#include "session/CaptureDisplayChoice.hpp"

#include "platform/DispatchQueue.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>

#include <fmt/format.h>

namespace tarnwick {
namespace {

// Null entries in the list are skipped; null comes back when no display has the ID.
std::shared_ptr<CaptureDisplay> firstWithID(const std::vector<std::shared_ptr<CaptureDisplay>>& displays,
                                            DisplayID id) {
    for (const auto& display : displays) {
        if (display && display->displayID() == id) return display;
    }
    return nullptr;
}

template <class Range>
std::string sortedAsText(const Range& ids) {
    std::vector<std::string> texts;
    for (DisplayID id : ids) texts.push_back(std::to_string(id));
    // The order is that of text, not of numbers: 9 and 10 come out as "10, 9".
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

std::vector<DisplayID> idsOf(const std::vector<std::shared_ptr<CaptureDisplay>>& displays) {
    std::vector<DisplayID> ids;
    for (const auto& display : displays) {
        if (display) ids.push_back(display->displayID());
    }
    return ids;
}

}  // namespace

// The base class is initialised before the member, so it copies the text before the move empties
// it.
CaptureDisplayMissing::CaptureDisplayMissing(std::string details)
    : std::runtime_error(details), details_(std::move(details)) {}

std::string captureDisplayMissingDetails(DisplayID target, const std::set<DisplayID>& baseline,
                                         const std::vector<DisplayID>& available,
                                         const std::vector<DisplayID>& online) {
    return fmt::format("no virtual SCDisplay available (target={}, baseline=[{}], available=[{}], online=[{}])",
                       target, sortedAsText(baseline), sortedAsText(available), sortedAsText(online));
}

std::shared_ptr<CaptureDisplay> chooseCaptureDisplay(const std::vector<std::shared_ptr<CaptureDisplay>>& displays,
                                                     const CaptureDisplayChoiceServices& services) {
    // A virtual display that exists but is not listed yet does not end the search; the main
    // display is taken instead.
    const DisplayID virtualID = services.virtualDisplayID();
    if (virtualID != 0) {
        if (auto display = firstWithID(displays, virtualID)) {
            services.log(fmt::format("capture: using receiver-native mirrored display id={}", virtualID));
            return display;
        }
    }
    const DisplayID mainID = services.mainDisplayID();
    if (auto display = firstWithID(displays, mainID)) {
        services.log(fmt::format("capture: using main display id={}", mainID));
        return display;
    }
    return nullptr;
}

std::shared_ptr<CaptureDisplay> waitForCaptureDisplay(const CaptureDisplayChoiceServices& services,
                                                      const CaptureDisplayWaits& waits) {
    // The test of the count comes last, so at least one attempt is made and each miss pauses, the
    // final one too. With the defaults, 30 tries of 0.1 s give up after about 3 s of pauses.
    for (int attempt = 1;; ++attempt) {
        if (auto display = chooseCaptureDisplay(services.shareableDisplays(), services)) return display;
        // Logged at the first miss only, so a long wait does not fill the log.
        if (attempt == 1) services.log("capture: graphical session is waking; waiting for a shareable display");
        services.pause(waits.mirrorPause);
        if (attempt >= waits.mirrorTries) return nullptr;
    }
}

std::shared_ptr<CaptureDisplay> virtualCaptureDisplay(const CaptureDisplayChoiceServices& services,
                                                      const std::set<DisplayID>& baseline,
                                                      const CaptureDisplayWaits& waits) {
    // Only the virtual display itself is accepted: without one there is
    // nothing to wait for, and a display merely new since the baseline may be
    // this machine's own screen.
    const DisplayID target = services.virtualDisplayID();
    // Holds the IDs of the latest listing for the error's text.
    std::vector<DisplayID> lastListed;
    if (target != 0) {
        for (int tries = 0; tries < waits.virtualTries;) {
            // Comes before each listing, so that the list reflects the unmirroring just done.
            services.unmirrorIfNeeded();
            const auto displays = services.shareableDisplays();
            if (auto display = firstWithID(displays, target)) return display;
            lastListed = idsOf(displays);
            // 80 tries of 0.25 s make about 20 s of pauses by default. An exception from the pause
            // leaves the loop at once and reaches the caller.
            services.pause(waits.virtualPause);
            ++tries;
        }
    } else {
        lastListed = idsOf(services.shareableDisplays());
    }
    throw CaptureDisplayMissing(
        captureDisplayMissingDetails(target, baseline, lastListed, services.onlineDisplayIDs()));
}

bool runOnQueueAndWait(DispatchQueue& queue, std::function<void()> step, const std::function<bool()>& stillWanted) {
    // Waiting here for a step queued behind the running one would never end, so it runs directly.
    if (queue.isCurrent()) {
        step();
        return true;
    }
    // Shared with the queued block, because that block may still run after this function gave up
    // and returned. For the same reason, whatever `step` refers to must outlive the wait.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> end = ran->get_future();
    queue.async([ran, step = std::move(step)] {
        step();
        ran->set_value();
    });
    // Looks for the end every 5 ms; without a `stillWanted` function there is no early way out.
    while (end.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (stillWanted && !stillWanted()) return false;
    try {
        end.get();
    } catch (const std::future_error&) {
        return false;  // the queue went without running it
    }
    return true;
}

std::optional<DisplayID> directCaptureDisplayID(const CaptureDisplayChoiceServices& services) {
    const DisplayID virtualID = services.virtualDisplayID();
    // ID 0 stands for no display and is ruled out before the online check.
    if (virtualID != 0 && services.isOnline(virtualID)) return virtualID;
    const DisplayID mainID = services.mainDisplayID();
    if (mainID != 0 && services.isOnline(mainID)) return mainID;
    return std::nullopt;
}

std::optional<std::string> tileBandsFromEnvironment() {
    // A variable that is set but empty gives an empty text, which differs from no value.
    if (const char* value = std::getenv("TK_TILE_BANDS")) return std::string(value);
    return std::nullopt;
}

std::optional<int> tileBandCount(double value) {
    // Infinities are refused here, not clamped, and so is NaN, which clamp would let through to
    // the cast.
    if (!std::isfinite(value)) return std::nullopt;
    // Clamping comes before the cast, since converting a double outside int's range is undefined.
    // The fraction is cut off: 5.9 gives 5, 0.2 gives 1 and 40 gives 16.
    return static_cast<int>(std::clamp(value, 1.0, 16.0));
}

}  // namespace tarnwick
