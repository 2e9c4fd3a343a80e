// The session's side of the pair probe and the cable test start, on a unit
// host with a recording connection: the start gates read from the session's
// own fields, the receiver's messages through the dispatcher, the sealed
// "begin", and the person's cable test request in each of its states.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "links/VPNMonitor.hpp"
#include "platform/Environment.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/HostFacts.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/PairProbeExchange.hpp"
#include "tests/session/ProbingReceiver.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Feeds JSON messages into a session by hand and checks its gates, log lines and replies, with
// time moved by the test. A message enters through dispatchControlPacket, the session writes its
// answer to the recording connection, and sentProbeMessages decodes it from there. The host's
// lambdas read fixture fields when they are called, so a test can change the pipeline or the
// screen's last frame after the session exists. Timed steps take two calls on the shared queue:
// advance to move the clock, then runUntilIdle to finish what became due.
Bytes probeMessage(const nlohmann::json& json) { return bytesOf(json.dump()); }

class SessionPairProbeUnit : public ::testing::Test {
public:
    SessionPairProbeUnit() {
        // The host gets a plain pointer and does not own the monitor; vpn_ is already set here
        // because member initialisers run before the constructor body.
        host_ = unitSessionHost(vpn_.get());
        // The cast is unchecked, so the unit host must really hold a PumpedQueue. Host and fixture
        // share that one queue, which is why advancing main_ moves the session's time.
        main_ = std::static_pointer_cast<PumpedQueue>(host_.mainQueue);
        host_.neighbours.streaming.captureHealth = [this]() -> std::optional<CaptureHealth> {
            // No health at all means no pipeline, which is a different gate failure from a
            // pipeline whose last frame is too recent.
            if (!pipelineRuns_) return std::nullopt;
            CaptureHealth health;
            health.lastFrameAt = lastFrameAt_;
            return health;
        };
        host_.neighbours.pairProbe.macVersion = [] { return std::string("1.0+7"); };
        host_.neighbours.pairProbe.picturePresented = [this] { ++picturesPresented_; };
        // The burst's queue never runs here: the recording connection sees only the messages.
        host_.neighbours.pairProbe.burstQueue = std::make_shared<PumpedQueue>("tb.pair-probe.burst", true);
        // The variable belongs to the whole process, so it is cleared before and after each test;
        // otherwise the "switched off" case, or a value from the shell, would disable the probe
        // elsewhere.
        Environment::unset("TK_PAIR_PROBE");
    }
    ~SessionPairProbeUnit() override {
        Environment::unset("TK_PAIR_PROBE");
        connection_->completions.clear();  // they hold the connection
    }

    // A linked session (the recording connection, the profile) whose screen
    // has been still for 10 s.
    std::shared_ptr<DisplaySenderSession> linked(std::optional<MonitorDisplayProfile> profile = probingReceiverProfile()) {
        // The link state is written straight into the session's fields, so no dial and no
        // applyDisplayProfile run happens. Passing nullopt gives a linked session without a
        // profile.
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        // Sessions made in the same test share this connection, so its list of sent bytes keeps
        // growing across them.
        session->link.connection = connection_;
        session->link.isConnected.set(true);
        session->link.receiverIP.set("169.254.1.2");
        session->receiver.activeProfile = profile;
        // Set again on each call, which undoes what an earlier case did to it. A test that wants a
        // recent frame must therefore change lastFrameAt_ after linked(), not before.
        lastFrameAt_ = main_->now() - 10;
        return session;
    }

    // The pair-probe messages written so far, decoded.
    std::vector<nlohmann::json> sentProbeMessages() const {
        std::vector<nlohmann::json> out;
        // A new reader decodes from the first byte on each call, so front() is the first probe
        // message of the test and back() the latest.
        MonitorPacketReader reader(false);
        for (const auto& bytes : connection_->sent) {
            reader.append(bytes);
            // One write may hold several packets or only part of one, so the reader is drained
            // after each append; packets of other types are skipped.
            while (auto packet = reader.next())
                if (packet->type == MonitorPacketType::pairProbe)
                    out.push_back(nlohmann::json::parse(packet->payload.begin(), packet->payload.end()));
        }
        return out;
    }

