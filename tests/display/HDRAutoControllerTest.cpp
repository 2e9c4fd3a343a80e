#include <gtest/gtest.h>

#include <cstring>

#include "display/HDRAutoController.hpp"
#include "display/HDRToneMapper.hpp"
#include "display/PixelBuffer.hpp"
#include "platform/Log.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;

TEST(HDRAutoPolicy, HoldsBeforeSwitchingOffAndBeforeComingBack) {
    HDRAutoPolicy p;
    p.ownPID = 1;
    p.lastSwitch = 90;
    using O = HDRAutoPolicy::Observation;
    EXPECT_FALSE(p.observe(O{7u, 2, 0.0199, 3}, 100));
    EXPECT_FALSE(p.candidateWindow);
    EXPECT_FALSE(p.observe(O{7u, 2, 0.02, 1.5}, 100));  // exactly at the thresholds: qualifies
    EXPECT_EQ(p.candidateWindow, 7u);
    EXPECT_FALSE(p.observe(O{7u, 2, 0.5, 3}, 101.9));
    EXPECT_FALSE(p.observe(O{8u, 2, 0.5, 3}, 101.95));  // another window restarts the hold
    EXPECT_FALSE(p.observe(O{8u, 2, 0.5, 3}, 103.9));
    EXPECT_EQ(p.observe(O{8u, 2, 0.5, 3}, 103.95), 8u);
    EXPECT_FALSE(p.hdrOn);
    EXPECT_EQ(p.toneMappedWindow, 8u);
    EXPECT_FALSE(p.observe(O{8u, 2, 0.5, 3}, 200));  // HDR already off: nothing changes

    // Own windows and dark probes clear the candidate.
    HDRAutoPolicy q;
    q.ownPID = 1;
    q.observe(O{3u, 2, 0.5, 3}, 10);
    q.observe(O{4u, 1, 0.5, 3}, 11);
    EXPECT_FALSE(q.candidateWindow);

    // Out of view at 200 and still at 205: HDR back on (switched off at 195).
    HDRAutoPolicy v;
    v.hdrOn = false;
    v.toneMappedWindow = 5;
    v.lastSwitch = 195;
    EXPECT_FALSE(v.noteView(false, 200));
    EXPECT_FALSE(v.noteView(true, 203));  // back in view resets the wait
    EXPECT_FALSE(v.noteView(false, 204));
    EXPECT_FALSE(v.noteView(false, 208.9));
    EXPECT_TRUE(v.noteView(false, 209));
    EXPECT_TRUE(v.hdrOn);
    EXPECT_FALSE(v.toneMappedWindow);
}

namespace {

constexpr uint32_t kBright = 77;

struct Rig {
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("app.tarnwick.test.hdr", true);
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    int64_t frames = 0;
    int restarts = 0;
    std::optional<bool> displayHDR = true;  // empty: the query is unavailable
    std::vector<std::pair<DisplayID, bool>> helperSwitches;  // through setDisplayHDRMode
    std::vector<bool> directSwitches;                        // in-process switch calls
    std::vector<WindowInfo> windows;
    std::optional<std::string> motionFlag;
    int screenshots = 0;
    bool brightShot = true;
    std::function<void(std::shared_ptr<PixelBuffer>)> heldShot;  // a screenshot still in flight
    bool holdShots = false;
    bool switchable = true;  // false: no way to switch the display's HDR mode (X11)
    tarnwick::testing::LogRecorder log{"hdr"};
    std::shared_ptr<HDRToneMapper> toneMapper;

    Rig() {
        windows.push_back(window(kBright, {0, 0, 960, 540}, 4242));
    }

    static WindowInfo window(uint32_t id, DisplayRect r, int32_t pid) {
        WindowInfo w;
        w.number = id;
        w.bounds = r;
        w.layer = 0;
        w.pid = pid;
        return w;
    }

    std::shared_ptr<PixelBuffer> shot() const {
        auto b = PixelBuffer::make(kPixelFormatRGhA, 128, 72, 8);
        auto* p = reinterpret_cast<uint16_t*>(b->bytes.data());
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 128; ++x) {
                const uint16_t v = (brightShot && x < 64 && y < 36) ? 0x4400 : 0x3800;  // 4.0 in the top-left quarter
                uint16_t* px = p + (size_t(y) * 128 + size_t(x)) * 4;
                px[0] = px[1] = px[2] = v;
                px[3] = 0x3C00;
            }
        return b;
    }

