// The app's pair services on a real session: the version gate reached through
// the session's version-gate port, and the automatic configuration applied at
// link-up through the link-up port, with the stream binding the host already
// had still attached.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/PairServicesWiring.hpp"
#include "app/VersionMismatch.hpp"
#include "app/fake/RecordingAppAlerts.hpp"
#include "autoconfig/AutoConfigDecision.hpp"
#include "autoconfig/AutoConfigShared.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "session/CaptureTuningPlan.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tests/app/VersionGateTurns.hpp"
#include "tests/pairing/MemorySecrets.hpp"
#include "tests/session/ProbingReceiver.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct CountingBinding final : SessionStreamingBinding {
    int attached = 0;
    void attach(const std::shared_ptr<DisplaySenderSession>&) override { ++attached; }
};

class PairServicesWiring : public ::testing::Test {
protected:
    PairServicesWiring() {
        host_ = unitSessionHost(vpn_.get());
        alert_->show = [this](const AppAlert& a) { alerts_.runModal(a); };
        alert_->later = [this](std::function<void()> work) { turns_.push_back(std::move(work)); };
        host_.bindStreaming = [this](DisplaySenderSessionHost&) { return inner_; };
        wirePairServices(host_, alert_);
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    }
    // The app's knob readers stand behind process-wide hooks: let go of them.
    ~PairServicesWiring() override {
        session_.reset();
        setTileAutoConfig({});
        setAutoConfigKnobRegistry({});
    }
    bool refuses(const std::string& profile) { return gateRefuses(*session_, turns_, profile); }

    std::unique_ptr<VPNMonitor> vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
    DisplaySenderSessionHost host_;
    RecordingAppAlerts alerts_;
    LaterTurns turns_;
    std::shared_ptr<VersionMismatchAlert> alert_ = VersionMismatchAlert::make();
    std::shared_ptr<CountingBinding> inner_ = std::make_shared<CountingBinding>();
    std::shared_ptr<DisplaySenderSession> session_;
};

TEST_F(PairServicesWiring, TheStreamBindingStillAttaches) { EXPECT_EQ(inner_->attached, 1); }

TEST_F(PairServicesWiring, VersionGateRefusesAnOldReceiverAndAlertsOncePerVersion) {
    LogRecorder log;
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"3.0+412"})"));
    EXPECT_TRUE(log.contains("version: Tarnwick Display 3.0+412 offers pairing 1, this Mac needs 2: the attempt is "
                             "refused and the update alert follows (it does not update itself: the site)"));
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_NE(alerts_.shown[0].body.find("3.0"), std::string::npos);
    EXPECT_EQ(alerts_.shown[0].body.find("412"), std::string::npos);

    // The same version again: refused, but quiet.
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"3.0+412"})"));
    EXPECT_EQ(alerts_.shown.size(), 1u);

    // A receiver offering pairing 2 passes without an alert.
    EXPECT_FALSE(refuses(R"({"pairing":2,"appVersion":"3.1+500"})"));
    EXPECT_EQ(alerts_.shown.size(), 1u);
}

