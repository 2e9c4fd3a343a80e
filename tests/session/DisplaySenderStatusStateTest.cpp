// Status keys and arguments, and the five tables holding every status text.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "session/DisplaySenderStatusState.hpp"

using namespace tarnwick;

namespace {

using Case = DisplaySenderStatusState::Case;
using S = DisplaySenderStatusState;

// Expected labels and the texts under test both come from this one shared store.
LocalizationStore& store() { return LocalizationStore::shared(); }

// Runs in English because the source argument is itself a translated label. The payload strings
// must arrive unchanged, including the non-ASCII dash and multiplication sign.
TEST(DisplaySenderStatusState, KeysAndArgumentsOfThePayloadCases) {
    struct Row {
        S status;
        std::string key;
        LocalizationArguments arguments;
    };
    // An empty VPN name switches the key to local_network_denied, drops the setting and passes the
    // brand instead. The source label starts with a capital for capture_active but with a small
    // letter for starting_capture.
    const std::vector<Row> rows{
        {S::connecting("iMac"), "sender.status.connecting", {{"ip", "iMac"}}},
        {S::connectionFailed("boom — x"), "sender.status.connection_failed", {{"error", "boom — x"}}},
        {S::connectionClosed("eof"), "sender.status.connection_closed", {{"error", "eof"}}},
        {S::captureError("e"), "sender.status.capture_error", {{"error", "e"}}},
        {S::captureDesktopError("d"), "sender.status.capture_desktop_error", {{"error", "d"}}},
        {S::noShareableDisplay("none"), "sender.status.no_shareable_display", {{"details", "none"}}},
        {S::vpnBlocked("NordVPN", "turn it off"), "sender.status.vpn_blocked", {{"vpn", "NordVPN"}, {"setting", "turn it off"}}},
        {S::vpnBlocked("", "ignored"), "sender.status.local_network_denied", {{"brand", "Tarnwick"}}},
        {S::captureActive("2560 × 1440", "HEVC", DisplayCaptureSource::extendedDesktop), "sender.status.capture_active",
         {{"resolution", "2560 × 1440"}, {"codec", "HEVC"}, {"source", "Extended desktop"}}},
        {S::startingCapture("5K", DisplayCaptureSource::desktopMirror), "sender.status.starting_capture",
         {{"resolution", "5K"}, {"source", "mirror desktop"}}},
        {S::ready(), "sender.status.ready", {}},
        {S::of(Case::noFirstFrame), "sender.status.no_first_frame", {}},
    };
    for (const auto& row : rows) {
        auto got = localizedText(DisplaySenderLanguage::english, row.status, store());
        // A failed EXPECT lets the remaining rows run, so the message has to name the case it
        // belongs to.
        EXPECT_EQ(got.key, row.key) << toString(row.status.kind);
        EXPECT_EQ(got.arguments, row.arguments) << toString(row.status.kind);
    }
}

TEST(DisplaySenderStatusState, StartingCaptureKeepsTheGermanSourceLabelAsItIs) {
    auto status = S::startingCapture("5K", DisplayCaptureSource::extendedDesktop);
    auto german = localizedText(DisplaySenderLanguage::german, status, store());
    // The label must equal the store's own German text, so the small first letter expected in the
    // English starting_capture row must not appear here.
    EXPECT_EQ(german.arguments.at("source"), store().text("sender.source.extended_desktop", DisplaySenderLanguage::german));
}

TEST(DisplaySenderStatusState, EveryStatusHasItsTextInEveryLanguage) {
    for (auto language : allDisplaySenderLanguages()) {
        // Walks the enumerators as integers, which relies on them being contiguous from zero. A
        // case added after waitingForKeyring would not be visited.
        for (int c = 0; c <= int(Case::waitingForKeyring); ++c) {
            auto status = S::of(Case(c));
            // The status is built from its kind alone, so the payload is set by hand, using a word
            // that can be searched for in the shown text.
            status.text = "PAYLOAD";
            status.setting = "SETTING";
            const auto key = localizedText(language, status, store()).key;
            const std::string shown = statusText(language, status, store());
            // A text equal to its own key counts as missing.
            EXPECT_NE(shown, key) << key << " in " << languageCode(language);
            // Relies on the enum's order: each case declared before ready must show its text, so
            // one without a payload placed there would fail.
            if (c < int(Case::ready)) {
                EXPECT_NE(shown.find("PAYLOAD"), std::string::npos) << key << " in " << languageCode(language);
            }
        }
        EXPECT_NE(store().text("sender.status.connection_timed_out", language), "sender.status.connection_timed_out");
    }
}

TEST(DisplaySenderStatusState, EqualityComparesOnlyWhatACaseCarries) {
    EXPECT_EQ(S::connecting("a"), S::connecting("a"));
    EXPECT_NE(S::connecting("a"), S::connecting("b"));
    EXPECT_NE(S::connecting("a"), S::connectionFailed("a"));
    // With the VPN name equal, the setting alone must tell two statuses apart.
    EXPECT_NE(S::vpnBlocked("v", "one"), S::vpnBlocked("v", "two"));
    auto stopped = S::stopped();
    // This case carries no payload, so text left in the field must not affect equality.
    stopped.text = "left over";
    EXPECT_EQ(stopped, S::stopped());
    EXPECT_NE(S::captureActive("r", "HEVC", DisplayCaptureSource::desktopMirror),
              S::captureActive("r", "H.264", DisplayCaptureSource::desktopMirror));
}

}  // namespace
