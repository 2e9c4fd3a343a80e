// The receiver's own brightness keys: with a brightness tap running and the
// pointer over its streamed display they step the receiver's brightness;
// with the pointer elsewhere, or no tap running, the key is pressed on this
// desktop instead of being lost.

#include <gtest/gtest.h>

#include "app/PointerRelaysWiring.hpp"
#include "display/DisplayGeometry.hpp"
#include "input/BrightnessKeyTap.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSessionHost.hpp"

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

TEST(PointerRelaysWiring, TheReceiversBrightnessKeysStepOverTheDisplayAndArePressedHereElsewhere) {
    struct Case {
        const char* name;
        bool tapRunning;
        double pointerX;  // the streamed display spans x 1000...2000
        int direction;
        std::vector<double> steps;
        std::vector<BrightnessKey> pressed;
    };
    const Case cases[] = {
        {"pointer over the streamed display", true, 1500, 1, {0.0625}, {}},
        {"pointer over the streamed display, darker", true, 1500, -1, {-0.0625}, {}},
        {"pointer on this computer's display", true, 300, 1, {}, {BrightnessKey::up}},
        {"pointer elsewhere, darker", true, 300, -1, {}, {BrightnessKey::down}},
        {"no tap running", false, 1500, -1, {}, {BrightnessKey::down}},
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
        host.neighbours.inputRelay.stepBrightness(c.direction);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(pressed, c.pressed);
    }
}

}  // namespace
}  // namespace tarnwick
