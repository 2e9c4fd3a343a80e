/*
 * Drives the HDR setting from a half-second tick that applies setting changes, decides when a
 * screenshot is worth taking, and watches whether a tone-mapped window has left view. A probe
 * passes from tick through the scheduler to the screenshot service and back into handleProbe,
 * which either feeds the policy or updates the tone mapper's region. The policy state is shared:
 * handleProbe can turn HDR off through observe, and tick turns it back on through noteView.
 * Generation counters cancel queued ticks and discard screenshots overtaken by motion or a stop.
 */
#include "display/HDRAutoController.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "display/HDRToneMapper.hpp"
#include "display/PixelBuffer.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {
constexpr double kQuietProbeWait = 5;
}  // namespace

// MARK: policy

std::optional<uint32_t> HDRAutoPolicy::observe(const Observation& o, double now) {
    // Only acts while HDR is on; noteView is its counterpart for the time HDR is off.
    if (!hdrOn) return std::nullopt;
    if (o.window && o.pid != ownPID && o.share >= shareToSwitch && o.peak >= minPeak) {
        // Another window restarts the hold. With the defaults, a window first seen at 20 and still
        // qualifying at 22 switches HDR off, provided the last switch was at 12 or earlier.
        if (candidateWindow != o.window) {
            candidateWindow = o.window;
            candidateFirstSeen = now;
        }
        if (now - *candidateFirstSeen >= enterHold && now - lastSwitch >= minInterval) {
            hdrOn = false;
            toneMappedWindow = o.window;
            candidateWindow.reset();
            candidateFirstSeen.reset();
            outOfViewSince.reset();
            lastSwitch = now;
            return o.window;
        }
        // The candidate is kept while either wait is unfinished, so the next qualifying probe
        // continues the same hold.
        return std::nullopt;
    }
    // One observation that does not qualify, including an empty one, drops the candidate; the hold
    // must be an unbroken run.
    candidateWindow.reset();
    candidateFirstSeen.reset();
    return std::nullopt;
}

bool HDRAutoPolicy::noteView(bool inView, double now) {
    if (hdrOn) return false;
    if (inView) {
        outOfViewSince.reset();
        return false;
    }
    // The clock starts at the first out-of-view report and any in-view report clears it. Out of
    // view from 30 with the last switch at 22 returns true at 35; with the last switch at 28 it
    // has to wait until 38.
    if (!outOfViewSince) outOfViewSince = now;
    if (now - *outOfViewSince >= leaveHold && now - lastSwitch >= minInterval) {
        hdrOn = true;
        toneMappedWindow.reset();
        outOfViewSince.reset();
        candidateWindow.reset();
        candidateFirstSeen.reset();
        lastSwitch = now;
        return true;
    }
    return false;
}

// MARK: scheduler

HDRProbeScheduler::HDRProbeScheduler(std::shared_ptr<DispatchQueue> mainQueue) : queue_(std::move(mainQueue)) {}

void HDRProbeScheduler::schedule(Job job) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (stopped_) return;
    // Replaces any job still waiting. The job is queued at once if the scheduler is idle and the
    // screen is still; otherwise it waits for the running job to finish or the motion to end.
    pending_ = std::move(job);
    runPending();
}

void HDRProbeScheduler::setMoving(bool moving) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (stopped_ || moving == moving_) return;
    moving_ = moving;
    // Counts both the start and the end of motion, so a screenshot that spans a short movement is
    // recognisably stale even when the screen is still again on its arrival.
    generation_ += 1;
    runPending();
}

void HDRProbeScheduler::stop() {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    stopped_ = true;
    // A job already running is not interrupted; the changed generation lets its result be dropped.
    generation_ += 1;
    pending_ = nullptr;
}