// No pairing asked of the link (the setting off, or on with the receiver
// not pinned, where a connect goes on with pairing optional): the
// negotiation takes the receiver in the clear, so it is not refused; the
// gate's line says the link goes on and no update alert follows, also when
// the link fails in the same turn for a reason of its own (the alert would
// stand over the real failure). With pairing asked again the same receiver
// is refused and alerted.
TEST_F(PairServicesWiring, WithPairingOffAnOldReceiverGoesOnAndIsNeverAlerted) {
    const struct {
        const char* name;
        bool setting;
    } rows[] = {{"the pairing setting off", false}, {"the pairing setting on, the receiver not pinned", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PairingCoordinator coordinator(std::make_shared<MemorySecrets>());
        host_.pairingCoordinator = &coordinator;
        host_.standardDefaults->set(kPairingDefaultsKey, row.setting);
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        session->pairing.pairingPolicy = PairingPolicy::optional;
        session->link.receiverIP.set("169.254.1.2");
        session->link.localInterfaceIP.set("169.254.1.1");
        bool dialed = false;
        session->link.testDial = [&] { dialed = true; };
        session->connect();  // the attempt's pairing is prepared before its dial
        ASSERT_TRUE(dialed);
        ASSERT_FALSE(session->pairing.pairingSettings.pairing) << "no pairing asked of this link";
        const auto refuses = [&](const char* profile) { return gateRefuses(*session, turns_, profile); };
        LogRecorder log;
        session->link.isConnected.set(true);  // the plain link came up
        EXPECT_FALSE(refuses(R"({"pairing":1,"appVersion":"3.0+412"})"));
        session->link.isConnected.set(false);
        // The link fails before the gate's later turn: the virtual display could not be created.
        EXPECT_FALSE(session->host().neighbours.versionGate.refusesReceiver(bytesOf(R"({"pairing":0})")));
        session->teardown(DisplaySenderStatusState::of(DisplaySenderStatusState::Case::virtualDisplayCreationFailed),
                          false, "sender_internal_stop", false, {});
        refuses(R"({"pairing":2})");  // runs the later turns
        EXPECT_TRUE(alerts_.shown.empty()) << "an update alert over a link that was never refused";
        EXPECT_EQ(session->link.statusState.kind, DisplaySenderStatusState::Case::virtualDisplayCreationFailed);
        EXPECT_EQ(log.count("version: Tarnwick Display 3.0+412 offers pairing 1, this Mac needs 2 to pair: no "
                            "pairing is asked of this link, so the link goes on unpaired"),
                  1u);
        EXPECT_EQ(log.count("this Mac needs 2 to pair: no pairing is asked of this link, so the link goes on unpaired"),
                  2u);
        EXPECT_FALSE(log.contains("pairing is off")) << "the setting may be on";
        EXPECT_FALSE(log.contains("the attempt is refused"));
        EXPECT_EQ(alert_->gate, VersionMismatchGate{});
        session.reset();
        host_.pairingCoordinator = &PairingCoordinator::shared();
    }

    session_->pairing.pairingSettings = PairingSettings{true, false};
    LogRecorder log;
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"3.0+412"})"));
    EXPECT_TRUE(log.contains("version: Tarnwick Display 3.0+412 offers pairing 1, this Mac needs 2: the attempt is "
                             "refused and the update alert follows"));
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_NE(alerts_.shown[0].body.find("3.0"), std::string::npos);
}

TEST_F(PairServicesWiring, LinkUpAppliesTheConfigurationOnlyWithAStoredProfile) {
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    auto& neighbours = session_->host().neighbours;

    // No stored pair profile: nothing is applied.
    LogRecorder log;
    neighbours.linkUp.applyAutoConfiguration(profile);
    EXPECT_FALSE(log.contains("[auto] "));
    EXPECT_FALSE(neighbours.autoConfig.virtualDisplayRefresh());

    // With the pair's profile stored, the fourteen knobs are decided and applied.
    PairProbeProfile::store(usablePairProfile(*session_->pairProbeIdentity()), *host_.defaults);
    ASSERT_TRUE(session_->cachedPairProbeProfile());
    neighbours.linkUp.applyAutoConfiguration(profile);
    size_t knobLines = 0;
    for (const auto& line : log.lines())
        if (line.find("[auto] ") != std::string::npos && line.find(" = ") != std::string::npos) ++knobLines;
    EXPECT_EQ(knobLines, 14u);
    const auto refresh = neighbours.autoConfig.virtualDisplayRefresh();
    ASSERT_TRUE(refresh);
    EXPECT_GE(*refresh, 1);
    EXPECT_LE(*refresh, 240);
}

