/*
 * Sets published fields on live session objects and compares the text lines that come out. All but
 * the last test share one struct that holds a service with a single session; changes to its status
 * text, link flags and pairing state pass through echoSessionStatus into a shared vector of
 * strings. Pairing store failures are checked both as the exception's what() and as an echoed
 * line. The last test needs no service: it hands a finished line to statusLinesTo, which stores it
 * in a published string that a tray controller shows as its tooltip.
 */
#include <gtest/gtest.h>

#include "app/StatusItemController.hpp"
#include "app/StatusLineWiring.hpp"
#include "kit/MotionClock.hpp"
#include "pairing/PairingPolicy.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/app/FakeStatusItem.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

// A service with one session dialling 192.0.2.7, its lines echoed into `lines`.
struct EchoedSession {
    // Member order matters: the initialisers below run top to bottom, so the service is built from
    // a ready fixture, and destruction runs in reverse, so the fixture goes last.
    testing::ServiceFixture fixture;
    std::shared_ptr<DisplaySenderService> service = fixture.start(false);
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    // The returned handle keeps the echo going; resetting it ends the echo. The callback holds its
    // own shared pointer to the vector, so it never depends on the struct's address.
    std::shared_ptr<void> echo =
        echoSessionStatus(service, [lines = lines](const std::string& line) { lines->push_back(line); });
    std::shared_ptr<DisplaySenderSession> session;

    // Leaves `session` null when the service lists no session after the pump, which is why each
    // test asserts on it before doing anything else.
    EchoedSession() {
        service->addSession(TransportKind::networkLink);
        fixture.pump();
        if (service->sessions.get().empty()) return;
        session = service->sessions.get().back();
        session->link.receiverIP.set("192.0.2.7");
        // Drops whatever was echoed while the session was added and given its address, so the
        // tests can compare the whole vector from empty.
        lines->clear();
    }
};

TEST(StatusLineWiring, EachSessionsStatusBecomesOneLineNamingItsReceiver) {
    EchoedSession echoed;
    ASSERT_NE(echoed.session, nullptr);
    auto& session = echoed.session;
    auto& lines = echoed.lines;
    auto& echo = echoed.echo;
    session->link.statusText.set("Connecting…");
    session->link.statusText.set("Connecting…");  // the same text is said once
    // The two flags have no text of their own here: turning them on gives the lines "linked" and
    // "streaming". With the repeated status text said once, the five sets make four lines.
    session->link.isConnected.set(true);
    session->link.isStreaming.set(true);
    session->link.statusText.set("Connection failed: no route to host");
    EXPECT_EQ(*lines, (std::vector<std::string>{"tarnwick: 192.0.2.7: Connecting…", "tarnwick: 192.0.2.7: linked",
                                                "tarnwick: 192.0.2.7: streaming",
                                                "tarnwick: 192.0.2.7: Connection failed: no route to host"}));
    // After the handle is gone a new status text adds nothing, so the count stays at 4.
    echo.reset();
    session->link.statusText.set("Stopped");
    EXPECT_EQ(lines->size(), 4u);
}

TEST(StatusLineWiring, APairingCodeWaitingForThePersonIsSaidUntilItIsAnswered) {
    EchoedSession echoed;
    ASSERT_NE(echoed.session, nullptr);
    auto& session = echoed.session;
    session->link.statusText.set("Connected. Waiting for the iMac’s display profile…");
    session->pairing.pairingCode.set("482913");
    // Clearing the code says the earlier status text again although nobody set it anew. Two texts
    // therefore give three lines, and the third may equal the first because the code's line stands
    // between them.
    session->pairing.pairingCode.set(std::nullopt);
    EXPECT_EQ(*echoed.lines,
              (std::vector<std::string>{
                  "tarnwick: 192.0.2.7: Connected. Waiting for the iMac’s display profile…",
                  "tarnwick: 192.0.2.7: pairing: confirm the code 482913 on the pairing page of the Set Up Tarnwick "
                  "window when the receiver shows the same code",
                  "tarnwick: 192.0.2.7: Connected. Waiting for the iMac’s display profile…"}));
}