void HDRProbeScheduler::runPending() {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (stopped_ || moving_ || busy_ || !pending_) return;
    Job job = std::move(pending_);
    // A moved-from std::function has an unspecified state, and pending_ doubles as the "job
    // waiting" flag, so it is emptied explicitly.
    pending_ = nullptr;
    // Set before queueing, so that a second request arriving before the block runs cannot queue
    // another job.
    busy_ = true;
    std::weak_ptr<HDRProbeScheduler> weak = shared_from_this();
    queue_->async([weak, job = std::move(job)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        if (self->stopped_) {
            self->busy_ = false;
            return;
        }
        // Motion may have begun after the job was queued. The job goes back unless a newer one
        // already waits, and setMoving(false) will run it, so no retry is needed here.
        if (self->moving_) {
            if (!self->pending_) self->pending_ = std::move(job);
            self->busy_ = false;
            return;
        }
        // busy_ stays set until the job calls `finished`, so a job that skips the call on some
        // path would block all later probes.
        job([weak] {
            if (auto s = weak.lock()) {
                s->busy_ = false;
                s->runPending();
            }
        });
    });
}

// MARK: controller

HDRAutoController::HDRAutoController(DisplayID displayID, Services services)
    : displayID_(displayID), s_(std::move(services)), probes_(std::make_shared<HDRProbeScheduler>(s_.mainQueue)) {
    // Windows of this process never qualify, neither for switching HDR off nor for tone mapping.
    policy_.ownPID = static_cast<int32_t>(::getpid());
}

void HDRAutoController::motionChanged(bool moving) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    probes_->setMoving(moving);
    // Only the first report starts the ticks, whichever value it carries; later ones just reach
    // the scheduler.
    if (!sawMotion_) {
        sawMotion_ = true;
        restartTask();
    }
}

void HDRAutoController::restartTask() {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (stopped_) return;
    // A new generation makes the previous chain of ticks end at its next check, so two chains
    // never tick side by side. The weak pointer needs an owner in a shared_ptr, so this cannot be
    // called from the constructor.
    const uint64_t generation = ++taskGeneration_;
    taskRunning_ = true;
    std::weak_ptr<HDRAutoController> weak = shared_from_this();
    s_.mainQueue->async([weak, generation] {
        auto self = weak.lock();
        if (!self || self->taskGeneration_ != generation || !self->taskRunning_) return;
        self->tick(true);
        self->scheduleNextTick(generation, 1);
    });
}

void HDRAutoController::scheduleNextTick(uint64_t generation, int tickNumber) {
    std::weak_ptr<HDRAutoController> weak = shared_from_this();
    s_.mainQueue->asyncAfter(0.5, [weak, generation, tickNumber] {
        auto self = weak.lock();
        if (!self || self->taskGeneration_ != generation || !self->taskRunning_) return;
        // Even ticks are full, which gives one full tick a second: tick 1 at 0.5 s is light, tick
        // 2 at 1.0 s is full.
        self->tick(tickNumber % 2 == 0);
        self->scheduleNextTick(generation, tickNumber + 1);
    });
}

void HDRAutoController::stop() {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    // Final: restartTask returns early from now on, and the new generation silences any tick
    // already queued.
    stopped_ = true;
    probes_->stop();
    taskRunning_ = false;
    ++taskGeneration_;
}

void HDRAutoController::clearToneMapping() {
    if (s_.toneMapper) s_.toneMapper->clearRegion();
    oursMappedWindow_.reset();
    // The estimator starts afresh so that the next window's headroom is not influenced by the
    // previous one's.
    oursHeadroom_ = EDRHeadroomEstimator{};
}

bool HDRAutoController::windowInView(uint32_t window) const {
    const auto windows = onScreenHDRWindows(s_.windowList);
    return isWindowInView(window, windows, s_.displayBounds ? s_.displayBounds() : DisplayRect{});
}

std::string HDRAutoController::ownerName(int32_t pid) const {
    if (s_.applicationName)
        if (auto name = s_.applicationName(pid)) return *name;
    return fmt::format("pid {}", pid);
}