TEST_F(PairServicesWiring, ReviewAfterAProbeLogsAgainstNowAndAppliesWhatLinkUpCouldNot) {
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    auto& neighbours = session_->host().neighbours;
    neighbours.linkUp.applyAutoConfiguration(profile);  // no profile stored yet
    ASSERT_FALSE(neighbours.autoConfig.virtualDisplayRefresh());

    // The probe stored a profile; the receiver reported its tile bands.
    session_->probe.autoConfigReceiverCurrent = {{"tileBands", "4"}, {"notAKnob", "1"}};
    const auto stored = usablePairProfile(*session_->pairProbeIdentity());
    PairProbeProfile::store(stored, *host_.defaults);
    LogRecorder log;
    neighbours.autoConfig.reviewAfterProbe(stored.toJson());
    size_t nowLines = 0;
    for (const auto& line : log.lines())
        if (line.find("[auto] ") != std::string::npos && line.find("now: ") != std::string::npos) ++nowLines;
    EXPECT_EQ(nowLines, 14u);
    EXPECT_TRUE(log.contains("[auto] tileBands = "));
    EXPECT_TRUE(log.contains("now: 4"));
    EXPECT_TRUE(log.contains("[auto] 14 knobs, "));
    EXPECT_TRUE(log.contains("[auto] applied "));
    EXPECT_TRUE(neighbours.autoConfig.virtualDisplayRefresh()) << "applied by the review";
}

// The logs bundle's pair summary holds what the configuration decides for
// the pair against what the receiver reported, switch on or off: the
// fourteen knobs and the count line.
TEST_F(PairServicesWiring, ThePairSummaryHoldsTheConfigurationsDecisionsAgainstTheReceiversValues) {
    session_->receiver.activeProfile = probingReceiverProfile();
    session_->probe.autoConfigReceiverCurrent = {{"tileBands", "4"}};
    std::vector<std::string> lines;
    std::string text = session_->pairSummaryText();
    for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(text.substr(at, next - at));
    ASSERT_EQ(lines.size(), 15u) << text;
    size_t reported = 0;
    for (size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(lines[i].rfind("[auto] ", 0), 0u) << lines[i];
        reported += lines[i].find("now: unreported") == std::string::npos;
    }
    EXPECT_EQ(reported, 1u) << "only the tile bands were reported";
    EXPECT_TRUE(text.find("[auto] tileBands = ") != std::string::npos);
    EXPECT_EQ(lines[14].rfind("[auto] 14 knobs, ", 0), 0u) << lines[14];
    EXPECT_NE(lines[14].find(", 13 unreported"), std::string::npos) << lines[14];
}

// The value a "[auto] <knob> = <v> (rule …" line of the log gives the knob.
std::optional<double> loggedDecision(const LogRecorder& log, const std::string& knob) {
    const std::string head = "[auto] " + knob + " = ";
    for (const auto& line : log.lines()) {
        const auto at = line.find(head);
        if (at == std::string::npos) continue;
        return std::stod(line.substr(at + head.size()));
    }
    return std::nullopt;
}

TEST_F(PairServicesWiring, TheDecidedCaptureFiguresReachTheSessionUnlessThePersonSetThem) {
    for (const char* name : {"QD", "TK_SCK_FPS"}) Environment::unset(name);
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    auto& port = session_->host().neighbours.autoConfig;

    // Nothing decided yet.
    EXPECT_FALSE(port.decidedCaptureMaxFPS());
    EXPECT_FALSE(port.decidedCaptureQueueDepth());

    PairProbeProfile::store(usablePairProfile(*session_->pairProbeIdentity()), *host_.defaults);
    LogRecorder log;
    session_->host().neighbours.linkUp.applyAutoConfiguration(profile);
    const auto fps = loggedDecision(log, "captureMaxFPS");
    const auto depth = loggedDecision(log, "captureQueueDepth");
    ASSERT_TRUE(fps && depth);
    EXPECT_EQ(port.decidedCaptureMaxFPS(), fps);
    EXPECT_EQ(port.decidedCaptureQueueDepth(), depth);

    // A person's own setting wins: the session gets no decided figure for it.
    const auto rateKey = *TarnAutoConfig::Registry::baseline().spec(TarnAutoConfig::Knob::captureMaxFPS)->defaultsKey;
    host_.standardDefaults->set(rateKey, int64_t{30});
    EXPECT_FALSE(port.decidedCaptureMaxFPS());
    EXPECT_EQ(port.decidedCaptureQueueDepth(), depth);
    host_.standardDefaults->removeObject(rateKey);
    EXPECT_EQ(port.decidedCaptureMaxFPS(), fps);
}

