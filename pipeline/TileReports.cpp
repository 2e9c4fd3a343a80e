// The ten-second report of screen changes the capture did not report but the
// tile encoder found anyway, with the encoder's second-pass statistics and the
// windows the late catches fell in.
#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {
const Log reportLog("pipeline");
constexpr double reportSeconds = 10;
}  // namespace

// Adds up each frame's late finds and reports on the first frame at least ten seconds after the
// window began. No timer runs, so a window lasts longer when no frames come.
void VideoPipeline::noteUnreportedChanges(const TileRoute::Stats& s, int secondFound) {
    auto& u = unreported_;
    u.widened += s.missWidened;
    u.recent += s.missRecent;
    u.watched += s.missWatched;
    u.swept += s.missSwept;
    u.second += secondFound;
    // Counts by tile index, so a tile caught late three times in the window holds 3.
    for (const int index : s.lateTiles) lateAt_[index] += 1;
    const double now = services_.uptime();
    const double elapsed = now - u.since;
    if (elapsed < reportSeconds) return;
    // A window without finds logs nothing here, yet the counters below still start afresh.
    if (u.widened + u.recent + u.watched + u.swept + u.second > 0) {
        reportLog.info("Tarnwick: unreported changes caught in {:.0f} s: widened rects {}, recent tiles {}, watched "
                       "blind spots {}, right after the frame {}, sweep only (late) {}",
                       elapsed, u.widened, u.recent, u.watched, u.second, u.swept);
    }
    if (!lateAt_.empty() && route_) {
        // Everything is captured by value because the job runs on another queue, after lateAt_ has
        // been cleared and possibly after the route has been replaced.
        auto describe = [lateAt = lateAt_, cols = route_->cols(), tile = route_->tile(), width = route_->width(),
                         displayID = config_.displayID, desktop = services_.lateCatchDesktop] {
            reportLog.info("Tarnwick: late catches by window: {}",
                           describeLateCatches(lateAt, cols, tile, width, displayID, desktop));
        };
        if (services_.utilityWork) services_.utilityWork(std::move(describe));
        else services_.queue->async(std::move(describe));
        lateAt_.clear();
    }
    if (route_) {
        // Taking the statistics also clears them in the encoder, so each report covers only its
        // own window, whether or not a line is printed.
        const auto second = route_->takeSecondPassStats();
        if (second.runs + second.gated >= 1) {
            // Reads a missing bucket as zero, since the list may hold fewer than the four printed.
            const auto near = [&](size_t i) { return i < second.near.size() ? second.near[i] : 0; };
            reportLog.info("Tarnwick: second pass in {:.0f} s: ran after {} frames, gated {}, compared {} tiles in "
                           "{:.0f} ms, found {} (tiles from the reported area: <=1 {}, 2-3 {}, 4-7 {}, 8+ {})",
                           elapsed, second.runs, second.gated, second.compared, second.ms, second.found, near(0),
                           near(1), near(2), near(3));
        }
    }
    u = UnreportedChanges{};
    u.since = now;
}

}  // namespace tarnwick