void HDRAutoController::logModeApplied(HDRModeSetting s) const {
    std::string tail;
    if (s == HDRModeSetting::ours)
        tail = s_.toneMapper ? "; Tarnwick tone-maps HDR windows" : "; NO tone mapper (capture not half-float yet)";
    hdrLog().info("[hdr] mode {}: HDR {} on display {}{}", toString(s),
                  s == HDRModeSetting::toneMapped ? "off (tone-mapped by macOS)" : "on (10-bit)", displayID_, tail);
}

void HDRAutoController::tick(bool full) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    const double now = s_.now();
    const HDRModeSetting s = HDRModeSettings::current(*s_.defaults);
    // Without a way to switch (X11 has no HDR display mode) the display stays SDR.
    const bool switchable = s_.hdrSwitch.isHDRModeEnabled || s_.setDisplayHDRMode;

    // setting_ is empty on the first tick, so the mode is applied then as well as on each later
    // change.
    if (!setting_ || *setting_ != s) {
        if (setting_ && ((*setting_ == HDRModeSetting::ours) != (s == HDRModeSetting::ours))) {
            hdrLog().info("[hdr] mode {} -> {}: restarting the capture for its format", toString(*setting_), toString(s));
            // Entering or leaving `ours` ends the tick here, without touching the display mode or
            // the policy. The setting is stored first so that later ticks do not request the
            // restart again.
            setting_ = s;
            if (s_.restartCapture) s_.restartCapture();
            return;
        }
        setting_ = s;
        const bool want = s != HDRModeSetting::toneMapped;
        // Where the mode can be read, the display is switched only if it differs; otherwise it is
        // only ever asked to turn HDR on.
        if (s_.hdrSwitch.isHDRModeEnabled) {
            if (s_.hdrSwitch.isHDRModeEnabled(displayID_) != want && s_.setDisplayHDRMode) s_.setDisplayHDRMode(displayID_, want);
        } else if (want && s_.setDisplayHDRMode) {
            s_.setDisplayHDRMode(displayID_, true);
        }
        policy_.hdrOn = want && switchable;
        policy_.toneMappedWindow.reset();
        policy_.candidateWindow.reset();
        policy_.candidateFirstSeen.reset();
        policy_.outOfViewSince.reset();
        // Counting the change as a switch keeps the policy from switching again for minInterval.
        policy_.lastSwitch = now;
        clearToneMapping();
        if (!switchable)
            hdrLog().info("[hdr] mode {}: the HDR display mode is unavailable on display {}; it stays SDR", toString(s),
                          displayID_);
        else
            logModeApplied(s);
    }
    if (!switchable) return;
    if (s != HDRModeSetting::auto_ && s != HDRModeSetting::ours) return;

    // In `ours` the region is cleared on the first tick that finds the window out of view, without
    // the policy's leaveHold.
    if (s == HDRModeSetting::ours && oursMappedWindow_ && !windowInView(*oursMappedWindow_)) clearToneMapping();

    // Skipped only when `auto` has HDR off: there is no new window to look for, just the
    // tone-mapped one to watch below.
    if (!(s == HDRModeSetting::auto_ && !policy_.hdrOn)) {
        // The probe gate.
        auto& gate = probeTick_.gate;
        const int64_t v = s_.framesSeen ? s_.framesSeen() : 0;
        // The count at the previous tick; if it equals v, no frame arrived in between and the
        // screen is taken to be still.
        const int64_t m = gate.tickFrames;
        gate.tickFrames = v;
        bool off = false, quiet = false;
        if (s_.motionFlagContents) {
            if (auto contents = s_.motionFlagContents(now)) {
                std::string lower = *contents;
                // Matching ignores case. The unsigned char parameter matters because std::tolower
                // is undefined for negative char values.
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
                off = lower.find("nohdrprobe") != std::string::npos;
                quiet = lower.find("hdrprobequiet") != std::string::npos;
            }
        }
        std::vector<std::string> queued;
        if (off != probeTick_.probesOff) {
            probeTick_.probesOff = off;
            queued.push_back(fmt::format("auto: HDR screenshot probe {} (\"nohdrprobe\" in the motion flag file)",
                                         off ? "off" : "on"));
        }
        if (quiet != probeTick_.probesQuiet) {
            probeTick_.probesQuiet = quiet;
            gate.deferred = false;
            queued.push_back(quiet ? fmt::format("auto: HDR screenshot probe waits while the screen moves (at most {} s; "
                                                 "\"hdrprobequiet\")",
                                                 5)
                                   : std::string("auto: HDR screenshot probe once a second while the screen changes (as before)"));
        }
        bool probe = false;
        if (!probeTick_.probesQuiet) {
            // Normal gate: at most one probe per full tick, and only if frames arrived since the
            // last probe.
            probe = full && v != gate.lastFrames && !probeTick_.probesOff;
        } else if ((full || gate.deferred) && !probeTick_.probesOff &&
                   (v != gate.lastFrames || policy_.candidateWindow.has_value())) {
            // Quiet gate: probes when the screen is still, on the first probe, or after
            // kQuietProbeWait. If frames keep arriving after a probe at 100, the full tick at 101
            // defers, light ticks then retry too, and the probe is forced at 105. A candidate
            // window passes the outer test without new frames, so its hold can complete on a still
            // picture.
            if (m == v || !gate.lastProbeAt || now - *gate.lastProbeAt >= kQuietProbeWait) probe = true;
            else gate.deferred = true;
        }
        if (probe) {
            // Recorded when the probe is requested, even if the scheduler holds it back until
            // motion ends.
            gate.lastFrames = v;
            gate.lastProbeAt = now;
            gate.deferred = false;
            const bool forOurs = s == HDRModeSetting::ours;
            std::weak_ptr<HDRAutoController> weak = shared_from_this();
            probes_->schedule([weak, forOurs](std::function<void()> finished) {
                auto self = weak.lock();
                if (!self) {
                    // `finished` must run even when the controller is gone, or the scheduler would
                    // stay busy.
                    finished();
                    return;
                }
                // Read when the job starts and compared on delivery, so an image taken across a
                // motion change or a stop is ignored while the job still finishes.
                const int64_t g = self->probes_->generation();
                self->takeProbe([weak, forOurs, g, finished](std::shared_ptr<PixelBuffer> image) {
                    auto me = weak.lock();
                    if (me && !me->probes_->stopped() && !me->probes_->moving() && me->probes_->generation() == g)
                        me->handleProbe(image, forOurs);
                    finished();
                });
            });
        }
        for (const auto& line : queued) hdrLog().info("[hdr] {}", line);
        if (policy_.hdrOn) return;
    }

    // HDR is off for a tone-mapped window: watch whether it is still in view.
    if (!policy_.toneMappedWindow) return;
    const uint32_t window = *policy_.toneMappedWindow;
    if (policy_.noteView(windowInView(window), now)) {
        if (s == HDRModeSetting::ours) {
            if (s_.toneMapper) s_.toneMapper->clearRegion();
            oursHeadroom_ = EDRHeadroomEstimator{};
            hdrLog().info("[hdr] ours: window {} out of view, tone mapping off", window);
        } else {
            // noteView has already marked HDR as on in the policy; this brings the display into
            // line, and probing resumes with the following ticks.
            if (s_.setDisplayHDRMode) s_.setDisplayHDRMode(displayID_, true);
            hdrLog().info("[hdr] auto: HDR on (10-bit): window {} out of view", window);
        }
    }
}

