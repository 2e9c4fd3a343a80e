// Per-link state and flags that must not outlive the attempt or the link
// they belong to: a cable test whose connect stops at its checks, the state
// the teardown resets, the off-main reader's hold on injection, and the
// input-off-main switch file's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/MainQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/InputOffMainSwitch.hpp"
#include "session/PairProbeExchange.hpp"
#include "session/SessionTexts.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class SessionLinkEnds : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
    }
    void TearDown() override { MainQueue::pumped()->advance(10.0); }

    std::shared_ptr<DisplaySenderSession> makeSession() {
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        session->pairing.pairingPolicy = PairingPolicy::optional;
        session->link.receiverIP.set("169.254.1.2");
        session->link.localInterfaceIP.set("169.254.1.1");
        session->link.testDial = [this] { ++dials_; };
        return session;
    }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    int dials_ = 0;
};

TEST_F(SessionLinkEnds, CableTestWhoseConnectStopsAtItsChecksEndsWithIt) {
    auto session = makeSession();
    session->link.localInterfaceIP.set("");  // no link to dial from
    session->startCableTest();
    EXPECT_EQ(dials_, 0);
    EXPECT_FALSE(session->link.isCableTesting.get()) << "the Test Cable command is offered again";
    EXPECT_FALSE(session->link.dialledForCableTest);
    EXPECT_FALSE(session->pairProbe().gate().demand);

    // The next ordinary connect is an ordinary one, and a new test may start.
    session->link.localInterfaceIP.set("169.254.1.1");
    session->connect();
    EXPECT_EQ(dials_, 1);
    EXPECT_FALSE(session->link.dialledForCableTest);
    session->link.localInterfaceIP.set("");
    session->startCableTest();
    EXPECT_FALSE(session->link.isCableTesting.get());
}

TEST_F(SessionLinkEnds, CableTestThatDialsKeepsItsFlagsForTheLink) {
    auto session = makeSession();
    session->startCableTest();
    EXPECT_EQ(dials_, 1);
    EXPECT_TRUE(session->link.isCableTesting.get());
    EXPECT_TRUE(session->link.dialledForCableTest);
}

TEST_F(SessionLinkEnds, TheLinksOwnStateEndsWithItAndTheArrangementIsSavedWhenAsked) {
    const auto text = [this](const char* key) { return host_.localization->text(key, DisplaySenderLanguage::english); };
    struct Case {
        bool save, armed;
        int saves;
    };
    // Only a display the join placed this link has a place worth keeping.
    for (const Case c : {Case{true, true, 1}, Case{false, true, 0}, Case{true, false, 0}}) {
        SCOPED_TRACE(std::string(c.save ? "saving the arrangement" : "not saving it") + (c.armed ? ", placed" : ", not placed"));
        const bool save = c.save;
        int saves = 0;
        int resets = 0;
        host_.neighbours.virtualDisplay.saveArrangement = [&] { ++saves; };
        host_.neighbours.virtualDisplay.arrangementRecordingArmed = [armed = c.armed] { return armed; };
        host_.neighbours.virtualDisplay.resetJoin = [&] { ++resets; };
        auto session = makeSession();
        auto connection = std::make_shared<RecordingConnection>();
        session->link.connection = connection;
        session->link.isConnected.set(true);
        session->setStreaming(true);
        session->pointer.lastSentLocalPointer = true;
        session->capture.activeRoute = std::make_pair(std::optional<uint32_t>(), std::string("tiles"));
        session->receiver.receiverOpenedPermissions.set({TarnPermission::accessibility});
        session->receiver.iMacCameraState.set(IMacCameraState::allowed);
        session->receiver.receiverCondition.set(3);
        session->link.receiverPanelText.set("Studio 5120 x 2880");
        session->link.virtualDisplayText.set("Studio (7)");
        session->link.streamResolutionText.set("Extended desktop, 2560 x 1440, tiles");

        session->teardown(DisplaySenderStatusState::stopped(), save, "sender_user_stop", false, {});
        connection->completions.clear();  // a send's completion holds its connection

        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(resets, 1) << "the join starts afresh with the next link";
        EXPECT_FALSE(session->pointer.lastSentLocalPointer);
        EXPECT_FALSE(session->capture.activeRoute);
        EXPECT_TRUE(session->receiver.receiverOpenedPermissions.get().empty());
        EXPECT_FALSE(session->receiver.iMacCameraState.get());
        EXPECT_EQ(session->receiver.receiverCondition.get(), 0);
        EXPECT_EQ(session->link.receiverPanelText.get(), text("sender.waiting_receiver_profile"));
        EXPECT_EQ(session->link.virtualDisplayText.get(), text("sender.virtual_display_not_created"));
        EXPECT_EQ(session->link.streamResolutionText.get(),
                  streamSummaryText(*host_.localization, DisplaySenderLanguage::english,
                                    session->capture.captureSource.get(), session->capture.capturePreset.get(),
                                    std::nullopt));
    }
}

