// Which discovered receiver a session means, the keys of its per-receiver
// preferences, the hints that must not outlive a change of iMac, the order of
// the session's did-sets, and the redaction of the iMac's log.
#include <gtest/gtest.h>

#include <map>

#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/ReceiverLogRedaction.hpp"
#include "tests/session/SessionInboundFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Upper-case hex. The same value appears below in lower case as a selection and must still find
// Studio, while the preference keys carry it exactly as written here.
const std::string kUUID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// All six parameters are strings, so swapped arguments still compile; the addresses go preferred,
// Thunderbolt, network, USB. An empty string stands for a value the receiver does not have.
DiscoveredReceiver receiverNamed(std::string service, std::string uuid, std::string preferred, std::string thunderbolt,
                                 std::string network, std::string usb) {
    DiscoveredReceiver r;
    r.serviceName = std::move(service);
    r.receiverUUID = std::move(uuid);
    r.preferredIP = std::move(preferred);
    r.thunderboltIP = std::move(thunderbolt);
    r.networkIP = std::move(network);
    r.usbIP = std::move(usb);
    return r;
}

class ReceiverMatching : public SessionInbound {
protected:
    void SetUp() override {
        SessionInbound::SetUp();
        // Den comes first and has no UUID but all four addresses; Studio has a UUID and no network
        // or USB address. The order matters, because a lookup that walks the list meets Den before
        // Studio.
        receivers_ = {receiverNamed("Den", "", "10.0.0.1", "169.254.9.1", "192.168.5.1", "172.20.0.1"),
                      receiverNamed("Studio", kUUID, "10.0.0.2", "169.254.9.2", "", "")};
        // The lambda reads receivers_ on each call instead of copying it, so a test can add a
        // receiver after SetUp and the session still sees it.
        host_.neighbours.settings.discoveredReceivers = [this] { return receivers_; };
    }
    // Reducing a receiver to its service name lets a row state "none" as nullopt and makes a
    // failed comparison print a readable name.
    static std::optional<std::string> serviceOf(const std::optional<DiscoveredReceiver>& r) {
        return r ? std::optional<std::string>(r->serviceName) : std::nullopt;
    }
    std::vector<DiscoveredReceiver> receivers_;
};

TEST_F(ReceiverMatching, SelectionAndAddressFindTheirReceivers) {
    struct Row {
        const char* name;
        std::string selection, address;
        std::optional<std::string> selected, matching;
    };
    const std::vector<Row> rows{
        {"identity of the second, address of the first: list order for the one, identity for the other",
         "Studio|10.0.0.2", "10.0.0.1", "Den", "Studio"},
        {"UUID identity in another letter case", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0|10.9.9.9", "", std::nullopt,
         "Studio"},
        {"unknown identity: the address is not consulted for the match", "Attic|10.0.0.1", "10.0.0.1", "Den",
         std::nullopt},
        {"address only, Thunderbolt", "", "169.254.9.2", "Studio", "Studio"},
        {"address only, network", "", "192.168.5.1", "Den", "Den"},
        {"the USB address is not matched", "", "172.20.0.1", std::nullopt, std::nullopt},
        {"nothing at all matches nothing, even a receiver without a Thunderbolt address", "", "", std::nullopt,
         std::nullopt},
    };
    // Bare has no Thunderbolt, network or USB address. If a lookup compared empty strings, the
    // last row's empty address would equal one of these and find a receiver instead of none.
    receivers_.push_back(receiverNamed("Bare", "", "10.0.0.3", "", "", ""));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        session->link.selectedReceiverID.set(row.selection);
        // Written even when the row's address is empty, because a new session already holds the
        // address it dialled.
        session->link.receiverIP.set(row.address);
        EXPECT_EQ(serviceOf(session->selectedDiscoveredReceiver()), row.selected);
        EXPECT_EQ(serviceOf(session->matchingDiscoveredReceiver()), row.matching);
    }
}

TEST_F(ReceiverMatching, ColourProfileDiscoveryReplacesTheServiceList) {
    auto session = makeSession();
    session->link.selectedReceiverID.set("");
    session->link.receiverIP.set("10.7.7.7");
    EXPECT_FALSE(session->matchingDiscoveredReceiver());
    session->settings.colourProfileReceiverDiscovery = [] {
        return std::vector<DiscoveredReceiver>{receiverNamed("Loft", "", "10.7.7.7", "", "", "")};
    };
    EXPECT_EQ(serviceOf(session->matchingDiscoveredReceiver()), "Loft");
    EXPECT_FALSE(session->selectedDiscoveredReceiver()) << "the names still use the service's list";
}

