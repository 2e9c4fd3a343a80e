// The app's garden behind a real session: streamed time is credited from the
// session's first encoded frame, once a minute by its one-second tick and the
// rest at its teardown; the figures the hello and the heartbeat read come
// from the garden; the about window's stage word follows the growth.
#include <gtest/gtest.h>

#include "app/GardenWiring.hpp"
#include "app/TarnApp.hpp"
#include "garden/NightShift.hpp"
#include "garden/WickGarden.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr double kNoonUTC = 1797422400.0;  // 16 December 2026, 12:00 UTC

std::shared_ptr<WickGarden> gardenOver(std::shared_ptr<UserDefaults> defaults) {
    auto night = std::make_shared<NightShiftCache>(unavailableNightShift(), [] { return MainQueue::pumped()->now(); });
    return std::make_shared<WickGarden>(std::move(defaults), GardenCalendar::inTimeZone("UTC"), false, night);
}

// Noon on the pumped main queue's manual clock.
GardenTime pumpedNoon() {
    const double start = MainQueue::pumped()->now();
    return GardenTime{[start] { return kNoonUTC + MainQueue::pumped()->now() - start; },
                      [] { return MainQueue::pumped()->now(); }};
}

class GardenThroughSession : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        discoveredAlready(host_);
        auto& streaming = host_.neighbours.streaming;
        streaming.createReceiverDisplay = [](const MonitorDisplayProfile&) { return std::optional<bool>(true); };
        streaming.screenRecordingGranted = [] { return true; };
        streaming.startPipeline = [](const CapturePicture&, const MonitorDisplayProfile&) { return true; };
        streaming.startCaptureStream = [this](const CapturePicture&) {
            session_->streamingStarted();
            return true;
        };
        garden_ = gardenOver(UserDefaults::ephemeral());
        held_ = wireGarden(host_, seams_, garden_, pumpedNoon());
    }
    void TearDown() override {
        if (connection_) {
            for (const auto& completion : std::exchange(connection_->completions, {})) completion.complete(std::nullopt);
        }
        session_.reset();
        MainQueue::pumped()->advance(10.0);
    }
    void startStreaming() {
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        connection_ = std::make_shared<RecordingConnection>();
        session_->link.connection = connection_;
        session_->link.isConnected.set(true);
        MonitorDisplayProfile profile;
        profile.tileProtocol = 1;
        session_->startStreaming(profile);
    }
    double sunlight() const { return garden_->progress.get().sunlight; }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    ServiceSeams seams_;
    std::shared_ptr<WickGarden> garden_;
    std::shared_ptr<void> held_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<RecordingConnection> connection_;
};

TEST_F(GardenThroughSession, StreamedTimeIsCreditedFromTheFirstFrameToTheTeardown) {
    startStreaming();
    MainQueue::pumped()->advance(2.0);  // streaming, but no picture yet
    ASSERT_TRUE(session_->link.isStreaming.get()) << session_->link.statusText.get();
    EXPECT_FALSE(garden_->isCrediting(session_->wiring.id));
    session_->firstEncodedFrameReceived();
    EXPECT_TRUE(garden_->isCrediting(session_->wiring.id));
    MainQueue::pumped()->advance(59.0);
    EXPECT_EQ(sunlight(), 0);  // time gathers until a full minute has passed
    MainQueue::pumped()->advance(1.0);
    EXPECT_DOUBLE_EQ(sunlight(), 60);  // the tick at the minute
    MainQueue::pumped()->advance(30.0);
    session_->teardown(std::nullopt, false, "sender_user_stop", false, {});
    EXPECT_DOUBLE_EQ(sunlight(), 90);  // the rest, at the end
    EXPECT_FALSE(garden_->isCrediting(session_->wiring.id));
    MainQueue::pumped()->advance(120.0);
    EXPECT_DOUBLE_EQ(sunlight(), 90);
}