TEST(StatusLineWiring, AKeychainThatNoServiceAnswersIsSaidWithWhatProvidesOne) {
    // The advice about the Secret Service depends on the keychain status carried inside the
    // failure; the corrupt case below has only the general text.
    const PairingStoreFailureError unavailable(
        PairingStoreFailure{PairingStoreFailure::Case::keychain, KeychainStatus::serviceUnavailable, {}});
    EXPECT_NE(std::string(unavailable.what()).find("no Secret Service answered"), std::string::npos);
    EXPECT_NE(std::string(unavailable.what()).find("gnome-keyring"), std::string::npos);
    const PairingStoreFailureError corrupt(PairingStoreFailure::of(PairingStoreFailure::Case::corrupt));
    EXPECT_STREQ(corrupt.what(), "pairing store failure");

    // The terminal says it too when the session's pairing is blocked on it;
    // another keyring failure gets the status line alone.
    EchoedSession echoed;
    ASSERT_NE(echoed.session, nullptr);
    auto& session = echoed.session;
    auto& lines = echoed.lines;
    // A block for a corrupt store adds no line, so the next comparison can expect exactly one.
    session->pairing.pairingBlock.set(PairingBlock::keychain(PairingStoreFailure::of(PairingStoreFailure::Case::corrupt)));
    EXPECT_TRUE(lines->empty());
    session->pairing.pairingBlock.set(PairingBlock::keychain(
        PairingStoreFailure{PairingStoreFailure::Case::keychain, KeychainStatus::serviceUnavailable, {}}));
    EXPECT_EQ(*lines, (std::vector<std::string>{"tarnwick: 192.0.2.7: no Secret Service answered on the session bus: "
                                                "the gnome-keyring package provides one (KWallet does on KDE)"}));
}

// A Secret Service that answers without an unlocked login keyring is told
// apart from none at all, with what to do about it.
TEST(StatusLineWiring, AServiceWithoutAnUnlockedLoginKeyringIsSaidApartFromNoService) {
    const PairingStoreFailureError locked(
        PairingStoreFailure{PairingStoreFailure::Case::keychain, KeychainStatus::noUnlockedCollection, {}});
    // The two messages must exclude each other: this one may not contain the words used when
    // nothing answers at all.
    EXPECT_EQ(std::string(locked.what()).find("no Secret Service answered"), std::string::npos) << locked.what();
    EXPECT_NE(std::string(locked.what()).find("answers but has no unlocked login keyring"), std::string::npos);
    EchoedSession echoed;
    ASSERT_NE(echoed.session, nullptr);
    echoed.session->pairing.pairingBlock.set(PairingBlock::keychain(
        PairingStoreFailure{PairingStoreFailure::Case::keychain, KeychainStatus::noUnlockedCollection, {}}));
    // Has to stop the test on failure, since front() on an empty vector is undefined.
    ASSERT_EQ(echoed.lines->size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this text. What follows "unlock it" is left open.
    EXPECT_EQ(echoed.lines->front().rfind("tarnwick: 192.0.2.7: the Secret Service answers but has no unlocked login "
                                          "keyring: unlock it",
                                          0),
              0u)
        << echoed.lines->front();
}

TEST(StatusLineWiring, TheTraysTooltipCarriesTheLatestLine) {
    using testing::FakeStatusItem;
    // The sources below point at these two values, so they are declared before the controller and
    // outlive it.
    Published<std::string> latest;
    Published<bool> shows{true};
    auto record = std::make_shared<FakeStatusItem::Record>();
    StatusItemController::Sources sources;
    sources.statusLine = &latest;
    sources.showsMenuBarIcon = &shows;
    sources.language = [] { return DisplaySenderLanguage::english; };
    sources.reduceMotion = [] { return true; };
    sources.clock = std::make_shared<ManualMotionClock>(0);
    // Returns the key itself, so the tooltip can be compared without any translated text.
    sources.text = [](const std::string& key, DisplaySenderLanguage) { return key; };
    StatusItemController controller(std::make_unique<FakeStatusItem>(record), std::move(sources));
    controller.activate();
    EXPECT_EQ(record->toolTip, "sender.tooltip.top_bar");
    // The writer takes the "tarnwick: " prefix off before storing the line. The tooltip then shows
    // its fixed text, a line break and the stored line, without a call to refresh().
    const auto write = statusLinesTo(latest);
    write("tarnwick: 192.0.2.1: Connection failed: The connection timed out");
    EXPECT_EQ(latest.get(), "192.0.2.1: Connection failed: The connection timed out");
    EXPECT_EQ(record->toolTip, "sender.tooltip.top_bar\n192.0.2.1: Connection failed: The connection timed out");
    // Refreshing must neither lose the latest line nor append it a second time.
    controller.refresh();
    EXPECT_EQ(record->toolTip, "sender.tooltip.top_bar\n192.0.2.1: Connection failed: The connection timed out");
}

}  // namespace
}  // namespace tarnwick