TEST_F(ReceiverMatching, PreferenceKeysComeFromTheReceiverUUIDOrTheIdentity) {
    struct Row {
        const char* name;
        std::string selection, address;
        std::vector<std::string> keys;
    };
    const std::vector<Row> rows{
        {"a matched receiver with a UUID", "Studio|10.0.0.2", "", {"uuid:" + kUUID}},
        {"a matched receiver without one: its identity", "Den|10.0.0.1", "", {"id:Den|10.0.0.1"}},
        {"an unmatched UUID selection", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE|1.2.3.4", "",
         {"uuid:AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"}},
        {"address only", "", "10.9.9.9", {"ip:10.9.9.9"}},
        {"nothing", "", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        session->link.selectedReceiverID.set(row.selection);
        // Without this write the rows with an empty address would keep the dialled one, and the
        // last row would get an "ip:" key instead of an empty list.
        session->link.receiverIP.set(row.address);
        EXPECT_EQ(session->colourProfileReceiverKeys(), row.keys);
    }
}

TEST_F(ReceiverMatching, PreferenceKeysMoveTheReceiversOldEntriesToItsUUID) {
    // Studio's entry is stored under its identity, the form used before its UUID is known. Den's
    // entry is there to show that the move touches only the matched receiver.
    storeIdentityDictionary(*host_.defaults, kReceiverColourProfilesKey,
                            {{"id:Studio|10.0.0.2", "sRGB"}, {"id:Den|10.0.0.1", "imac"}});
    auto session = makeSession();
    session->link.selectedReceiverID.set("Studio|10.0.0.2");
    EXPECT_EQ(session->colourProfileReceiverKeys(), std::vector<std::string>{"uuid:" + kUUID});
    EXPECT_EQ(loadIdentityDictionary(*host_.defaults, kReceiverColourProfilesKey),
              (std::map<std::string, std::string>{{"id:Den|10.0.0.1", "imac"}, {"uuid:" + kUUID, "sRGB"}}));
}

TEST_F(ReceiverMatching, HintsDoNotOutliveAChangeOfIMac) {
    struct Row {
        const char* name;
        std::function<void(DisplaySenderSession&)> change;
        bool hintsKept;
    };
    const std::vector<Row> rows{
        {"the same address again", [](DisplaySenderSession& s) { s.link.receiverIP.set("169.254.1.2"); }, true},
        {"another address", [](DisplaySenderSession& s) { s.link.receiverIP.set("169.254.1.3"); }, false},
        {"another selection", [](DisplaySenderSession& s) { s.link.selectedReceiverID.set("Den|10.0.0.1"); }, true},
        {"the selection cleared", [](DisplaySenderSession& s) { s.link.selectedReceiverID.set(""); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();  // dials 169.254.1.2
        // Set before the hints are filled in, so that only the row's own change can clear them.
        session->link.selectedReceiverID.set("Studio|10.0.0.2");
        session->receiver.receiverSupportsHEVCDecodeHint = true;
        session->receiver.receiverAccessibilityTrustedHint.set(true);
        // The value is false on purpose: the checks below ask whether a hint is present, not
        // whether it is true.
        session->receiver.receiverInputMonitoringTrustedHint.set(false);
        // Making the session has already stored the dialled address. Removing it here means that a
        // stored value found later was written by the row's change.
        host_.defaults->removeObject("app.tarnwick.preferences.receiverIP");
        row.change(*session);
        EXPECT_EQ(session->receiver.receiverSupportsHEVCDecodeHint.has_value(), row.hintsKept);
        EXPECT_EQ(session->receiver.receiverAccessibilityTrustedHint.get().has_value(), row.hintsKept);
        EXPECT_EQ(session->receiver.receiverInputMonitoringTrustedHint.get().has_value(), row.hintsKept);
        // The expectation is taken from the row's name: rows with "address" in it must store the
        // address, the others must not. Renaming a row or adding one therefore changes what is
        // checked here.
        const bool addressWritten = std::string(row.name).find("address") != std::string::npos;
        EXPECT_EQ(host_.defaults->contains("app.tarnwick.preferences.receiverIP"), addressWritten)
            << "every write of the address stores it, a restated one too";
    }
}

TEST_F(ReceiverMatching, DidSetsRunAfterObserversAndSeeTheStoredValue) {
    auto session = makeSession();
    std::vector<std::string> seen;
    auto watch = session->link.receiverIP.subscribe(
        [&](const std::string& value) { seen.push_back("observer " + value + " over " + session->link.receiverIP.get()); });
    session->link.receiverIP.set("10.4.4.4");
    EXPECT_EQ(seen, std::vector<std::string>{"observer 10.4.4.4 over 169.254.1.2"});
    EXPECT_EQ(host_.defaults->stringForKey("app.tarnwick.preferences.receiverIP"), "10.4.4.4")
        << "the did-set stores the new value, not the old one";

    // The connected flag's did-set copies the input role for the off-main path.
    session->pointer.inputControlRole.set(InputControlRole::senderMaster);
    session->link.isConnected.set(false);
    // The copied role is shared with code off the main path, so it is read under its lock. The
    // guard is declared after the session and so releases the lock before the session is
    // destroyed.
    std::lock_guard lock(session->inbound.injection->lock);
    EXPECT_EQ(session->inbound.injection->role, InputControlRole::senderMaster);
}

TEST_F(ReceiverMatching, TextsRefreshedByADidSetSeeTheNewValue) {
    auto session = makeSession();
    // Starting from desktopMirror makes the later write a real change, and doing it before
    // subscribing keeps this refresh out of the recorded list.
    session->capture.captureSource.set(DisplayCaptureSource::desktopMirror);
    std::vector<DisplayCaptureSource> sourceSeen;
    auto summary = session->link.streamResolutionText.subscribe(
        [&](const std::string&) { sourceSeen.push_back(session->capture.captureSource.get()); });
    std::vector<DisplaySenderLanguage> languageSeen;
    auto status = session->link.statusText.subscribe(
        [&](const std::string&) { languageSeen.push_back(session->capture.language.get()); });
    session->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
    session->capture.language.set(DisplaySenderLanguage::german);
    // The two writes together publish the resolution text twice, and both times the source is
    // already extendedDesktop. A refresh made before the value was stored would have recorded
    // desktopMirror.
    EXPECT_EQ(sourceSeen, (std::vector<DisplayCaptureSource>{DisplayCaptureSource::extendedDesktop,
                                                              DisplayCaptureSource::extendedDesktop}));
    // The status text is published once, with German already in place.
    EXPECT_EQ(languageSeen, std::vector<DisplaySenderLanguage>{DisplaySenderLanguage::german});
    EXPECT_NE(session->link.statusText.get(), session->host().localization->text("sender.status.ready",
                                                                                   DisplaySenderLanguage::english));
}

TEST(ReceiverLogRedaction, TakesOutNamesAddressesAndKeys) {
    struct Row {
        std::string in, out;
    };
    // Sixty-four hex digits standing alone are replaced, but the same run glued to "word" is kept,
    // so a run must start at a word boundary. Thirty-one digits are too few, and a UUID passes
    // because its hyphens split it into groups of at most 12.
    const std::string key64(64, 'a');
    const std::vector<Row> rows{
        {"plain line 12:00 ok", "plain line 12:00 ok"},
        {"open /Users/anna/Library/x failed", "open /Users/<user>/Library/x failed"},
        {"open /home/bob failed", "open /home/<user> failed"},
        {"shared /Users/Shared/tk", "shared /Users/Shared/tk"},
        {"mail anna.b+tk@example.org sent", "mail <email> sent"},
        {"not a mail: a @ b", "not a mail: a @ b"},
        {"key=" + key64 + ";", "key=<hex>;"},
        {"uuid 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 kept", "uuid 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 kept"},
        {"31 hex " + std::string(31, 'f') + " kept", "31 hex " + std::string(31, 'f') + " kept"},
        {"word" + key64, "word" + key64},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(redactedReceiverLog(row.in), row.out) << row.in;
    // A large hostile log is scanned in one pass.
    const std::string big(4 << 20, '@');
    // 4 << 20 is 4,194,304 signs, none with a name or domain around it, so nothing is replaced and
    // the length stays the same. A scan that started over at each sign would make this test very
    // slow.
    EXPECT_EQ(redactedReceiverLog(big).size(), big.size());
}

}  // namespace