    // Declared before host_ so that it is destroyed after it, since the host keeps a raw pointer
    // to it.
    std::unique_ptr<VPNMonitor> vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
    DisplaySenderSessionHost host_;
    std::shared_ptr<PumpedQueue> main_;
    std::shared_ptr<RecordingConnection> connection_ = std::make_shared<RecordingConnection>();
    bool pipelineRuns_ = true;
    double lastFrameAt_ = 0;
    int picturesPresented_ = 0;
};

TEST_F(SessionPairProbeUnit, StartGatesNameTheFirstReasonThatFails) {
    struct Case {
        const char* name;
        std::function<void(SessionPairProbeUnit&, DisplaySenderSession&)> arrange;
        std::string reason;
    };
    // Each case breaks one gate of a session that is otherwise linked. None sends "ready", so the
    // picture gate fails in all of them; seeing the earlier reason shows that it is checked first.
    // The last case breaks nothing and so reaches the picture gate. A frame 2.9 s old is just
    // short of the 3 s needed, and NaN, for which every ordered comparison is false, must count as
    // not still.
    const std::vector<Case> cases{
        {"switched off", [](auto&, auto&) { Environment::set("TK_PAIR_PROBE", "0"); }, "TK_PAIR_PROBE=0"},
        {"no profile", [](auto&, DisplaySenderSession& s) { s.receiver.activeProfile.reset(); }, "no receiver profile"},
        {"no probe offered", [](auto&, DisplaySenderSession& s) { s.receiver.activeProfile->pairProbe = 0; },
         "receiver does not support pairProbe v1"},
        {"empty model", [](auto&, DisplaySenderSession& s) { s.receiver.activeProfile->capability->model = ""; },
         "missing receiver model"},
        {"no app version", [](auto&, DisplaySenderSession& s) { s.receiver.activeProfile->appVersion.reset(); },
         "missing receiver app version"},
        {"no connection", [](auto&, DisplaySenderSession& s) { s.link.connection.reset(); }, "no connection"},
        {"no pipeline", [](SessionPairProbeUnit& t, auto&) { t.pipelineRuns_ = false; }, "capture pipeline not ready"},
        {"screen changed 2.9 s ago", [](SessionPairProbeUnit& t, auto&) { t.lastFrameAt_ = t.main_->now() - 2.9; },
         "waiting for 3 s without new capture frames"},
        {"no frame yet", [](SessionPairProbeUnit& t, auto&) { t.lastFrameAt_ = std::nan(""); },
         "waiting for 3 s without new capture frames"},
        {"all pass before ready", [](auto&, auto&) {}, "first picture not presented"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case before the next session is built; arrange has to come after
        // linked(), which resets the frame time.
        Environment::unset("TK_PAIR_PROBE");
        pipelineRuns_ = true;
        auto session = linked();
        c.arrange(*this, *session);
        // A new recorder for each case, so the count of one covers just the two starts below.
        LogRecorder log;
        session->startPairProbe();
        session->startPairProbe();  // the tick asks again: logged once
        EXPECT_EQ(session->pairProbe().skipReason(), std::optional<std::string>(c.reason));
        EXPECT_EQ(log.count("[pair] probe: skipped: " + c.reason), 1u);
        EXPECT_FALSE(session->pairProbe().running());
    }
}

TEST_F(SessionPairProbeUnit, ReadyStartsTheProbeWithTheSealedBegin) {
    LogRecorder log;
    auto session = linked();
    session->dispatchControlPacket(MonitorPacketType::pairProbe,
                                   probeMessage({{"version", 1}, {"kind", "ready"}, {"autoConfigCurrent", {{"vdRefresh", 60}}}}));
    EXPECT_EQ(picturesPresented_, 1);
    // The message carries the number 60, but the session keeps the receiver's values as text.
    EXPECT_EQ(session->probe.autoConfigReceiverCurrent.at("vdRefresh"), "60");
    ASSERT_TRUE(session->pairProbe().running());
    EXPECT_TRUE(log.contains("[pair] probe: begin"));
    const auto sent = sentProbeMessages();
    // Stops the test here if nothing was written, because front() on an empty vector is undefined.
    // The reference taken next points into sent, which stays alive until the id is used again at
    // the end.
    ASSERT_FALSE(sent.empty());
    const auto& begin = sent.front();
    EXPECT_EQ(begin["kind"], "begin");
    EXPECT_EQ(begin["version"], 1);
    EXPECT_EQ(begin["identity"]["imacModel"], "iMac20,1");
    EXPECT_EQ(begin["identity"]["imacVersion"], "3.1+500");
    EXPECT_EQ(begin["identity"]["macVersion"], "1.0+7");
    EXPECT_EQ(begin["deepFormat"], 2);  // pipeline format 0 with big-change motion
    EXPECT_EQ(begin["copyMode"], 0);

    // Without "result" the 2 s budget ends it with "cancel" and nothing stored.
    main_->advance(2.0);
    main_->runUntilIdle();
    EXPECT_FALSE(session->pairProbe().running());
    EXPECT_TRUE(log.contains("[pair] probe: skipped: incomplete within 2 s; no profile stored"));
    EXPECT_EQ(sentProbeMessages().back()["kind"], "cancel");
    EXPECT_FALSE(session->cachedPairProbeProfile());
    // A result after the time-out is refused.
    session->dispatchControlPacket(MonitorPacketType::pairProbe,
                                   probeMessage({{"version", 2}, {"kind", "result"}, {"id", begin["id"]}}));
    // The id is the right one, so the refusal comes from the probe having ended, not from a
    // mismatch.
    EXPECT_EQ(session->pairProbe().skipReason(), std::optional<std::string>("unexpected result or job ID"));
}

TEST_F(SessionPairProbeUnit, MessagesOfAReceiverWithoutTheProbeAreDropped) {
    auto profile = probingReceiverProfile();
    profile.pairProbe = 0;
    auto session = linked(profile);
    session->dispatchControlPacket(MonitorPacketType::pairProbe, probeMessage({{"version", 1}, {"kind", "ready"}}));
    EXPECT_EQ(session->pairProbe().skipReason(), std::optional<std::string>("receiver has not advertised pairProbe v1"));
    // The message is refused before it has any effect: neither the host's callback nor the gate
    // learns of a picture.
    EXPECT_EQ(picturesPresented_, 0);
    EXPECT_FALSE(session->pairProbe().gate().picturePresented);
}

TEST_F(SessionPairProbeUnit, TeardownClearsTheGateAndTheRunningProbe) {
    auto session = linked();
    session->dispatchControlPacket(MonitorPacketType::pairProbe, probeMessage({{"version", 1}, {"kind", "ready"}}));
    ASSERT_TRUE(session->pairProbe().running());
    session->teardown(std::nullopt, false, "sender_internal_stop", false, {});
    main_->runUntilIdle();
    EXPECT_FALSE(session->pairProbe().running());
    // Equality with a default gate covers the presented picture too, so the next link has to send
    // its own "ready".
    EXPECT_EQ(session->pairProbe().gate(), PairProbeGate{});
    EXPECT_FALSE(session->link.isCableTesting.get());
}

// The pair summary of the logs bundle holds the probe's profile and the
// receiver's result line, from the moment the profile is derived, while it
// waits for the receiver to store it, and after the link ends.
TEST_F(SessionPairProbeUnit, ThePairSummaryHoldsTheProbesProfileAndTheReceiversResult) {
    // The encode trial answers at once with 5 ms, which becomes "Mac encode 5.00 ms" in the
    // summary.
    host_.neighbours.pairProbe.measureEncode = [](double, std::function<void(std::optional<double>)> done) { done(5.0); };
    auto session = linked();
    const std::string never =
        "No pair measurement and no automatic configuration decisions yet: this pair has not been measured.\n";
    EXPECT_EQ(session->pairSummaryText(), never);  // the configuration's lines are the app's: none here
    session->dispatchControlPacket(MonitorPacketType::pairProbe, probeMessage({{"version", 1}, {"kind", "ready"}}));
    main_->runUntilIdle();  // the Mac's encode
    // Copies the id out of a temporary vector. The result and "stored" messages must carry this
    // same id to be matched to the running job.
    const auto id = sentProbeMessages().front()["id"];
    // Half a second is inside the 2 s budget and appears as "probe 0.5 s" in the profile line.
    main_->advance(0.5);
    session->dispatchControlPacket(
        MonitorPacketType::pairProbe,
        probeMessage({{"version", 2}, {"kind", "result"}, {"id", id}, {"linkGbps", 9.5}, {"imacDecodeSubmitMs", 6},
                      {"imacReadyMs", 9}, {"imacReadyP90Ms", 11},
                      {"imacTiming", {{"decodeMs", 4}, {"uploadMs", 2}, {"gpuMs", 2}, {"gpuWaitMs", 1},
                                      {"completionMs", 0.5}, {"presentMs", 0}}}}));
    // "complete" shows that the profile has been derived and sent, while "stored" is still to
    // come.
    ASSERT_EQ(sentProbeMessages().back()["kind"], "complete");
    // The figures come from the message above: 9.5 is printed as 9.50 Gb/s and 9 as 9.00 ms. It
    // has no warm-up or GPU state, hence the "?" and "unavailable".
    const std::string summary =
        "[pair] profile " + thisMacModelIdentifier() +
        " → iMac20,1: link 9.50 Gb/s, iMac ready 9.00 ms (decode/submit 6.00 ms), Mac encode 5.00 ms (probe 0.5 s)\n"
        "[pair] probe: result received v2, iMac ready median 9.00 ms, p90 11.00 ms (decode/submit 6.00 ms), warm-up ?, "
        "link 9.50 Gb/s; GPU state unavailable (receiver did not report it)\n";
    EXPECT_EQ(session->pairSummaryText(), summary) << "waiting for the receiver to store it";
    session->dispatchControlPacket(MonitorPacketType::pairProbe,
                                   probeMessage({{"version", 1}, {"kind", "stored"}, {"id", id}}));
    ASSERT_TRUE(session->cachedPairProbeProfile());
    session->teardown(std::nullopt, false, "sender_internal_stop", false, {});
    main_->runUntilIdle();
    EXPECT_EQ(session->pairSummaryText(), summary) << "stored, and the link ended";
}

TEST_F(SessionPairProbeUnit, CableTestOnAProbingReceiverDemandsAProbe) {
    LogRecorder log;
    auto session = linked();
    session->dispatchControlPacket(MonitorPacketType::pairProbe, probeMessage({{"version", 1}, {"kind", "ready"}}));
    ASSERT_TRUE(session->pairProbe().running());
    // An old figure is planted so that the check below can see the new test clear it.
    session->link.cableTestResult.set(1.5);
    session->startCableTest();
    EXPECT_TRUE(session->link.isCableTesting.get());
    EXPECT_FALSE(session->link.cableTestResult.get());
    // A demand while a probe runs waits for it, and the button stays busy.
    EXPECT_EQ(session->pairProbe().skipReason(), std::optional<std::string>("probe already running"));
    EXPECT_TRUE(session->pairProbe().gate().demand);
    // A second press while the test runs does nothing.
    session->startCableTest();
    EXPECT_EQ(log.count("[pair] probe: skipped: probe already running"), 1u);
    // The running probe times out; the demanded one starts at once.
    main_->advance(2.0);
    main_->runUntilIdle();
    // One begin came from "ready" and one from the demand. The last frame is by now 12 s old, so
    // the stillness gate still passes.
    EXPECT_EQ(log.count("[pair] probe: begin"), 2u);
    EXPECT_TRUE(session->link.isCableTesting.get());
    // Starting the probe uses up the demand, while the button stays busy until that probe ends.
    EXPECT_FALSE(session->pairProbe().gate().demand);
}

TEST_F(SessionPairProbeUnit, CableTestOfADisconnectedSessionDialsForIt) {
    auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    // Without a receiver address nothing happens.
    session->startCableTest();
    EXPECT_FALSE(session->link.isCableTesting.get());
    EXPECT_FALSE(session->link.dialledForCableTest);

    session->link.receiverIP.set("169.254.1.2");
    session->link.localInterfaceIP.set("169.254.1.1");
    int dials = 0;
    // Counts the dial in place of making one, so the session stays unconnected with its demand
    // waiting.
    session->link.testDial = [&] { ++dials; };
    session->startCableTest();
    EXPECT_EQ(dials, 1);
    EXPECT_TRUE(session->link.isCableTesting.get());
    EXPECT_TRUE(session->link.dialledForCableTest);
    EXPECT_TRUE(session->pairProbe().gate().demand);
    session->teardown(std::nullopt, false, "sender_user_stop", false, {});
    main_->runUntilIdle();
}

}  // namespace