void HDRAutoController::takeProbe(std::function<void(std::shared_ptr<PixelBuffer>)> done) {
    probeCount_ += 1;
    if (probeCount_ % 30 == 1)
        hdrLog().info("[hdr] auto: HDR screenshot probe {} on display {} (controller {})", probeCount_, displayID_,
                      static_cast<const void*>(this));
    if (!s_.takeScreenshot) {
        // Without a screenshot service the probe still completes; handleProbe ignores the null
        // image.
        done(nullptr);
        return;
    }
    s_.takeScreenshot(std::move(done));
}

void HDRAutoController::handleProbe(const std::shared_ptr<PixelBuffer>& image, bool forOurs) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    // The scan reads raw memory, so format, size and buffer length are checked first. An unpadded
    // 1280 × 720 half-float RGBA image needs 10240 × 720 = 7372800 bytes.
    if (!image || image->pixelFormat != kPixelFormatRGhA || image->width <= 0 || image->height <= 0 ||
        image->bytes.size() < image->bytesPerRow * size_t(image->height))
        return;
    const HDRScan scan(image->bytes.data(), image->width, image->height, image->bytesPerRow, 2, 64, 36);
    const HDRModeSetting expected = forOurs ? HDRModeSetting::ours : HDRModeSetting::auto_;
    // The setting may have changed while the screenshot was being taken; a result meant for the
    // other mode is dropped.
    if (HDRModeSettings::current(*s_.defaults) != expected) return;
    const double now = s_.now();
    const DisplayRect d = s_.displayBounds ? s_.displayBounds() : DisplayRect{};
    std::optional<HDRWindow> w;
    const auto centroid = scan.centroid();
    if (scan.totalCount() >= 1 && centroid) {
        // The centroid is a fraction of the image. On a display at x 1920 and 2560 wide, 0.25
        // becomes 1920 + 640 = 2560 in desktop coordinates.
        const DisplayPoint point{d.x + d.width * centroid->x, d.y + d.height * centroid->y};
        w = windowAt(point, onScreenHDRWindows(s_.windowList), d);
    }
    if (!w) {
        // The empty observation resets the candidate, because bright content was not found in a
        // window this time.
        if (!forOurs && policy_.hdrOn) policy_.observe({}, now);
        return;
    }
    // The window's bounds become fractions of the display, the scan's own scale; a display without
    // size gives 0 instead of a division by zero.
    const double share = (d.width > 0 && d.height > 0)
                             ? scan.share({(w->bounds.x - d.x) / d.width, (w->bounds.y - d.y) / d.height,
                                           w->bounds.width / d.width, w->bounds.height / d.height})
                             : 0;
    const double peak = scan.peak;
    if (!forOurs) {
        if (!policy_.hdrOn) return;
        if (auto r = policy_.observe({w->id, w->pid, share, peak}, now)) {
            if (s_.hdrSwitch.setHDRModeEnabled) s_.hdrSwitch.setHDRModeEnabled(displayID_, false);
            hdrLog().info("[hdr] auto: HDR off (tone-mapped by macOS) for window {} ({}): {:.1f}% of it above white, peak {:.2f}",
                          *r, ownerName(w->pid), share * 100, peak);
        }
        return;
    }
    // `ours` uses the policy's thresholds but no hold, so one qualifying probe sets the region. A
    // probe that fails here leaves an earlier region in place until tick finds its window out of
    // view.
    if (w->pid == policy_.ownPID || share < policy_.shareToSwitch || peak < policy_.minPeak) return;
    // The peak is raised to at least 1.5 before it enters the estimator, and 1.5 also stands in
    // when no estimate is available.
    const double headroom = oursHeadroom_.update({std::max(peak, 1.5)}, panelMaximumHeadroom_).value_or(1.5);
    oursMappedWindow_ = w->id;
    if (s_.toneMapper)
        s_.toneMapper->setRegion(pixelRect(w->bounds, s_.modePixelSize ? s_.modePixelSize() : std::nullopt, d), headroom);
    hdrLog().info("[hdr] ours: HDR stays on; tone mapping window {} ({}): {:.1f}% of it above white, headroom {:.2f}",
                  w->id, ownerName(w->pid), share * 100, headroom);
}

std::optional<std::string> applicationNameFromProc(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // A process that has ended leaves no file to open, so the read fails and nothing is returned.
    // Linux cuts this name to 15 characters.
    if (!std::getline(in, name) || name.empty()) return std::nullopt;
    return name;
}

}  // namespace tarnwick