    std::shared_ptr<HDRAutoController> make() {
        HDRAutoController::Services s;
        s.mainQueue = queue;
        s.now = [q = queue] { return q->now(); };
        s.defaults = defaults;
        s.framesSeen = [this] { return frames; };
        s.toneMapper = toneMapper;
        s.restartCapture = [this] { restarts++; };
        s.hdrSwitch.isHDRModeEnabled = [this](DisplayID) { return displayHDR.value_or(false); };
        if (!displayHDR) s.hdrSwitch.isHDRModeEnabled = nullptr;
        s.hdrSwitch.setHDRModeEnabled = [this](DisplayID, bool on) {
            directSwitches.push_back(on);
            if (displayHDR) displayHDR = on;
        };
        s.setDisplayHDRMode = [this](DisplayID id, bool on) {
            helperSwitches.emplace_back(id, on);
            if (displayHDR) displayHDR = on;
        };
        s.windowList = [this] { return windows; };
        s.displayBounds = [] { return DisplayRect{0, 0, 1920, 1080}; };
        s.modePixelSize = [] { return std::optional<std::pair<int, int>>(std::pair{3840, 2160}); };
        s.takeScreenshot = [this](std::function<void(std::shared_ptr<PixelBuffer>)> done) {
            screenshots++;
            if (holdShots) heldShot = std::move(done);
            else done(shot());
        };
        s.motionFlagContents = [this](double) { return motionFlag; };
        if (!switchable) {
            s.hdrSwitch = DisplayHDRSwitch::unavailable();
            s.setDisplayHDRMode = nullptr;
        }
        return std::make_shared<HDRAutoController>(9, s);
    }

    // Runs ticks for `seconds` with the screen changing every tick.
    void run(double seconds, bool changing = true) {
        for (double t = 0; t < seconds; t += 0.5) {
            if (changing) frames += 30;
            queue->advance(0.5);
        }
    }
    bool logged(const std::string& prefix) const {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
};

}  // namespace

TEST(HDRAutoController, AutoSwitchesOffForABrightWindowAndBackWhenItLeaves) {
    Rig rig;
    auto c = rig.make();
    c->restartTask();
    rig.run(1);
    EXPECT_TRUE(rig.helperSwitches.empty());  // already in HDR: no switch
    EXPECT_TRUE(rig.logged("[hdr] mode auto: HDR on (10-bit) on display 9"));
    EXPECT_TRUE(c->policy().hdrOn);
    // The window qualifies at once but the first 10 s after the mode change hold it.
    rig.run(8);
    EXPECT_TRUE(c->policy().hdrOn);
    rig.run(3);
    EXPECT_FALSE(c->policy().hdrOn);
    EXPECT_EQ(rig.directSwitches, (std::vector<bool>{false}));
    EXPECT_TRUE(rig.logged("[hdr] auto: HDR off (tone-mapped by macOS) for window 77 (pid 4242): "));
    const int shotsWhileOff = rig.screenshots;
    rig.run(3);
    EXPECT_EQ(rig.screenshots, shotsWhileOff);  // no probes while HDR is off
    // The window leaves: 5 s later (and 10 s after the switch) HDR comes back.
    rig.windows.clear();
    rig.run(12);
    EXPECT_TRUE(c->policy().hdrOn);
    EXPECT_EQ(rig.helperSwitches.back(), (std::pair<DisplayID, bool>{9, true}));
    EXPECT_TRUE(rig.logged("[hdr] auto: HDR on (10-bit): window 77 out of view"));
    c->stop();
    const int after = rig.screenshots;
    rig.run(5);
    EXPECT_EQ(rig.screenshots, after);
}

TEST(HDRAutoController, ModeChanges) {
    Rig rig;
    rig.displayHDR = false;
    rig.defaults->set(HDRModeSettings::kModeKey, "tonemapped");
    auto c = rig.make();
    c->restartTask();
    rig.run(1);
    EXPECT_TRUE(rig.helperSwitches.empty());
    EXPECT_EQ(rig.screenshots, 0);
    rig.defaults->set(HDRModeSettings::kModeKey, "hdr");
    rig.run(1);
    EXPECT_EQ(rig.helperSwitches, (std::vector<std::pair<DisplayID, bool>>{{9, true}}));
    EXPECT_EQ(rig.screenshots, 0);  // no probes in hdr
    rig.defaults->set(HDRModeSettings::kModeKey, "ours");
    rig.run(1);
    EXPECT_EQ(rig.restarts, 1);
    EXPECT_TRUE(rig.logged("[hdr] mode hdr -> ours: restarting the capture for its format"));

    // Query unavailable and HDR wanted: switched on regardless.
    Rig blind;
    blind.displayHDR.reset();
    auto b = blind.make();
    b->tick(true);
    EXPECT_EQ(blind.helperSwitches.size(), 1u);
}

