// The iMac's display report against what the person does here: a warmth
// drag and its echo, match mode's auto-brightness kept off, and the tone
// matched to this Mac again when the iMac drifts from it.
#include <gtest/gtest.h>

#include "platform/MainQueue.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWarmth.hpp"
#include "tests/session/SessionInboundFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Only the strength varies between reports. The other fields keep their defaults, so a test that
// uses this looks at warmth alone.
MonitorDisplayTweaks warmthReport(double strength) {
    MonitorDisplayTweaks report;
    report.lightControlVersion = 2;
    report.nightShiftStrength = strength;
    return report;
}

// Counts over whatever kinds it is given. The tests clear connection_->sent just before the step
// they measure, so earlier packets do not add to the number.
size_t tweaksSent(const std::vector<MonitorPacketType>& kinds) {
    return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), MonitorPacketType::displayTweaks));
}

TEST_F(SessionInbound, WarmthReportsWaitForTheDragAndItsEcho) {
    auto session = makeSession();
    session->receiver.receiverSupportsNightShiftStrength.set(true);
    auto& warmth = session->services->warmth();
    auto main = MainQueue::pumped();

    // The main queue has not moved since this call, so 0.7 is still an uncommitted drag when the
    // first report of 0.3 arrives.
    warmth.setIMacWarmth(0.7);
    session->applyDisplayTweaksReport(warmthReport(0.3));
    EXPECT_EQ(session->tone.nightShiftStrength.get(), 0.7) << "a report during the drag is not adopted";

    main->advance(0.35);  // the pacer commits 0.7
    session->applyDisplayTweaksReport(warmthReport(0.3));
    EXPECT_EQ(session->tone.nightShiftStrength.get(), 0.7) << "a stale report before the echo";
    EXPECT_EQ(session->tone.manualNightShiftStrength.get(), 0.7);
    // This report equals the committed 0.7 and so counts as the echo. It has to come before the
    // 0.4, which would otherwise be held off as the 0.3 was.
    session->applyDisplayTweaksReport(warmthReport(0.7));
    session->applyDisplayTweaksReport(warmthReport(0.4));
    EXPECT_EQ(session->tone.nightShiftStrength.get(), 0.4) << "after the echo the iMac's reports are adopted";

    // Held on the slider: nothing adopted; letting go commits at once.
    warmth.setWarmthEditing(true);
    // Editing is switched on before the value changes, so this change belongs to a held slider.
    // The packets are cleared after it, and the count below covers only what letting go sends.
    warmth.setIMacWarmth(0.9);
    connection_->sent.clear();
    session->applyDisplayTweaksReport(warmthReport(0.2));
    EXPECT_EQ(session->tone.nightShiftStrength.get(), 0.9);
    // The queue is not advanced between letting go and the count, so the packet cannot come from
    // the pacer's delay. The echo rule then applies again: 0.9 is the echo, and 0.5 is adopted
    // after it.
    warmth.setWarmthEditing(false);
    EXPECT_FALSE(session->tone.editingWarmth);
    EXPECT_GE(tweaksSent(sentKinds()), 1u) << "the committed warmth goes at once";
    session->applyDisplayTweaksReport(warmthReport(0.9));
    session->applyDisplayTweaksReport(warmthReport(0.5));
    EXPECT_EQ(session->tone.nightShiftStrength.get(), 0.5);
}

TEST_F(SessionInbound, MatchModeTurnsTheIMacsAutoBrightnessOffAtMostEveryFiveSeconds) {
    struct Row {
        const char* name;
        bool chosenByUser;
        size_t requests;
    };
    // In match mode the first report draws a request, the second comes at once and draws none, and
    // the third comes 5.5 seconds later and draws another: 2 in all. When the person chose
    // automatic, the same three reports draw none.
    for (const Row& row : {Row{"match mode", false, 2}, Row{"the person chose automatic", true, 0}}) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        MonitorDisplayProfile profile;
        profile.lightControlVersion = 2;
        session->receiver.activeProfile = profile;
        session->receiver.receiverSupportsAutoBrightness.set(true);
        session->tone.brightnessMode.set(LightMode::match);
        session->tone.autoBrightnessChosenByUser = row.chosenByUser;
        // Setting up the mode and the support flags may send packets of its own, so the list is
        // emptied once they are in place.
        connection_->sent.clear();
        MonitorDisplayTweaks report;
        report.lightControlVersion = 2;
        report.autoBrightness = true;
        session->applyDisplayTweaksReport(report);
        session->applyDisplayTweaksReport(report);
        MainQueue::pumped()->advance(5.5);
        session->applyDisplayTweaksReport(report);
        EXPECT_EQ(tweaksSent(sentKinds()), row.requests);
        // The mode stays on match in both rows: a report of automatic brightness does not change
        // what is chosen here.
        EXPECT_EQ(session->tone.brightnessMode.get(), LightMode::match);
    }
}

TEST_F(SessionInbound, ATonesDriftFromThisMacsMatchesItAgain) {
    struct Row {
        const char* name;
        bool lastNightShift, lastTrueTone, supportsTrueTone, reportNightShift, reportTrueTone;
        bool rematched;
    };
    // Night shift is compared in every row, but true tone counts only when the receiver supports
    // it. The second and third rows hold the same tones, false here and true in the report, and
    // differ only in that support.
    for (const Row& row : {Row{"night shift drifted", false, false, false, true, false, true},
                           Row{"true tone drifted, supported", false, false, true, false, true, true},
                           Row{"true tone drifted, unsupported", false, false, false, false, true, false},
                           Row{"in step", true, false, true, true, false, false}}) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        session->receiver.receiverSupportsTrueTone.set(row.supportsTrueTone);
        // The controls already show the report: only the matched tone differs.
        session->tone.adoptingReportedTweaks = true;
        session->tone.nightShiftEnabled.set(row.reportNightShift);
        session->tone.trueToneEnabled.set(row.reportTrueTone);
        session->tone.adoptingReportedTweaks = false;
        session->tone.matchThisMacDisplayTone.set(true);
        // Written after matching is switched on, so the row's values are what the report is
        // compared with.
        session->tone.lastMatchedDisplayTone = DisplayToneState{row.lastNightShift, row.lastTrueTone, std::nullopt};
        MonitorDisplayTweaks report;
        report.nightShift = row.reportNightShift;
        report.trueTone = row.reportTrueTone;
        session->applyDisplayTweaksReport(report);
        // A drift shows as the remembered tone being emptied, which leaves nothing to count as
        // already matched. In the last row, true and false meet the same pair, and the tone is
        // kept.
        EXPECT_EQ(!session->tone.lastMatchedDisplayTone.has_value(), row.rematched);
    }
}

}  // namespace
