// The brightness key tap on a stand-in backend: the keys are held only while
// the pointer is over the streamed display and the setting is on, a held
// key steps by 1/16, a refused backend leaves the tap stopped, and the
// receiver's own brightness keys step only over the display.
#include <gtest/gtest.h>

#include <vector>

#include "input/BrightnessKeyTap.hpp"

using namespace tarnwick;

namespace {

class StandInKeys final : public BrightnessKeyBackend {
public:
    bool start(std::function<void(double, double)> pointer, std::function<void(BrightnessKey)> key) override {
        if (refuses) return false;
        onPointer = std::move(pointer);
        onKey = std::move(key);
        ++starts;
        return true;
    }
    // Every call is recorded, so a hold asked for twice would show up as an extra entry.
    void hold(bool held) override { holds.push_back(held); }
    void stop() override {
        ++stops;
        onPointer = nullptr;
        onKey = nullptr;
    }
    bool refuses = false;
    int starts = 0, stops = 0;
    std::vector<bool> holds;
    std::function<void(double, double)> onPointer;
    std::function<void(BrightnessKey)> onKey;
};

constexpr uint32_t kDisplay = 4;

struct Fixture {
    std::shared_ptr<StandInKeys> keys = std::make_shared<StandInKeys>();
    bool enabled = true;
    std::vector<double> steps;
    std::shared_ptr<BrightnessKeyTap> tap;

    Fixture() {
        BrightnessKeyTapPorts ports;
        ports.backend = keys;
        // Only display 4 from x = 1000 rightwards counts as the streamed display; y plays no part.
        // So (1200, 10) is over it and (200, 10) is not.
        ports.onDisplay = [](uint32_t id, double x, double) { return id == kDisplay && x >= 1000; };
        // Read through `this` at each call, so a test can switch the setting while the tap runs.
        // The fixture must therefore stay where it was built.
        ports.isEnabled = [this] { return enabled; };
        tap = std::make_shared<BrightnessKeyTap>(ports, [this](double s) { steps.push_back(s); });
    }
};

}  // namespace

TEST(BrightnessKeyTapTest, HoldsTheKeysOnlyOverTheStreamedDisplay) {
    Fixture f;
    ASSERT_TRUE(f.tap->start(kDisplay));
    f.keys->onPointer(200, 10);
    EXPECT_TRUE(f.keys->holds.empty()) << "elsewhere the keys stay the desktop's";
    f.keys->onPointer(1200, 10);
    f.keys->onPointer(1300, 10);  // still over it: no second hold
    EXPECT_EQ(f.keys->holds, std::vector<bool>{true});
    f.keys->onKey(BrightnessKey::up);
    f.keys->onKey(BrightnessKey::up);  // a repeat
    f.keys->onKey(BrightnessKey::down);
    // 1/16 is exact in binary, so the steps can be compared for equality.
    EXPECT_EQ(f.steps, (std::vector<double>{0.0625, 0.0625, -0.0625}));
    f.keys->onPointer(10, 10);
    EXPECT_EQ(f.keys->holds, (std::vector<bool>{true, false}));
    f.keys->onKey(BrightnessKey::up);  // slipped in as the hold ended
    EXPECT_EQ(f.steps.size(), 3u);
    f.tap->stop();
    EXPECT_EQ(f.keys->stops, 1);
    EXPECT_FALSE(f.tap->running());
}

// A key that arrives while the setting is off makes no step. Switching it on takes effect with the
// next pointer report, here at x = 1201.
TEST(BrightnessKeyTapTest, TheSettingOffLetsTheKeysGo) {
    Fixture f;
    f.enabled = false;
    ASSERT_TRUE(f.tap->start(kDisplay));
    f.keys->onPointer(1200, 10);
    EXPECT_TRUE(f.keys->holds.empty());
    f.keys->onKey(BrightnessKey::up);
    EXPECT_TRUE(f.steps.empty());
    f.enabled = true;
    f.keys->onPointer(1201, 10);
    EXPECT_EQ(f.keys->holds, std::vector<bool>{true});
}

TEST(BrightnessKeyTapTest, ARefusedBackendLeavesTheTapStopped) {
    Fixture f;
    f.keys->refuses = true;
    EXPECT_FALSE(f.tap->start(kDisplay));
    EXPECT_FALSE(f.tap->running());
    EXPECT_EQ(f.tap->displayID(), 0u);
    f.tap->stop();
    EXPECT_EQ(f.keys->stops, 0) << "nothing to stop";
}

// The second start stops the first watch before the backend starts again, which gives two starts
// and one stop.
TEST(BrightnessKeyTapTest, ARestartReplacesTheWatch) {
    Fixture f;
    ASSERT_TRUE(f.tap->start(kDisplay));
    ASSERT_TRUE(f.tap->start(kDisplay + 1));
    EXPECT_EQ(f.keys->starts, 2);
    EXPECT_EQ(f.keys->stops, 1);
    f.keys->onPointer(1200, 10);  // over display 4, not the new one
    EXPECT_TRUE(f.keys->holds.empty());
}

// The receiver's keys pass through no hold, so the tap judges them by the last pointer position
// the backend reported. The argument is a direction, scaled to 1/16, and the result tells whether
// a step was made.
TEST(BrightnessKeyTapTest, TheReceiversKeysStepOnlyOverTheDisplay) {
    Fixture f;
    EXPECT_FALSE(f.tap->stepFromReceiver(1)) << "not running";
    ASSERT_TRUE(f.tap->start(kDisplay));
    f.keys->onPointer(10, 10);
    EXPECT_FALSE(f.tap->stepFromReceiver(1));
    f.keys->onPointer(1200, 10);
    EXPECT_TRUE(f.tap->stepFromReceiver(-1));
    EXPECT_EQ(f.steps, std::vector<double>{-0.0625});
}