TEST(HDRAutoController, OursMapsTheWindowRegion) {
    Rig rig;
    rig.toneMapper = HDRToneMapper::make(1);
    rig.defaults->set(HDRModeSettings::kModeKey, "ours");
    auto c = rig.make();
    c->restartTask();
    rig.run(1);
    EXPECT_TRUE(rig.logged("[hdr] mode ours: HDR on (10-bit) on display 9; Tarnwick tone-maps HDR windows"));
    EXPECT_EQ(c->oursMappedWindow(), kBright);
    const auto region = rig.toneMapper->region();
    EXPECT_EQ(region.rect, (DisplayRect{0, 0, 1920, 1080}));  // 960 × 540 points on a 2× mode
    EXPECT_EQ(region.peak, 4.0);
    EXPECT_TRUE(rig.logged("[hdr] ours: HDR stays on; tone mapping window 77 (pid 4242): "));
    // The window goes away: the region is cleared on the next tick.
    rig.windows.clear();
    rig.run(0.5);
    EXPECT_FALSE(c->oursMappedWindow());
    EXPECT_FALSE(rig.toneMapper->region().peak);
}

TEST(HDRAutoController, ProbeGateHonoursTheMotionFlagFile) {
    Rig rig;
    rig.motionFlag = "NoHDRProbe";
    auto c = rig.make();
    c->restartTask();
    rig.run(3);
    EXPECT_EQ(rig.screenshots, 0);
    EXPECT_TRUE(rig.logged("[hdr] auto: HDR screenshot probe off (\"nohdrprobe\" in the motion flag file)"));
    rig.motionFlag.reset();
    rig.run(1);
    EXPECT_TRUE(rig.logged("[hdr] auto: HDR screenshot probe on (\"nohdrprobe\" in the motion flag file)"));
    EXPECT_GT(rig.screenshots, 0);
    // Nothing new on screen: no probe.
    const int before = rig.screenshots;
    rig.run(3, false);
    EXPECT_EQ(rig.screenshots, before);

    // Quiet mode with a screen that keeps changing: at most one probe every 5 s.
    Rig quiet;
    quiet.motionFlag = "hdrprobequiet";
    quiet.brightShot = false;
    auto q = quiet.make();
    q->restartTask();
    quiet.run(10.5);
    EXPECT_EQ(quiet.screenshots, 3);  // t = 0, 5, 10
    EXPECT_TRUE(quiet.logged("[hdr] auto: HDR screenshot probe waits while the screen moves (at most 5 s; \"hdrprobequiet\")"));
    // A still tick lets the deferred probe run at once.
    quiet.frames += 30;
    quiet.queue->advance(0.5);  // new frame, deferred
    quiet.queue->advance(0.5);  // no new frame since the previous tick: probe now
    EXPECT_EQ(quiet.screenshots, 4);
}

TEST(HDRAutoController, MotionDropsAProbeInFlightAndHoldsTheNext) {
    Rig rig;
    rig.holdShots = true;
    auto c = rig.make();
    c->motionChanged(false);  // the first motion report starts the ticks
    rig.run(0.5);
    ASSERT_TRUE(rig.heldShot);
    c->motionChanged(true);
    auto done = std::move(rig.heldShot);
    rig.heldShot = nullptr;
    done(rig.shot());
    EXPECT_FALSE(c->policy().candidateWindow);  // dropped
    rig.run(2);
    EXPECT_FALSE(rig.heldShot);  // waits while moving
    EXPECT_TRUE(c->probes()->hasPending());
    c->motionChanged(false);
    rig.queue->runUntilIdle();
    EXPECT_TRUE(rig.heldShot);
    rig.heldShot(rig.shot());
    EXPECT_EQ(c->policy().candidateWindow, kBright);
}

TEST(HDRAutoController, WithoutAnHDRSwitchTheSettingIsAppliedAndReportedUnavailable) {
    Rig rig;
    rig.switchable = false;
    auto c = rig.make();
    c->restartTask();
    rig.run(30);
    EXPECT_EQ(c->setting(), HDRModeSetting::auto_);
    EXPECT_FALSE(c->policy().hdrOn);
    EXPECT_EQ(rig.screenshots, 0) << "no HDR probes for a display that cannot show HDR";
    EXPECT_TRUE(rig.logged("[hdr] mode auto: the HDR display mode is unavailable on display 9"));
    rig.defaults->set(HDRModeSettings::kModeKey, "tonemapped");
    rig.run(1);
    EXPECT_EQ(c->setting(), HDRModeSetting::toneMapped);
    EXPECT_TRUE(rig.logged("[hdr] mode tonemapped: the HDR display mode is unavailable on display 9"));
}