// The decisions of the log's "[auto] <knob> = <v> (rule …" lines as the
// receiver reports its own values (bare JSON scalars).
std::map<std::string, std::string> loggedDecisionsAsReports(const LogRecorder& log) {
    std::map<std::string, std::string> reports;
    for (const auto knob : TarnAutoConfig::allKnobs()) {
        const std::string name(TarnAutoConfig::toString(knob));
        const std::string head = "[auto] " + name + " = ";
        for (const auto& line : log.lines()) {
            const auto at = line.find(head);
            if (at == std::string::npos) continue;
            const auto from = at + head.size();
            const std::string v = line.substr(from, line.find(" (rule ", from) - from);
            switch (TarnAutoConfig::knobValueKind(knob)) {
                case TarnAutoConfig::ValueKind::boolean: reports[name] = v == "on" ? "true" : "false"; break;
                case TarnAutoConfig::ValueKind::number: reports[name] = v; break;
                case TarnAutoConfig::ValueKind::string: reports[name] = nlohmann::json(v).dump(); break;
            }
            break;
        }
    }
    return reports;
}

// A review in which only the capture queue depth differs from the values in
// use retunes the running capture in place: no restart, no reconnect.
TEST_F(PairServicesWiring, AReviewThatChangesOnlyTheQueueDepthRetunesTheRunningCapture) {
    for (const char* name : {"QD", "TK_SCK_FPS"}) Environment::unset(name);
    int retunes = 0;
    host_.neighbours.streaming.withRunningCapture =
        [&](const std::function<void(CaptureStream&, CaptureStreamConfiguration&)>&) { ++retunes; };
    session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    const auto stored = usablePairProfile(*session_->pairProbeIdentity());
    PairProbeProfile::store(stored, *host_.defaults);
    auto& neighbours = session_->host().neighbours;

    LogRecorder first;
    neighbours.autoConfig.reviewAfterProbe(stored.toJson());
    auto reports = loggedDecisionsAsReports(first);
    ASSERT_EQ(reports.size(), 14u);

    // The receiver now runs every decided value but the queue depth.
    reports["captureQueueDepth"] = reports["captureQueueDepth"] == "3" ? "4" : "3";
    session_->probe.autoConfigReceiverCurrent = {reports.begin(), reports.end()};
    session_->capture.sessionVDRefresh = std::stod(reports["vdRefresh"]);
    session_->feedback.scBase = CaptureTuningBase{};
    LogRecorder second;
    neighbours.autoConfig.reviewAfterProbe(stored.toJson());
    EXPECT_TRUE(second.contains(" knobs (1 changed, ")) << "only the queue depth is applied anew";
    EXPECT_EQ(retunes, 1);
    EXPECT_FALSE(second.contains("[auto] reconnecting to apply VD refresh"));
}

