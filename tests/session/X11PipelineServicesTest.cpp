// What the X11 streaming adds to the pipeline: the clock guard's measurement
// of the virtual display against the built-in one (timer links at each
// display's mode rate), and the bandwidth adaptation that only a USB cable
// link switched on gets.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "display/VirtualDisplayPlatform.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "pipeline/BandwidthAdaptation.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/linux/X11PipelineServices.hpp"

using namespace tarnwick;

namespace {

// Displays whose current modes run at the rates given.
class RatedDisplays final : public VirtualDisplayPlatform {
public:
    // A display without an entry has no current mode, which is how a test takes its ticks away.
    std::map<DisplayID, double> rates;

    // The overrides that answer null, false or nothing only satisfy the interface; `currentMode`
    // alone carries the test's data.
    std::shared_ptr<VirtualDisplayObject> createDisplay(const VirtualDisplayDescriptor&) override { return nullptr; }
    bool isModeInitialiserWithTransferFunctionAvailable() override { return false; }
    bool canMakeMode(const VirtualDisplayModeSpec&) override { return false; }
    std::vector<DisplayModeInfo> copyAllModes(DisplayID) override { return {}; }
    bool setDisplayMode(DisplayID, const DisplayModeInfo&) override { return false; }
    std::optional<DisplayModeInfo> currentMode(DisplayID display) override {
        auto it = rates.find(display);
        if (it == rates.end()) return std::nullopt;
        // Only the rate is filled in; the other fields keep their defaults.
        DisplayModeInfo mode;
        mode.refreshRate = it->second;
        return mode;
    }
    uint32_t bitsPerSample(DisplayID) override { return 8; }
    bool supportsHDRMode(DisplayID) override { return false; }
    uint64_t registerReconfigurationCallback(std::function<void(DisplayID, uint32_t)>) override { return 0; }
    void removeReconfigurationCallback(uint64_t) override {}
};

constexpr DisplayID kVirtual = 9;
constexpr DisplayID kBuiltIn = 1;

TEST(X11PipelineServicesTest, TheVirtualDisplaysTicksAreJudgedAgainstTheBuiltInDisplays) {
    struct Row {
        const char* what;
        std::optional<double> virtualHz;
        const char* verdict;
    };
    // The built-in display runs at 120 Hz in each row. At 118 Hz the virtual display falls two
    // ticks behind it every second, so the two drift apart; at 120 Hz they keep step. Without a
    // rate there is nothing to compare, which must read as unknown and not as free-running.
    const Row rows[] = {
        {"on the built-in's rate", 120.0, "locked"},
        {"off the built-in's rate", 118.0, "free"},
        {"no mode, no ticks", std::nullopt, "unknown"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto platform = std::make_shared<RatedDisplays>();
        platform->rates[kBuiltIn] = 120;
        if (row.virtualHz) platform->rates[kVirtual] = *row.virtualHz;
        auto displays = std::make_shared<ScriptedDisplayConfiguration>();
        displays->add(kBuiltIn, DisplayRect{0, 0, 1440, 900}, true);
        displays->add(kVirtual, DisplayRect{1440, 0, 2560, 1440});
        // The loop below pumps this queue, so the verdict is written on the test's own thread and
        // needs no lock.
        auto reply = std::make_shared<PumpedQueue>("app.tarnwick.test.clock", false);
        std::optional<VirtualDisplayClock::Verdict> verdict;
        sampleVirtualDisplayClock(kVirtual, platform, displays, 0.7, reply,
                                  [&](VirtualDisplayClock::Verdict v, int) { verdict = v; });
        // A bound for an answer that does not come: the test then fails at the assertion below
        // instead of hanging. The measurement runs in real time, so the loop sleeps between
        // rounds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!verdict && std::chrono::steady_clock::now() < end) {
            reply->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Must stop the test here, since the verdict is dereferenced next.
        ASSERT_TRUE(verdict) << "the answer comes on the reply queue";
        // Whatever is neither locked nor free-running counts as unknown.
        const std::string seen = std::holds_alternative<VirtualDisplayClock::Locked>(*verdict)        ? "locked"
                                 : std::holds_alternative<VirtualDisplayClock::FreeRunning>(*verdict) ? "free"
                                                                                                      : "unknown";
        EXPECT_EQ(seen, row.verdict);
    }
    auto displays = std::make_shared<ScriptedDisplayConfiguration>();
    displays->add(kBuiltIn, DisplayRect{0, 0, 1440, 900}, true);
    auto platform = std::make_shared<RatedDisplays>();
    platform->rates[kBuiltIn] = 120;
    EXPECT_EQ(builtInRefreshRate(platform.get(), displays.get()), std::optional<double>(120));
    // The mode still says 120 Hz, but a sleeping built-in display must give no rate.
    displays->displays[kBuiltIn].asleep = true;
    EXPECT_EQ(builtInRefreshRate(platform.get(), displays.get()), std::nullopt);
}

TEST(X11PipelineServicesTest, OnlyAUSBCableLinkWithACeilingAndTheSwitchOnAdaptsItsBandwidth) {
    auto queue = std::make_shared<PumpedQueue>("app.tarnwick.test.pipeline", true);
    VideoPipelineConfig config;
    config.width = 640;
    config.height = 400;
    VideoPipelineServices services;
    services.queue = queue;
    services.tileQueue = queue;
    // Takes each record and drops it, without calling the completion. The test only needs a
    // pipeline that can be built, not one that sends.
    services.writeSealedRecord = [](ByteView, SendCompletion::Callback) { return SealedWriteOutcome::handedOver; };
    // One pipeline serves all rows; a monitor made for a row is released at the end of that row.
    auto pipeline = VideoPipeline::make(config, services);
    ASSERT_TRUE(pipeline);
    struct Row {
        const char* what;
        TransportKind kind;
        double ceiling;
        std::optional<std::string> flag;
        bool adapts;
    };
    // Each later row changes one condition of the first, so a row that fails names the condition
    // at fault. A ceiling of 0 means there is none, and the text "yes" does not switch the
    // adaptation on as "1" does.
    const Row rows[] = {
        {"USB, ceiling, switched on", TransportKind::usbCable, 4.8e8, "1", true},
        {"USB, switched off", TransportKind::usbCable, 4.8e8, std::nullopt, false},
        {"USB, other switch text", TransportKind::usbCable, 4.8e8, "yes", false},
        {"USB without a ceiling", TransportKind::usbCable, 0, "1", false},
        {"network link", TransportKind::networkLink, 4.8e8, "1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Stands in for the process environment, so a variable set on the machine running the test
        // cannot change the result. Any other name reads as unset.
        auto environment = [&row](std::string_view name) -> std::optional<std::string> {
            return name == "TK_USB_ADAPTIVE_BANDWIDTH" ? row.flag : std::nullopt;
        };
        auto monitor = makeBandwidthAdaptation(pipeline, row.kind, row.ceiling, environment);
        // A null monitor means that the link's bandwidth is not adapted.
        EXPECT_EQ(monitor != nullptr, row.adapts);
    }
}

}  // namespace
