// The receiver's own brightness keys: with a brightness tap running and the
// pointer over its streamed display they step the receiver's brightness;
// with the pointer elsewhere, or no tap running, the key is pressed on this
// desktop instead of being lost.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/PointerRelaysWiring.hpp"
#include "display/DisplayGeometry.hpp"
#include "input/BrightnessKeyTap.hpp"
#include "input/InputDebugLog.hpp"
#include "input/MomentumPacer.hpp"
#include "input/PointerGestureWatch.hpp"
#include "links/VPNMonitor.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

constexpr uint32_t kStreamed = 4;

// Reports the pointer where the test puts it when the watch starts.
class PlacedPointerKeys : public BrightnessKeyBackend {
public:
    explicit PlacedPointerKeys(double x) : x_(x) {}
    bool start(std::function<void(double, double)> onPointer, std::function<void(BrightnessKey)>) override {
        onPointer(x_, 10);
        return true;
    }
    void hold(bool) override {}
    void stop() override {}

private:
    double x_;
};

// A running tap takes the receiver's brightness step only while the pointer
// is over the streamed display; a step it does not take is the session's to
// press here.
TEST(PointerRelaysWiring, TheReceiversBrightnessKeysStepOverTheStreamedDisplayOnly) {
    struct Case {
        const char* name;
        bool tapRunning;
        double pointerX;  // the streamed display spans x 1000...2000
        int direction;
        std::vector<double> steps;
        bool taken;
    };
    const Case cases[] = {
        {"pointer over the streamed display", true, 1500, 1, {0.0625}, true},
        {"pointer over the streamed display, darker", true, 1500, -1, {-0.0625}, true},
        {"pointer on this computer's display", true, 300, 1, {}, false},
        {"pointer elsewhere, darker", true, 300, -1, {}, false},
        {"no tap running", false, 1500, -1, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplaySenderSessionHost host;
        host.standardDefaults = UserDefaults::ephemeral();
        host.neighbours.cursor.displayBounds = [](uint32_t id) -> std::optional<DisplayRect> {
            if (id != kStreamed) return std::nullopt;
            return DisplayRect{1000, 0, 1000, 800};
        };
        std::vector<BrightnessKey> pressed;
        PointerRelaysParts parts;
        parts.brightnessKeys = [x = c.pointerX] { return std::make_shared<PlacedPointerKeys>(x); };
        parts.postBrightnessKey = [&pressed](BrightnessKey key) { pressed.push_back(key); };
        wirePointerRelays(host, parts);
        std::vector<double> steps;
        std::shared_ptr<void> tap;
        if (c.tapRunning) {
            tap = host.neighbours.pointerRelays.startBrightnessKeys(kStreamed, [&steps](double s) { steps.push_back(s); });
            ASSERT_TRUE(tap);
        }
        EXPECT_EQ(host.neighbours.inputRelay.stepBrightness(c.direction), c.taken);
        EXPECT_EQ(steps, c.steps);
        EXPECT_TRUE(pressed.empty()) << "a step presses nothing itself";
    }
}

// The auxiliary keys this desktop can press are the two brightness keys.
TEST(PointerRelaysWiring, AuxiliaryKeysPressTheBrightnessKeysHere) {
    struct Case {
        int keyCode;
        std::vector<BrightnessKey> pressed;
    };
    const Case cases[] = {{2, {BrightnessKey::up}}, {3, {BrightnessKey::down}}, {7, {}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyCode);
        DisplaySenderSessionHost host;
        std::vector<BrightnessKey> pressed;
        PointerRelaysParts parts;
        parts.postBrightnessKey = [&pressed](BrightnessKey key) { pressed.push_back(key); };
        wirePointerRelays(host, parts);
        host.neighbours.inputRelay.postAuxKey(c.keyCode);
        EXPECT_EQ(pressed, c.pressed);
    }
}

// A scroll tap the test turns off as the system would.
class SwitchedOffScrollTap final : public MomentumScrollTap {
public:
    bool start(bool, std::function<bool(const ScrollWheelEvent&)>) override { return true; }
    void setEnabled(bool on) override { enabled = on; }
    void stop() override {}
    void whenDisabled(std::function<void(bool)> handler) override { onDisabled = std::move(handler); }
    bool enabled = true;
    std::function<void(bool)> onDisabled;
};

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pacer's tap turned off for answering too slowly is turned on again and
// says so once in the input debug log, from the main queue; turned off by the
// person's input it says nothing.
TEST(PointerRelaysWiring, APacerTapTurnedOnAgainAfterATimeOutSaysSoInTheInputDebugLog) {
    testing::TempDir logs;
    DisplaySenderSessionHost host;
    host.standardDefaults = UserDefaults::ephemeral();
    auto main = std::make_shared<PumpedQueue>("app.tarnwick.test.main", true);
    host.mainQueue = main;
    host.neighbours.cursor.displayBounds = [](uint32_t) { return std::optional<DisplayRect>(DisplayRect{0, 0, 800, 600}); };
    auto tap = std::make_shared<SwitchedOffScrollTap>();
    PointerRelaysParts parts;
    parts.scrollTap = [tap] { return tap; };
    parts.log = std::make_shared<InputDebugLog>(logs.path() / "default", true);
    parts.log->setCustomFolder(logs.path());
    wirePointerRelays(host, parts);
    auto pacer = host.neighbours.pointerRelays.startMomentumPacer(kStreamed);
    ASSERT_TRUE(pacer);
    ASSERT_TRUE(tap->onDisabled);
    const auto file = logs.path() / InputDebugLog::kFileName;

    tap->enabled = false;
    tap->onDisabled(false);  // the person's input
    main->runUntilIdle();
    parts.log->flush();
    EXPECT_TRUE(tap->enabled);
    EXPECT_EQ(fileText(file), "");

    for (int i = 0; i < 2; ++i) {
        tap->enabled = false;
        tap->onDisabled(true);
        EXPECT_TRUE(tap->enabled);
    }
    parts.log->flush();
    EXPECT_EQ(fileText(file), "") << "written before the main queue ran";
    main->runUntilIdle();
    parts.log->flush();
    const std::string text = fileText(file);
    const std::string line = "[input] event tap re-enabled after a timeout\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "logged twice before the next event: " << text;
}

class StandInGestureWatch final : public PointerGestureWatch {
public:
    bool start(std::function<void(const PointerGestureEvent&)> handler) override {
        onEvent = std::move(handler);
        return true;
    }
    void stop() override { onEvent = nullptr; }
    void warp(InputPoint) override {}
    std::optional<InputPoint> pointer() override { return std::nullopt; }
    std::function<void(const PointerGestureEvent&)> onEvent;
};

class GesturesHeard final : public VideoPipelinePort {
public:
    void stop() override {}
    void setMotionObserver(std::function<void()>) override {}
    void resetClockRegime() override {}
    void noteGesture(uint64_t uptimeNs) override { times.push_back(uptimeNs); }
    std::vector<uint64_t> times;
};

PointerGestureEvent controlArrow(uint64_t flags) {
    PointerGestureEvent e;
    e.kind = PointerGestureEvent::Kind::keyDown;
    e.keyCode = 123;
    e.flags = flags;
    return e;
}

// A system gesture beginning while "gesturemotion" is on reaches the pipeline
// the session ran when its gesture motion started, held weakly: a later
// pipeline hears only the gestures of the gesture motion started for it.
TEST(PointerRelaysWiring, AGestureBeganReachesThePipelineTheSessionRanAtItsStart) {
    VPNMonitor vpn(VPNMonitor::System{});
    DisplaySenderSessionHost host = testing::unitSessionHost(&vpn);
    host.neighbours.cursor.displayBounds = [](uint32_t) { return std::optional<DisplayRect>(DisplayRect{0, 0, 800, 600}); };
    auto watch = std::make_shared<StandInGestureWatch>();
    PointerRelaysParts parts;
    parts.gestureWatch = [watch] { return watch; };
    parts.switchOn = [](const std::string& word) { return word == "gesturemotion"; };
    wirePointerRelays(host, parts);
    auto session = DisplaySenderSession::make(host, DisplaySenderSession::Options{});
    const auto& start = session->host().neighbours.pointerRelays.startGestureMotion;

    auto first = std::make_shared<GesturesHeard>();
    session->capture.pipeline = first;
    auto motion = start(kStreamed);
    ASSERT_TRUE(motion);
    ASSERT_TRUE(watch->onEvent) << "no watch while the word is on";
    watch->onEvent(controlArrow(0));  // a plain arrow key begins nothing
    EXPECT_TRUE(first->times.empty());
    watch->onEvent(controlArrow(ModifierFlag::control));
    ASSERT_EQ(first->times.size(), 1u);
    EXPECT_GT(first->times[0], 0u);

    // The capture restarted with a new pipeline: the old gesture motion's
    // pipeline is gone and hears nothing; the new one's does.
    auto second = std::make_shared<GesturesHeard>();
    session->capture.pipeline = second;
    std::weak_ptr<GesturesHeard> gone = first;
    first.reset();
    EXPECT_TRUE(gone.expired());
    watch->onEvent(controlArrow(ModifierFlag::control));
    EXPECT_TRUE(second->times.empty());
    motion.reset();
    motion = start(kStreamed);
    watch->onEvent(controlArrow(ModifierFlag::control));
    EXPECT_EQ(second->times.size(), 1u);
    motion.reset();
    session->capture.pipeline.reset();
}

}  // namespace
}  // namespace tarnwick