// A pipeline that replaced the one a restart was asked for is a new pipeline,
// even when it lives where the old one lived: the delayed restart lets it be.
TEST_F(SessionLinkEnds, ARestartAskedForAnOldPipelineLeavesItsSuccessorAlone) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced at the same place" : "the same pipeline");
        auto session = makeSession();
        session->setStreaming(true);
        session->receiver.activeProfile = MonitorDisplayProfile{};
        auto object = std::make_shared<VideoPipelineStandIn>();
        // Two owners of one object: the second stands for a new pipeline made
        // where the first one was.
        session->capture.pipeline = std::shared_ptr<VideoPipelinePort>(object, object.get());
        const uint64_t first = session->pipelineID();
        LogRecorder log;
        session->requestCaptureRestart("test restart", 0.5, false);
        if (replaced) {
            session->capture.pipeline = std::shared_ptr<VideoPipelinePort>(std::make_shared<int>(0), object.get());
            EXPECT_NE(session->pipelineID(), first);
        }
        MainQueue::pumped()->advance(1.0);
        EXPECT_EQ(log.count("Tarnwick: test restart \u2014 soft restart of capture pipeline"), replaced ? 0u : 1u);
        session->capture.pipeline.reset();
        EXPECT_EQ(session->pipelineID(), 0u);
    }
}

TEST_F(SessionLinkEnds, AFailingIMacOnlyRestoreBacksOffAndLogsOnceAMinute) {
    std::vector<double> tries;
    bool restores = false;
    auto main = MainQueue::pumped();
    host_.neighbours.builtIn.iMacOnlyInForce = [] { return true; };
    host_.neighbours.builtIn.turnIMacOnlyOff = [&](const std::string&) {
        tries.push_back(main->now());
        return restores;
    };
    auto session = makeSession();
    LogRecorder log;
    const double start = main->now();
    session->teardown(std::nullopt, false, "sender_internal_stop", false, {});
    for (int second = 0; second < 600; ++second) main->advance(1.0);
    ASSERT_GE(tries.size(), 5u);
    // 0, then 5, 10, 20 and 40 s apart, then once a minute.
    EXPECT_NEAR(tries[1] - start, 5, 0.01);
    EXPECT_NEAR(tries[2] - tries[1], 10, 0.01);
    EXPECT_NEAR(tries[3] - tries[2], 20, 0.01);
    EXPECT_NEAR(tries[4] - tries[3], 40, 0.01);
    for (size_t i = 5; i < tries.size(); ++i) EXPECT_NEAR(tries[i] - tries[i - 1], 60, 0.01);
    EXPECT_EQ(log.count("the built-in display could not be restored"), 10u) << "once a minute over ten minutes";

    // A restore that works ends the retries.
    restores = true;
    main->advance(60);
    const size_t after = tries.size();
    main->advance(600);
    EXPECT_EQ(tries.size(), after);
}

// The off-main reader owns injection only until its link ends: input it
// still reads after the teardown is dropped, though the iMac still holds the
// input; a second stop changes nothing.
TEST_F(SessionLinkEnds, InputAnOffMainReaderReadsAfterTheTeardownIsNotInjected) {
    std::vector<std::string> injected;
    host_.neighbours.inputRelay.inject = [&](const MonitorInputEvent& e) { injected.push_back(e.kind); };
    MonitorInputEvent key;
    key.kind = "keyDown";
    key.keyCode = 12;
    const Bytes payload = key.toJson();
    auto session = makeSession();
    auto connection = std::make_shared<RecordingConnection>();
    session->link.connection = connection;
    session->link.isConnected.set(true);
    session->setInputControlRole(InputControlRole::receiverMaster);
    auto gate = session->makeInboundGate();
    auto reader = [&] {
        std::lock_guard lock(session->inbound.injection->lock);
        return session->inbound.injection->offMainReader;
    };
    const uint64_t own = reader();
    ASSERT_NE(own, 0u);
    session->applyRemoteInputEventOffMain(own, payload);
    EXPECT_EQ(injected, std::vector<std::string>{"keyDown"});

    session->teardown(DisplaySenderStatusState::stopped(), false, "sender_user_stop", false, {});
    connection->completions.clear();
    EXPECT_FALSE(session->link.inputOffMainActive);
    EXPECT_EQ(reader(), 0u);
    ASSERT_EQ(session->pointer.inputControlRole.get(), InputControlRole::receiverMaster);
    session->applyRemoteInputEventOffMain(own, payload);
    EXPECT_EQ(injected.size(), 1u) << "the ended reader's input was injected";

    // The next link's reader owns injection afresh; stopping twice touches it once.
    auto next = session->makeInboundGate();
    const uint64_t second = reader();
    EXPECT_NE(second, own);
    session->stopInputOffMain();
    session->stopInputOffMain();
    EXPECT_EQ(reader(), 0u);
}

TEST(InputOffMainSwitch, TheFilesWordDecides) {
    const auto dir = std::filesystem::temp_directory_path() / "tarnwick-input-off-main-test";
    std::filesystem::create_directories(dir);
    const auto file = dir / "input-off-main";
    struct Row {
        const char* text;
        bool on;
    };
    for (const Row& row : {Row{"0", false}, Row{"no", false}, Row{"No \n", false}, Row{" OFF\n", false},
                           Row{"false", false}, Row{"", true}, Row{"1", true}, Row{"yes", true}, Row{"\n", true},
                           Row{"nope", true}}) {
        SCOPED_TRACE(row.text);
        std::ofstream(file, std::ios::trunc) << row.text;
        EXPECT_EQ(isInputOffMainEnabled(file), row.on);
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(isInputOffMainEnabled(file)) << "no file is off";
    std::filesystem::create_directories(file);
    EXPECT_FALSE(isInputOffMainEnabled(file)) << "an unreadable file is off";
    std::filesystem::remove_all(dir);
}

}  // namespace
