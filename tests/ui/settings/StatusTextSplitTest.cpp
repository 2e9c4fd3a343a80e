// Reading session status texts: the template matcher, the failure test and
// the three-line split, over the shipped tables of all five languages.

#include <gtest/gtest.h>

#include <fstream>

#include "DisplayShared/LocalizationStore.hpp"
#include "session/DisplaySenderStatusState.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/settings/StatusTextSplit.hpp"

namespace tarnwick {
namespace {

using L = DisplaySenderLanguage;
using S = DisplaySenderStatusState;
using Case = DisplaySenderStatusState::Case;

// Held as a std::string so that literals can be joined to it with +.
const std::string kMark(kStatusTemplateMark);

// The text comes first and the template second. Both are string views, so swapping them would
// still compile.
bool matches(std::string_view text, std::string_view templateText) {
    return splitStatusText.templateMatches(text, templateText);
}

TEST(StatusTemplateMatch, FixedPiecesInOrder) {
    struct Row {
        std::string text;
        std::string templateText;
        bool expected;
    };
    // The marks cut a template into fixed pieces. The first must begin the text, the last must end
    // it, and the others must be found in order between them without sharing characters. "aba"
    // fails against "ab" and "ba" because the two need four characters. "A cc D" fails because
    // "cc" uses up both letters and leaves no "c" before " D".
    const std::vector<Row> rows{
        // No mark: only the identical text.
        {"Ready", "Ready", true},
        {"Ready.", "Ready", false},
        {"ready", "Ready", false},
        {"", "", true},
        // The mark alone: two empty pieces, every text.
        {"", kMark, true},
        {"anything at all. Really。", kMark, true},
        // Lead-in, mark, full stop.
        {"Connecting to iMac.", "Connecting to " + kMark + ".", true},
        {"Connecting to .", "Connecting to " + kMark + ".", true},
        {"Connecting to iMac", "Connecting to " + kMark + ".", false},
        {"Connecting to", "Connecting to " + kMark + ".", false},
        {"Reconnecting to iMac.", "Connecting to " + kMark + ".", false},
        // Begins with the lead-in and ends with the full stop, but the two overlap.
        {"Stopped.", "Stopped." + kMark + ".", false},
        {"aba", "ab" + kMark + "ba", false},
        {"abba", "ab" + kMark + "ba", true},
        // Middle pieces: in order, not overlapping, searched after the first piece.
        {"error: x.", "error: " + kMark + ": " + kMark + ".", false},
        {"error: x: y.", "error: " + kMark + ": " + kMark + ".", true},
        {"A b c D", "A " + kMark + "c" + kMark + "b" + kMark + "D", false},
        {"A c b D", "A " + kMark + "c" + kMark + "b" + kMark + "D", true},
        {"A cc D", "A " + kMark + "cc" + kMark + "c" + kMark + " D", false},
        // Empty middle pieces (two marks side by side) are skipped.
        {"x-y", "x" + kMark + kMark + "y", true},
        {"a-b-c", "a" + kMark + kMark + "b" + kMark + "c", true},
        {"a--c", "a" + kMark + kMark + "b" + kMark + "c", false},
    };
    for (const auto& row : rows) EXPECT_EQ(matches(row.text, row.templateText), row.expected) << row.text;
}

// Every failure status with a payload, in every language, matches the status's
// own template whatever the payload holds; other statuses' texts do not.
TEST(StatusTemplateMatch, StatusTextsMatchTheirTemplatesInEveryLanguage) {
    auto& store = LocalizationStore::shared();
    // The payloads try nothing at all, full stops and a colon inside the payload, a Chinese full
    // stop, and the mark itself.
    const std::vector<std::string> payloads{"", "timeout", "Broken pipe. Details: errno 32", "连接超时。", kMark};
    for (auto language : allDisplaySenderLanguages()) {
        for (auto* make : {&S::connectionFailed, &S::connectionClosed, &S::captureError, &S::captureDesktopError}) {
            // With the mark as its payload, a status text becomes its own template: fixed wording
            // with the mark where the payload would stand.
            const std::string templateText = statusText(language, make(kMark), store);
            // Without a mark the template would match only its own exact text, and the payload
            // checks below would fail for a reason hard to see.
            ASSERT_NE(templateText.find(kMark), std::string::npos) << languageCode(language);
            for (const auto& payload : payloads)
                EXPECT_TRUE(matches(statusText(language, make(payload), store), templateText))
                    << languageCode(language) << ": " << payload;
            EXPECT_FALSE(matches(statusText(language, S::connecting("10.0.0.2"), store), templateText))
                << languageCode(language);
        }
        const std::string connecting = statusText(language, S::connecting(kMark), store);
        EXPECT_TRUE(matches(statusText(language, S::connecting("169.254.10.2"), store), connecting));
        // The template for connecting is tried against a status without a payload as well, so it
        // must not be loose enough to accept the ready text.
        EXPECT_FALSE(matches(statusText(language, S::ready(), store), connecting));
    }
}

// The eight statuses that count as failures. The payload goes into the four that carry one; the
// other four are the same for every payload.
std::vector<S> failureStatuses(const std::string& payload) {
    return {S::connectionFailed(payload),
            S::connectionClosed(payload),
            S::of(Case::receiverClosedDuringCapture),
            S::of(Case::virtualDisplayCreationFailed),
            S::captureError(payload),
            S::captureDesktopError(payload),
            S::of(Case::hevcNoFrames),
            S::of(Case::noFirstFrame)};
}

TEST(VirtualDisplayFailureStatus, TheFailureStatusesInEveryLanguage) {
    auto& store = LocalizationStore::shared();
    for (auto language : allDisplaySenderLanguages()) {
        // The first payload has a full stop and a typographic apostrophe inside it. The empty one
        // leaves only the fixed wording of the status, which must still be recognised.
        for (const auto& payload : {std::string("The operation couldn’t be completed. (-3801)"), std::string()})
            for (const auto& status : failureStatuses(payload))
                EXPECT_TRUE(isVirtualDisplayFailureStatus(statusText(language, status, store), language, store))
                    << languageCode(language) << ": " << toString(status.kind);
    }
}

TEST(VirtualDisplayFailureStatus, OtherStatusesAreNoFailure) {
    auto& store = LocalizationStore::shared();
    // Some of these lie close to real failures: receiverClosedConnection is none while
    // receiverClosedDuringCapture is one, and noShareableDisplay is none while
    // virtualDisplayCreationFailed is one. vpnBlocked is tried with empty payloads too, since its
    // text then shrinks to its fixed wording.
    const std::vector<S> others{S::connecting("10.0.0.2"),
                                S::startingCapture("2560 × 1440", DisplayCaptureSource::extendedDesktop),
                                S::captureActive("5K", "HEVC", DisplayCaptureSource::desktopMirror),
                                S::noShareableDisplay("none"),
                                S::vpnBlocked("WireGuard", "Off"),
                                S::vpnBlocked("", ""),
                                S::ready(),
                                S::waitingDisplayProfile(),
                                S::stopped(),
                                S::of(Case::receiverClosedConnection),
                                S::of(Case::receiverTerminatedSession),
                                S::of(Case::creatingVirtualDisplay),
                                S::of(Case::captureStartedWaitingFirstFrame),
                                S::of(Case::testingCable),
                                S::waitingForKeyring()};
    for (auto language : allDisplaySenderLanguages())
        for (const auto& status : others)
            EXPECT_FALSE(isVirtualDisplayFailureStatus(statusText(language, status, store), language, store))
                << languageCode(language) << ": " << toString(status.kind);
}

TEST(VirtualDisplayFailureStatus, TheEnglishNoVirtualDisplayLeadIn) {
    auto& store = LocalizationStore::shared();
    for (auto language : allDisplaySenderLanguages()) {
        // This lead-in counts in its English wording whichever language is asked for, and whatever
        // follows it is free, including nothing.
        EXPECT_TRUE(isVirtualDisplayFailureStatus("no virtual SCDisplay available (target=3)", language, store));
        EXPECT_TRUE(isVirtualDisplayFailureStatus("no virtual SCDisplay available", language, store));
        // The lead-in is recognised only at the start and exactly as written.
        EXPECT_FALSE(isVirtualDisplayFailureStatus("No virtual SCDisplay available", language, store));
        EXPECT_FALSE(isVirtualDisplayFailureStatus(" no virtual SCDisplay available", language, store));
        EXPECT_FALSE(isVirtualDisplayFailureStatus("no virtual SCDisplay", language, store));
        EXPECT_FALSE(isVirtualDisplayFailureStatus("", language, store));
    }
}

// One text with the three lines it should give; {} stands for a line that is absent. The store is
// not part of a row, so all rows of one call share it.
struct SplitRow {
    L language;
    std::string text;
    StatusTextSplit expected;
};

// Compares the three lines one by one, so a failure names the line that differs and the remaining
// rows still run. The store is a parameter so that tests can pass one with tables of their own.
void expectSplits(const std::vector<SplitRow>& rows, LocalizationStore& store) {
    for (const auto& row : rows) {
        const auto got = splitStatusText(row.text, row.language, store);
        EXPECT_EQ(got.headline, row.expected.headline) << languageCode(row.language) << ": " << row.text;
        EXPECT_EQ(got.detail, row.expected.detail) << languageCode(row.language) << ": " << row.text;
        EXPECT_EQ(got.detailsLine, row.expected.detailsLine) << languageCode(row.language) << ": " << row.text;
    }
}

TEST(SplitStatusText, SentencesBecomeHeadlineAndDetail) {
    // A break is a full stop followed by white space, or a Chinese full stop even without a space.
    // The headline loses its stop and the detail keeps its own. In "Version 1.2 failed. \n  Try
    // again. " the dot in 1.2 has no space after it, so the first break comes after "failed", and
    // the rest is trimmed to "Try again.". The address in the German row stays whole for the same
    // reason.
    expectSplits(
        {
            {L::english, "The picture stopped. Check the cable.", {"The picture stopped", "Check the cable.", {}}},
            {L::italian, "L’immagine si è fermata. Controlla il cavo.", {"L’immagine si è fermata", "Controlla il cavo.", {}}},
            {L::german, "Das Bild ist stehen geblieben. Prüfe das Kabel.",
             {"Das Bild ist stehen geblieben", "Prüfe das Kabel.", {}}},
            {L::french, "L’image s’est arrêtée. Vérifiez le câble.", {"L’image s’est arrêtée", "Vérifiez le câble.", {}}},
            {L::chinese, "画面已停止。请检查线缆。", {"画面已停止", "请检查线缆。", {}}},
            // The earlier of the two breaks wins; the rest is trimmed.
            {L::chinese, "连接失败。Reason. More", {"连接失败", "Reason. More", {}}},
            {L::english, "Version 1.2 failed. \n  Try again. ", {"Version 1.2 failed", "Try again.", {}}},
            // A break with nothing after it leaves no second line.
            {L::english, "Stopped. ", {"Stopped", {}, {}}},
            {L::chinese, "已停止。", {"已停止", {}, {}}},
            // One sentence: one final full stop goes, nothing else.
            {L::english, "No picture reached the iMac.", {"No picture reached the iMac", {}, {}}},
            {L::english, "Waiting…", {"Waiting…", {}, {}}},
            {L::english, "Stopped..", {"Stopped.", {}, {}}},
            {L::german, "Verbindung mit 169.254.1.2 wird hergestellt …",
             {"Verbindung mit 169.254.1.2 wird hergestellt …", {}, {}}},
            {L::english, "", {"", {}, {}}},
        },
        LocalizationStore::shared());
}

TEST(SplitStatusText, TheLastDetailsLabelCarriesTheDescription) {
    // The text is cut at the last label before the sentences are split. In the first row the
    // earlier "Details: timeout." therefore stays in the detail, and only "errno 60" goes to the
    // third line. The description is trimmed and the line is filled in from the table's wording,
    // so the two spaces after the label become one.
    expectSplits(
        {
            {L::english, "Capture error. Try again. Details: timeout. Details:  errno 60 \n",
             {"Capture error", "Try again. Details: timeout.", "Details: errno 60"}},
            {L::italian, "Errore di cattura. Riprova. Dettagli: errno 60",
             {"Errore di cattura", "Riprova.", "Dettagli: errno 60"}},
            {L::german, "Aufnahmefehler. Erneut versuchen. Details: errno 60",
             {"Aufnahmefehler", "Erneut versuchen.", "Details: errno 60"}},
            {L::french, "Erreur de capture. Réessayez. Détails : errno 60",
             {"Erreur de capture", "Réessayez.", "Détails : errno 60"}},
            {L::chinese, "捕获错误。请重试。详细信息：errno 60", {"捕获错误", "请重试。", "详细信息：errno 60"}},
            // A label with nothing after it: cut, but no details line.
            {L::english, "Capture error. Details:   ", {"Capture error", {}, {}}},
            // Another language's label is plain text.
            {L::english, "Capture error. Dettagli: errno 60", {"Capture error", "Dettagli: errno 60", {}}},
        },
        LocalizationStore::shared());
}

TEST(SplitStatusText, NoVirtualDisplayGivesTheAttentionLines) {
    // For this text the headline and the detail do not come from the text but are fixed wording in
    // the language asked for. The text itself moves, uncut, to the details line.
    const std::string text = "no virtual SCDisplay available (target=42)";
    // Split in the usual way, the description would be just "x". Here the details line must hold
    // the whole text, so the label appears in it twice.
    const std::string withDetails = text + ". Details: x";
    expectSplits(
        {
            {L::english, text,
             {"Needs attention", "The virtual display could not be created.", "Details: " + text}},
            {L::italian, text,
             {"Richiede attenzione", "Impossibile creare il display virtuale.", "Dettagli: " + text}},
            {L::german, text,
             {"Handlungsbedarf", "Das virtuelle Display konnte nicht erstellt werden.", "Details: " + text}},
            {L::french, text, {"Attention requise", "Impossible de créer l’écran virtuel.", "Détails : " + text}},
            {L::chinese, text, {"需要处理", "无法创建虚拟显示器。", "详细信息：" + text}},
            // The whole text replaces the description after a label.
            {L::english, withDetails,
             {"Needs attention", "The virtual display could not be created.", "Details: " + withDetails}},
        },
        LocalizationStore::shared());
}

// A store over tables written by the test, for labels the shipped tables lack.
class SplitWithOwnTables : public ::testing::Test {
protected:
    // Writes en.json and gives a store that looks up each language code in dir. No other language
    // has a file, so the tests below ask for English only. The stream is a temporary and closes at
    // the end of its statement, so the file is complete before a store can read it. The store's
    // lookup holds this, so it must not outlive the fixture, and a second call overwrites the file
    // of the first.
    LocalizationStore storeWithDetails(const std::string& details) {
        std::ofstream(dir / "en.json") << R"({"sender.panel.details": ")" << details << R"("})";
        return LocalizationStore([this](std::string_view code) {
            return LocalizationStore::CandidateList{dir / (std::string(code) + ".json")};
        });
    }
    // A new fixture object is built for each test, so no test sees the tables of another.
    testing::TempDir dir;
};

TEST_F(SplitWithOwnTables, AnEmptyDetailsLabelSkipsTheCut) {
    // The label is what stands before the placeholder: nothing in the first case, and only a space
    // and a tab in the second. The doubled backslash puts \t into the file, where JSON reads it as
    // a tab. An empty label would be found in every text, so the cut is left out, and "Details: x"
    // stays as an ordinary second sentence.
    for (const std::string details : {"%{details}", " \\t%{details} "}) {
        auto store = storeWithDetails(details);
        expectSplits({{L::english, "Failed. Details: x", {"Failed", "Details: x", {}}},
                      {L::english, "Failed: x", {"Failed: x", {}, {}}}},
                     store);
    }
}

TEST_F(SplitWithOwnTables, TheLabelIsTrimmedOfSpacesButNotLineBreaks) {
    // The search uses the trimmed "More:", which is why it also finds "More:x" with no space. The
    // resulting line is filled into the untrimmed table text, so its two leading spaces and the
    // space after the colon come back.
    auto spaced = storeWithDetails("  More: %{details}");
    expectSplits({{L::english, "Failed. More:x", {"Failed", {}, "  More: x"}}}, spaced);
    // The line break stays in the label, so "Failed. More: x" holds no label and splits as two
    // sentences. "Failed.\nMore: x" does hold it: the cut leaves "Failed.", which then loses its
    // final full stop, and the details line begins with the break.
    auto broken = storeWithDetails("\\nMore: %{details}");
    expectSplits({{L::english, "Failed. More: x", {"Failed", "More: x", {}}},
                  {L::english, "Failed.\nMore: x", {"Failed", {}, "\nMore: x"}}},
                 broken);
}

}  // namespace
}  // namespace tarnwick