// A switch of the display mode, Restart Capture, a wake and the watchdog all
// rebuild the capture with a soft restart: the garden counts again from the
// rebuilt capture's first picture.
TEST_F(GardenThroughSession, StreamedTimeIsCreditedAgainAfterEachSoftRestart) {
    host_.neighbours.streaming.softRestartCapture = [this](const std::string&, std::function<void()> done) {
        session_->streamingStarted();
        if (done) done();
    };
    startStreaming();
    session_->firstEncodedFrameReceived();
    MainQueue::pumped()->advance(60.0);
    ASSERT_DOUBLE_EQ(sunlight(), 60);
    double shown = 60;  // seconds the iMac showed a picture
    for (const char* label : {"after the display mode changed", "manual restart"}) {
        SCOPED_TRACE(label);
        MainQueue::pumped()->advance(10.0);
        shown += 10;
        session_->softRestartCapture(label, {});
        EXPECT_DOUBLE_EQ(sunlight(), shown) << "the stopped capture's time is credited";
        EXPECT_FALSE(garden_->isCrediting(session_->wiring.id)) << "no picture while the capture rebuilds";
        MainQueue::pumped()->advance(1.0);
        session_->firstEncodedFrameReceived();
        EXPECT_TRUE(garden_->isCrediting(session_->wiring.id));
        MainQueue::pumped()->advance(130.0);
        shown += 130;
        EXPECT_DOUBLE_EQ(sunlight(), shown - 10) << "each full minute of the rebuilt capture";
    }
}

TEST_F(GardenThroughSession, TheSessionReadsTheGardensFigures) {
    auto defaults = UserDefaults::ephemeral();
    defaults->set(WickKeys::treeGrowth, 2.5);
    garden_ = gardenOver(defaults);
    held_ = wireGarden(host_, seams_, garden_, pumpedNoon());
    const GardenReading reading = host_.neighbours.garden.reading();
    EXPECT_EQ(reading, (GardenReading{false, 2, 2.5}));
    EXPECT_EQ(seams_.gardenStageWord.get(), "seedling");
    held_.reset();
    garden_.reset();
    EXPECT_EQ(host_.neighbours.garden.reading(), GardenReading{});  // the garden is gone
}

TEST(GardenStageWord, NamesTheStageOfTheGrowthAndTheTree) {
    const struct {
        std::optional<double> treeGrowth;
        double sunlightSeconds;
        const char* word;
    } cases[] = {
        {std::nullopt, 0, "seed"},
        {std::nullopt, 36000, "wick"},  // 10 hours: growth 1.26
        {2.5, 0, "seedling"},
        {0.2, 36000, "wick"},  // the hours' growth is larger than the stored tree's
        {4.9, 0, "young_tree"},
        {9, 0, "old_growth"},
    };
    for (const auto& c : cases) {
        auto defaults = UserDefaults::ephemeral();
        defaults->set(WickKeys::sunlight, c.sunlightSeconds);
        if (c.treeGrowth) defaults->set(WickKeys::treeGrowth, *c.treeGrowth);
        EXPECT_EQ(gardenStageWord(*gardenOver(defaults)), c.word) << c.sunlightSeconds << " " << c.treeGrowth.value_or(-1);
    }
}

TEST_F(GardenThroughSession, TheStageWordFollowsTheGrowth) {
    auto defaults = UserDefaults::ephemeral();
    defaults->set(WickKeys::sunlight, 10.0 * 3600);
    garden_ = gardenOver(defaults);
    held_ = wireGarden(host_, seams_, garden_, pumpedNoon());
    std::vector<std::string> heard;
    auto watch = seams_.gardenStageWord.subscribe([&](const std::string& word) { heard.push_back(word); });
    EXPECT_EQ(seams_.gardenStageWord.get(), "wick");
    // Streamed hours until the tree reaches the next stage.
    host_.neighbours.garden.sessionStarted("S");
    for (int minute = 0; minute < 60 * 24 && heard.empty(); ++minute) {
        MainQueue::pumped()->advance(60.0);
        host_.neighbours.garden.sessionTicked("S");
    }
    EXPECT_EQ(heard, std::vector<std::string>{"seedling"});
    EXPECT_EQ(seams_.gardenStageWord.get(), "seedling");
}

}  // namespace
