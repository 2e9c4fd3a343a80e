// What the X11 streaming port hands each pipeline it starts: the session's
// clock probe hears the pipeline's clock verdicts (held weakly), and the link's
// bandwidth ceiling follows the USB cable's negotiated speed, read afresh for
// every pipeline so that a rebuilt stream runs under the speed of the moment;
// the pipeline's clock rows reach the session's diagnostics under its health id.
// The port's pipeline maker records each set-up and runs a stand-in.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/fake/SyntheticCaptureBackend.hpp"
#include "links/ClockProbe.hpp"
#include "pipeline/VideoPipelineServices.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/linux/X11StreamingPipeline.hpp"
#include "session/linux/X11StreamingPort.hpp"
#include "tests/session/QuietStreamingPipeline.hpp"
#include "tests/session/X11PortFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class X11PipelineSetup : public X11PortFixture<SyntheticCaptureBackend> {
protected:
    void SetUp() override {
        X11PortFixture::SetUp();
        host_.usbSpeedMbps = [this](const std::string& name) -> std::optional<double> {
            speedAsked.push_back(name);
            return speedMbps;
        };
        host_.neighbours.diagnostics.clockRow = [this](const HealthClockEvent& event) { clockRows.push_back(event); };
        makeConnectedSession();
    }
    void configureParts(X11StreamingParts& parts) override {
        parts.makePipeline = [this](StreamingPipelineSetup setup) -> std::shared_ptr<StreamingPipeline> {
            setups.push_back(std::move(setup));
            return std::make_shared<QuietStreamingPipeline>();
        };
    }
    // The app's services of the last pipeline, completed by the port's hooks.
    VideoPipelineServices lastServices(uint64_t wallNowNs) {
        VideoPipelineServices services;
        services.wallNowNs = [wallNowNs] { return wallNowNs; };
        if (!setups.empty() && setups.back().appServices) setups.back().appServices(services);
        return services;
    }
    std::shared_ptr<ClockProbe> probeWritingTo(std::vector<std::string>& lines) {
        ClockProbe::Options options;
        options.frameTrace = [&lines](const std::string& line) { lines.push_back(line); };
        return std::make_shared<ClockProbe>("127.0.0.1", "", std::nullopt, options);
    }

    std::vector<StreamingPipelineSetup> setups;
    std::optional<double> speedMbps;
    std::vector<std::string> speedAsked;
    std::vector<HealthClockEvent> clockRows;
};

TEST_F(X11PipelineSetup, TheSessionsClockProbeHearsEachVerdictWithTheWallTime) {
    std::vector<std::string> lines;
    auto probe = probeWritingTo(lines);
    session_->receiver.clockProbe = probe;
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    auto services = lastServices(1'700'000'000'250'000'000ULL);
    ASSERT_TRUE(services.onClockRegime) << "a session with a clock probe hears the verdicts";
    services.onClockRegime(TarnClockRegime::Verdict::steady);
    services.onClockRegime(TarnClockRegime::Verdict::steady);  // unchanged: no line
    services.onClockRegime(TarnClockRegime::Verdict::jumpy);
    EXPECT_EQ(lines, (std::vector<std::string>{"D,1700000000250.00,steady,\n", "D,1700000000250.00,jumpy,\n"}));

    // The probe is held weakly: once the session lets it go, a verdict is dropped.
    session_->receiver.clockProbe.reset();
    probe.reset();
    services.onClockRegime(TarnClockRegime::Verdict::slipping);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(X11PipelineSetup, ASessionWithoutAClockProbeLeavesTheVerdictsToThePipeline) {
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    EXPECT_FALSE(lastServices(1).onClockRegime);
}

TEST_F(X11PipelineSetup, ThePipelinesClockRowsReachTheDiagnosticsUnderTheSessionsHealthID) {
    session_->wiring.healthSessionID = "health-7";
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    auto services = lastServices(1);
    EXPECT_EQ(services.healthSessionID, "health-7");
    ASSERT_TRUE(services.healthClockEvent) << "the pipeline's clock rows have nowhere to go";
    HealthClockEvent event;
    event.sessionID = "health-7";
    event.verdict = "steady";
    services.healthClockEvent(event);
    EXPECT_EQ(clockRows, std::vector<HealthClockEvent>{event});

    // A session without a health id writes no rows.
    session_->wiring.healthSessionID.clear();
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    EXPECT_FALSE(lastServices(1).healthClockEvent);
}

TEST_F(X11PipelineSetup, TheCeilingFollowsTheCablesNegotiatedSpeedAtEachStart) {
    struct Row {
        const char* what;
        TransportKind kind;
        std::optional<std::string> interfaceName;
        std::optional<double> speedMbps;
        double ceiling;
    };
    const Row rows[] = {
        {"USB 2 cable", TransportKind::usbCable, "usb0", 480, 4.8e8},
        {"USB 3 cable: SuperSpeed", TransportKind::usbCable, "usb0", 5000, 3e9},
        {"USB cable of unknown speed", TransportKind::usbCable, "usb0", std::nullopt, 3e9},
        {"USB cable without its interface", TransportKind::usbCable, std::nullopt, 480, 3e9},
        {"network: no ceiling", TransportKind::networkLink, "en0", 480, 0},
        {"bridge: no ceiling", TransportKind::thunderboltBridge, "bridge0", 480, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        session_->link.transportKind.set(row.kind);
        session_->link.connectInterfaceName = row.interfaceName;
        speedMbps = row.speedMbps;
        ASSERT_TRUE(port().startPipeline(picture_, profile_));
        EXPECT_EQ(setups.back().tiles.bandwidthCeilingBitsPerSecond, row.ceiling);
    }
}

TEST_F(X11PipelineSetup, ARebuiltStreamRunsUnderTheSpeedOfTheMoment) {
    session_->link.transportKind.set(TransportKind::usbCable);
    session_->link.connectInterfaceName = "usb0";
    speedMbps = 480;
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    ASSERT_TRUE(port().startCaptureStream(picture_));
    MainQueue::pumped()->advance(0.0);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups.back().tiles.bandwidthCeilingBitsPerSecond, 4.8e8);

    // The cable comes back at SuperSpeed; the soft restart builds the pipeline again.
    speedMbps = 5000;
    bool restarted = false;
    port().softRestartCapture("test", [&] { restarted = true; });
    MainQueue::pumped()->advance(0.0);
    EXPECT_TRUE(restarted);
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups.back().tiles.bandwidthCeilingBitsPerSecond, 3e9);
    EXPECT_EQ(speedAsked, (std::vector<std::string>{"usb0", "usb0"}));
}

}  // namespace