// The first review of a new pair (nothing applied at link-up) compares the
// decisions with what the session runs: besides the receiver's own knobs, the
// running pipeline's tile values and the running capture's rate and depth.
// When those are the decided ones, nothing changed: no retune, no restart.
TEST_F(PairServicesWiring, TheFirstReviewOfANewPairChangesNothingWhenTheSessionRunsTheDecidedValues) {
    for (const char* name : {"QD", "TK_SCK_FPS"}) Environment::unset(name);
    auto profile = probingReceiverProfile();
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    session_->receiver.activeProfile = profile;
    const auto stored = usablePairProfile(*session_->pairProbeIdentity());
    PairProbeProfile::store(stored, *host_.defaults);
    LogRecorder decided;
    session_->host().neighbours.autoConfig.reviewAfterProbe(stored.toJson());
    auto reports = loggedDecisionsAsReports(decided);
    ASSERT_EQ(reports.size(), 14u);

    // A new session of the pair: the receiver reports only what it runs
    // itself; the session's pipeline and capture run the decided values.
    const std::set<std::string> sessionOwn = {"transport",  "deepColour",        "tileBands",    "scrollCopy",
                                              "sidewaysCopies", "captureQueueDepth", "captureMaxFPS"};
    std::map<std::string, std::string> pipelineOwn, receiverOwn;
    for (const auto& [knob, value] : reports)
        (sessionOwn.contains(knob) ? pipelineOwn : receiverOwn)[knob] = value;
    const int depth = std::stoi(pipelineOwn["captureQueueDepth"]);
    const double fps = std::stod(pipelineOwn["captureMaxFPS"]);
    pipelineOwn.erase("captureQueueDepth");
    pipelineOwn.erase("captureMaxFPS");
    int retunes = 0;
    host_.neighbours.streaming.withRunningCapture =
        [&](const std::function<void(CaptureStream&, CaptureStreamConfiguration&)>&) { ++retunes; };
    host_.neighbours.streaming.runningCaptureRate = [&] { return std::optional(std::pair{depth, 1.0 / fps}); };
    host_.neighbours.streaming.pipelineKnobValues = [&] { return pipelineOwn; };
    auto fresh = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    fresh->receiver.activeProfile = profile;
    fresh->probe.autoConfigReceiverCurrent = receiverOwn;
    fresh->capture.sessionVDRefresh = std::stod(reports["vdRefresh"]);
    fresh->feedback.scBase = CaptureTuningBase{};
    LogRecorder review;
    fresh->host().neighbours.autoConfig.reviewAfterProbe(stored.toJson());
    EXPECT_TRUE(review.contains(" knobs (0 changed, ")) << "the values in use are the decided ones";
    EXPECT_EQ(retunes, 0);
    EXPECT_FALSE(review.contains("[auto] reconnecting to apply VD refresh"));
}

// The tile encoder and the protocol area read the knobs through the app's
// readers: the registry's keys at once, the decisions once they are applied
// for the pair, and nothing decided once the session has gone.
TEST_F(PairServicesWiring, TheEncoderReadsTheKnobsAppliedForThePairUntilTheSessionEnds) {
    Environment::unset("TK_HSHIFT");
    EXPECT_EQ(scrollCopyDefaultsKey(), "app.tarnwick.preferences.scrollCopy");
    ASSERT_TRUE(tileAutoConfig().decidedString) << "the app installs the encoder's readers";
    EXPECT_FALSE(tileAutoConfig().decidedString("sidewaysCopies")) << "nothing applied yet";

    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    PairProbeProfile::store(usablePairProfile(*session_->pairProbeIdentity()), *host_.defaults);
    session_->host().neighbours.linkUp.applyAutoConfiguration(profile);
    const auto decided = session_->host().neighbours.autoConfig.decidedText("sidewaysCopies");
    ASSERT_TRUE(decided);
    EXPECT_EQ(tileAutoConfig().decidedString("sidewaysCopies"), decided);
    const auto cached = [] { return HorizontalShift::Mode::auto_; };
    EXPECT_EQ(HorizontalShift::effectiveMode(cached), HorizontalShift::modeFromString(*decided))
        << "the pipeline's applied sideways mode is the decided one";

    session_.reset();
    EXPECT_FALSE(tileAutoConfig().decidedString("sidewaysCopies")) << "the session ended";
    EXPECT_EQ(HorizontalShift::effectiveMode(cached), HorizontalShift::Mode::auto_);
}

TEST_F(PairServicesWiring, MasterSwitchOffAppliesNothing) {
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), false);
    PairProbeProfile::store(usablePairProfile(*session_->pairProbeIdentity()), *host_.defaults);
    LogRecorder log;
    session_->host().neighbours.linkUp.applyAutoConfiguration(profile);
    EXPECT_FALSE(log.contains("[auto] "));
    EXPECT_FALSE(session_->host().neighbours.autoConfig.virtualDisplayRefresh());
    EXPECT_FALSE(session_->host().neighbours.autoConfig.decidedCaptureMaxFPS());
    EXPECT_FALSE(session_->host().neighbours.autoConfig.decidedCaptureQueueDepth());
}

}  // namespace
