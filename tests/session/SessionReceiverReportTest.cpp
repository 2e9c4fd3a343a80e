// What the receiver reports and how it is named: identity pins, the answer
// to a request for its app log, and its display report.
#include <gtest/gtest.h>

#include <map>

#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/MainQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionInboundFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// ---- identity pins

TEST_F(SessionInbound, IdentityPinKeptForANewKeyIsWrittenOnce) {
    host_.neighbours.discovery.matchingReceiver = [] {
        return std::optional<SessionDiscoveredReceiver>(SessionDiscoveredReceiver{"uuid:XYZ", "Studio", std::nullopt});
    };
    auto session = makeSession();
    storeIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey, {{"computer:Studio", "uuid:ABC"}});
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    LogRecorder log;
    EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), "uuid:ABC");
    EXPECT_EQ(log.count("Tarnwick: the iMac's display identity \"uuid:ABC\" kept for uuid:XYZ"), 1u);
    auto record = loadIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (std::map<std::string, std::string>{{"computer:Studio", "uuid:ABC"}, {"uuid:XYZ", "uuid:ABC"}}));
    const auto stored = host_.defaults->dataForKey(kReceiverIdentityPinsKey);
    log.clear();
    EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), "uuid:ABC");
    EXPECT_TRUE(log.lines().empty()) << "a second run logs nothing";
    EXPECT_EQ(host_.defaults->dataForKey(kReceiverIdentityPinsKey), stored);
    EXPECT_TRUE(session->hasIdentityPin(profile));
}

TEST_F(SessionInbound, IdentityCandidatesWithoutADiscoveredReceiver) {
    struct Row {
        const char* name;
        std::string selection, computer, address, receiverName;
        std::vector<std::string> keys;
        std::string identity;
    };
    const std::vector<Row> rows{
        {"selection", "Studio.local.|10.0.0.2", "", "", "Studio iMac", {"service:Studio"}, "service:Studio"},
        {"address only, named receiver", "", "", " 10.0.0.2 ", "Studio iMac", {"address:10.0.0.2"}, "receiver:Studio iMac"},
        {"address only, no name", "", "", " 10.0.0.2 ", "", {"address:10.0.0.2"}, "address:10.0.0.2"},
        {"nothing at all", "", "", "", "", {}, "address:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto defaults = UserDefaults::ephemeral();
        host_.defaults = defaults;
        auto session = makeSession();
        session->link.selectedReceiverID.set(row.selection);
        session->link.receiverIP.set(row.address);
        MonitorDisplayProfile profile;
        profile.receiverName = row.receiverName;
        profile.computerName = row.computer;
        EXPECT_EQ(session->identityCandidateKeys(profile), row.keys);
        EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), row.identity);
        auto record = loadIdentityDictionary(*defaults, kReceiverIdentityPinsKey);
        EXPECT_EQ(record.has_value(), !row.keys.empty()) << "an empty candidate list stores nothing";
    }
}

TEST_F(SessionInbound, IdentityRecordEntryThatIsNotATextCountsAsAbsent) {
    auto session = makeSession();
    host_.defaults->set(kReceiverIdentityPinsKey,
                        DefaultsValue(bytesOf(R"({"computer:Studio":7,"computer:Other":"uuid:OTHER"})")));
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    session->link.receiverIP.set("");
    EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), "computer:Studio");
    auto record = loadIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (std::map<std::string, std::string>{{"computer:Other", "uuid:OTHER"},
                                                          {"computer:Studio", "computer:Studio"}}))
        << "the other receiver's entry stays";
}

// ---- the receiver's log answer

TEST_F(SessionInbound, LogAnswers) {
    using A = BetaLogsAnswer::Case;
    struct Row {
        Bytes payload;
        BetaLogsAnswer answer;
    };
    const std::vector<Row> rows{
        {Bytes{}, {A::noAnswer, ""}},
        {Bytes{0}, {A::log, ""}},
        {Bytes{1, 'x', 'y'}, {A::noLog, ""}},
        {Bytes{0, 'o', 'k', 0xFF, 'z'}, {A::log, "ok\xEF\xBF\xBDz"}},
    };
    for (const auto& row : rows) {
        auto session = makeSession();
        std::vector<BetaLogsAnswer> answers;
        session->inbound.betaLogsWaiter = [&](const BetaLogsAnswer& a) { answers.push_back(a); };
        session->handleDiagnosticsLog(row.payload);
        session->handleDiagnosticsLog(Bytes{0, 'l', 'a', 't', 'e'});
        EXPECT_EQ(answers, std::vector<BetaLogsAnswer>{row.answer}) << "answered once";
    }
    auto session = makeSession();
    std::vector<BetaLogsAnswer> answers;
    session->inbound.betaLogsWaiter = [&](const BetaLogsAnswer& a) { answers.push_back(a); };
    session->noteDiagnosticsLogSendResult(std::nullopt);
    EXPECT_TRUE(answers.empty());
    session->noteDiagnosticsLogSendResult(ConnectionError::posix(EPIPE));
    MainQueue::pumped()->runUntilIdle();
    EXPECT_EQ(answers, (std::vector<BetaLogsAnswer>{{A::noAnswer, ""}}));
}

// ---- the display report

TEST_F(SessionInbound, DisplayReportAdoptsOnlyVersionTwoLightControl) {
    struct Row {
        std::optional<int64_t> version;
        double level;
        double brightness;
    };
    for (const Row& row : {Row{1, 0.4, 1.0}, Row{std::nullopt, 0.4, 1.0}, Row{3, 0.4, 1.0}, Row{2, 1.2, 1.0},
                           Row{2, 0.4, 0.4}}) {
        auto session = makeSession();
        session->tone.brightness.set(1.0);
        connection_->sent.clear();  // the level's own did-set sent it
        MonitorDisplayTweaks report;
        report.nightShift = true;
        report.lightControlVersion = row.version;
        report.brightnessLevel = row.level;
        report.autoBrightness = true;
        session->applyDisplayTweaksReport(report);
        EXPECT_EQ(session->tone.brightness.get(), row.brightness);
        EXPECT_EQ(session->tone.receiverAutoBrightness.get(), row.version == 2);
        EXPECT_EQ(session->receiver.reportedNightShiftEnabled.get(), true) << "reported states always follow";
        EXPECT_TRUE(session->tone.nightShiftEnabled.get());
        EXPECT_TRUE(connection_->sent.empty()) << "nothing is sent back";
    }
}

TEST_F(SessionInbound, ToneLineOncePerChangeAndPinkProfileRefreshesOnChange) {
    LogRecorder log;
    auto session = makeSession();
    auto pipeline = std::make_shared<VideoPipelineStandIn>();
    session->capture.pipeline = pipeline;
    MonitorDisplayTweaks report;
    report.pinkProfile = "A";
    session->applyDisplayTweaksReport(report);
    session->applyDisplayTweaksReport(report);
    EXPECT_TRUE(pipeline->refreshes.empty()) << "a first profile only is stored";
    report.pinkProfile = "B";
    session->applyDisplayTweaksReport(report);
    EXPECT_EQ(pipeline->refreshes.size(), 1u);
    EXPECT_EQ(log.count("[tone] receiver reports nightShift=0 trueTone=0 pink=0"), 1u);
}

}  // namespace
