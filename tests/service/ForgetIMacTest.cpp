// Forgetting an iMac: only its pin, entries and nudge key go; this machine's
// identity goes with the last pin; the only session stays, cleared.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "discovery/ReceiverIdentity.hpp"
#include "pairing/PairingStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"
#include "service/PersistedSession.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/pairing/MemorySecrets.hpp"
#include "tests/pairing/PromptingSecrets.hpp"
#include "tests/service/ForgetFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

std::vector<std::string> pinnedRecords(const PairingCoordinator& pairing) {
    std::vector<std::string> out;
    for (const auto& r : pairing.store().loadReceivers()) out.push_back(r.recordID);
    return out;
}

}  // namespace

TEST(ForgetIMac, OneOfTwoLeavesTheOtherPinAndThisMachinesIdentity) {
    ServiceFixture f;
    TwoPairedIMacs imacs(f, *f.pairing);
    std::vector<std::string> signInsForgotten;
    f.service->forgetDriveSignIn = [&](const std::string& id) { signInsForgotten.push_back(id); };
    const auto firstRecord = imacs.first->wiring.pairingRecordID;
    bool done = false;
    f.service->forgetIMac(imacs.first, true, [&](bool) { done = true; });
    f.pump();
    ASSERT_TRUE(done);
    EXPECT_EQ(pinnedRecords(*f.pairing), std::vector<std::string>{imacs.second->wiring.pairingRecordID});
    EXPECT_TRUE(f.pairing->store().identityKeyPair().has_value());
    for (const char* key : {kReceiverDisplayProfilesKey, kReceiverIdentityPinsKey}) {
        auto entries = imacs.dictionary(key);
        EXPECT_FALSE(entries.contains(std::string("uuid:") + TwoPairedIMacs::kFirstUUID)) << key;
        EXPECT_TRUE(entries.contains(std::string("uuid:") + TwoPairedIMacs::kSecondUUID)) << key;
    }
    EXPECT_FALSE(imacs.nudgeKeyKept(TwoPairedIMacs::kFirstUUID));
    EXPECT_TRUE(imacs.nudgeKeyKept(TwoPairedIMacs::kSecondUUID));
    EXPECT_EQ(signInsForgotten, std::vector<std::string>{firstRecord});
    EXPECT_EQ(f.service->sessions.get(), (DisplaySenderService::SessionList{imacs.second}));
}

TEST(ForgetIMac, TheOnlySessionStaysClearedUnderANewRecordAndTheIdentityGoes) {
    ServiceFixture f;
    TwoPairedIMacs imacs(f, *f.pairing);
    f.service->forgetIMac(imacs.first, true);
    f.pump();
    const auto before = imacs.second->wiring.pairingRecordID;
    f.service->forgetIMac(imacs.second, true);
    f.pump();
    ASSERT_EQ(f.service->sessions.get().size(), 1u);
    auto kept = f.service->sessions.get()[0];
    EXPECT_EQ(kept, imacs.second);
    EXPECT_EQ(kept->link.receiverIP.get(), "");
    EXPECT_EQ(kept->link.selectedReceiverID.get(), "");
    EXPECT_NE(kept->wiring.pairingRecordID, before);
    EXPECT_TRUE(std::regex_match(kept->wiring.pairingRecordID,
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_TRUE(pinnedRecords(*f.pairing).empty());
    EXPECT_FALSE(f.pairing->store().identityKeyPair().has_value()) << "no paired receiver remains";
}

TEST(ForgetIMac, KeepingThePairingKeepsEverything) {
    ServiceFixture f;
    TwoPairedIMacs imacs(f, *f.pairing);
    imacs.second->pairing.pairingPolicy = PairingPolicy::optional;
    for (const auto& session : {imacs.first, imacs.second}) {
        f.service->forgetIMac(session, false);
        f.pump();
        EXPECT_EQ(pinnedRecords(*f.pairing).size(), 2u);
        EXPECT_TRUE(f.pairing->store().identityKeyPair().has_value());
        EXPECT_EQ(imacs.dictionary(kReceiverDisplayProfilesKey).size(), 2u);
        EXPECT_TRUE(imacs.nudgeKeyKept(TwoPairedIMacs::kFirstUUID));
    }
    EXPECT_EQ(f.service->sessions.get(), (DisplaySenderService::SessionList{imacs.second}))
        << "the first session still leaves the list; the only one stays";
}

TEST(ForgetIMac, ADeclinedStopForgetsNothing) {
    ServiceFixture f;
    f.setup.sessionHost.neighbours.builtIn.iMacOnlyInForce = [] { return true; };
    f.setup.sessionHost.neighbours.builtIn.turnIMacOnlyOff = [](const std::string&) { return false; };
    TwoPairedIMacs imacs(f, *f.pairing);
    bool done = false;
    f.service->forgetIMac(imacs.first, true, [&](bool) { done = true; });
    f.pump();
    EXPECT_FALSE(done);
    EXPECT_EQ(pinnedRecords(*f.pairing).size(), 2u);
    EXPECT_EQ(f.service->sessions.get().size(), 2u);
    EXPECT_EQ(imacs.dictionary(kReceiverIdentityPinsKey).size(), 2u);
}

TEST(ForgetIMac, ASessionNotInTheListIsLeftAlone) {
    ServiceFixture f;
    TwoPairedIMacs imacs(f, *f.pairing);
    auto stranger = f.service->makeSession(TransportKind::networkLink);
    f.service->forgetIMac(stranger, true);
    f.pump();
    EXPECT_EQ(pinnedRecords(*f.pairing).size(), 2u);
    EXPECT_EQ(f.service->sessions.get().size(), 2u);
}

namespace {

// The test keychain, except that changing it fails while `refuse` holds (a locked keyring).
class RefusingKeychain : public Keychain {
public:
    std::shared_ptr<Keychain> inner = testKeychain();
    bool refuse = false;
    std::optional<Bytes> read(std::string_view service, std::string_view account, bool quiet) override {
        return inner->read(service, account, quiet);
    }
    void write(std::string_view service, std::string_view account, ByteView data) override {
        if (refuse) throw KeychainError(KeychainStatus::interactionNotAllowed, "locked");
        inner->write(service, account, data);
    }
    void remove(std::string_view service, std::string_view account) override {
        if (refuse) throw KeychainError(KeychainStatus::interactionNotAllowed, "locked");
        inner->remove(service, account);
    }
    bool addIfAbsent(std::string_view service, std::string_view account, ByteView data) override {
        return inner->addIfAbsent(service, account, data);
    }
};

}  // namespace

// The completion hears whether the pin went: a keyring that refuses leaves it
// trusted, and the caller must be able to say so.
TEST(ForgetIMac, TheCompletionTellsWhetherThePairingWent) {
    for (const bool refuse : {false, true}) {
        ServiceFixture f;
        auto keychain = std::make_shared<RefusingKeychain>();
        f.pairing = std::make_unique<PairingCoordinator>(
            std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), false, keychain));
        f.setup.sessionHost.pairingCoordinator = f.pairing.get();
        TwoPairedIMacs imacs(f, *f.pairing);
        keychain->refuse = refuse;
        std::optional<bool> removed;
        f.service->forgetIMac(imacs.first, true, [&](bool went) { removed = went; });
        f.pump();
        ASSERT_TRUE(removed.has_value()) << refuse;
        EXPECT_EQ(*removed, !refuse);
        EXPECT_EQ(pinnedRecords(*f.pairing).size(), refuse ? 2u : 1u);
    }
}

// The names a logs bundle leaves out: those of every place the app keeps one
// (a session's receiver, the saved list's chosen service, identities naming a
// receiver in the per-receiver settings, the cable record, the pairings), and
// after an iMac is forgotten its names still, for the rest of the run.
TEST(ForgetIMac, TheNamesOfKeptAndForgottenIMacsAreAllKnown) {
    ServiceFixture f;
    TwoPairedIMacs imacs(f, *f.pairing);
    MonitorDisplayProfile profile;
    profile.receiverName = "Den iMac";
    profile.computerName = "Den Computer";
    imacs.first->receiver.activeProfile = profile;
    imacs.second->link.selectedReceiverID.set("Attic-iMac|169.254.7.7");
    storeIdentityDictionary(*f.defaults, kReceiverIdentityPinsKey,
                            {{"address:169.254.3.4", "receiver:Pinned iMac"}, {"computer:Study iMac", "uuid:X"}});
    storeIdentityDictionary(*f.defaults, kReceiverColourModesKey, {{"service:Hall-iMac", "match"}});
    storeIdentityDictionary(*f.defaults, "app.tarnwick.preferences.autoConnect.cable.v1",
                            {{"service", "service:Cable-iMac"}, {"identity", "uuid:" + std::string(TwoPairedIMacs::kFirstUUID)}});
    f.pump();
    const std::vector<std::string> expected = {"Den iMac",  "Den Computer", "Attic-iMac", "Pinned iMac",
                                               "Study iMac", "Hall-iMac",    "Cable-iMac", "iMac"};
    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const auto before = f.service->receiverNamesKept();
    for (const auto& name : expected) EXPECT_TRUE(has(before, name)) << name;
    for (const auto& name : before) EXPECT_FALSE(name.rfind("0A111111", 0) == 0 || name == "X") << name << " is no name";

    // Forgotten: the pins, the session and its profile go; the names stay known.
    bool done = false;
    f.service->forgetIMac(imacs.first, true, [&](bool) { done = true; });
    f.pump();
    ASSERT_TRUE(done);
    storeIdentityDictionary(*f.defaults, kReceiverIdentityPinsKey, {});
    const auto after = f.service->receiverNamesKept();
    for (const auto& name : {"Den iMac", "Den Computer", "Pinned iMac", "Study iMac"}) EXPECT_TRUE(has(after, name)) << name;
}

// A keyring whose prompt waits for the person holds only the keychain items:
// the main queue goes on, the session leaves the list and the list is saved
// at once (a quit meanwhile loses none of it), and the completion hears the
// keyring's answer when it lands; the identity stays while a pin remains.
TEST(ForgetIMac, AKeyringPromptHoldsOnlyTheKeychainItemsAndTheAnswerLandsLater) {
    using namespace std::chrono_literals;
    ServiceFixture f;
    auto keyring = std::make_shared<PromptingSecrets>();
    keyring->answer();
    f.pairing = std::make_unique<PairingCoordinator>(keyring);
    f.setup.sessionHost.pairingQueue = DispatchQueue::makeOnOwnThread("app.tarnwick.pairing");
    TwoPairedIMacs imacs(f, *f.pairing);
    keyring->promptAgain();
    // The person answers the prompt once the main queue has gone on, or after
    // a while whatever it does: a main queue that waits for the keyring comes
    // back only once the prompt is answered.
    std::mutex lock;
    std::condition_variable wentOn;
    bool mainWentOn = false;
    std::thread person([&] {
        keyring->waitForPrompt();
        std::unique_lock guard(lock);
        wentOn.wait_for(guard, 10s, [&] { return mainWentOn; });
        guard.unlock();
        keyring->answer();
    });
    const auto letThePersonAnswer = [&] {
        std::lock_guard guard(lock);
        mainWentOn = true;
        wentOn.notify_all();
    };
    struct AnswersAtTheEnd {
        std::function<void()> let;
        std::thread& person;
        ~AnswersAtTheEnd() {
            let();
            person.join();
        }
    } answers{letThePersonAnswer, person};
    std::optional<bool> removed;
    f.service->forgetIMac(imacs.first, true, [&](bool went) { removed = went; });
    f.pump();
    EXPECT_TRUE(keyring->waitForPrompt()) << "the pin's removal never reached the keyring";
    EXPECT_TRUE(keyring->prompting()) << "the main queue waited for the keyring";
    EXPECT_FALSE(removed.has_value()) << "heard before the keyring answered";
    letThePersonAnswer();
    EXPECT_EQ(f.service->sessions.get(), (DisplaySenderService::SessionList{imacs.second}));
    auto saved = f.defaults->dataForKey(kSessionsDefaultsKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(decodePersistedSessions(*saved).records.size(), 1u) << "the list is saved while the keyring waits";
    EXPECT_FALSE(imacs.dictionary(kReceiverIdentityPinsKey).contains(std::string("uuid:") + TwoPairedIMacs::kFirstUUID));

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!removed && std::chrono::steady_clock::now() < deadline) {
        f.pump();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(*removed);
    EXPECT_EQ(pinnedRecords(*f.pairing), std::vector<std::string>{imacs.second->wiring.pairingRecordID});
    EXPECT_TRUE(f.pairing->store().identityKeyPair().has_value()) << "a pin remains";
}

// The logs bundle's names of the pairings are read quietly (no prompt on the
// main queue); a keyring that cannot be read now still gives the pins the app
// knows already.
TEST(ForgetIMac, ThePairingsNamesAreReadQuietlyAndKnownWhileTheKeyringIsLocked) {
    ServiceFixture f;
    auto secrets = std::make_shared<MemorySecrets>();
    f.pairing = std::make_unique<PairingCoordinator>(secrets);
    f.setup.sessionHost.pairingCoordinator = f.pairing.get();
    auto service = f.start();
    f.pump();
    const auto record = service->sessions.get()[0]->wiring.pairingRecordID;
    f.pairing->pin(record, Bytes(32, 7), "Loft iMac", 1.0e9);
    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const int plainBefore = secrets->plainReads;
    EXPECT_TRUE(has(service->receiverNamesKept(), "Loft iMac"));
    EXPECT_EQ(secrets->plainReads, plainBefore) << "a read that may prompt";
    secrets->failing = true;
    EXPECT_TRUE(has(service->receiverNamesKept(), "Loft iMac")) << "the pin the app knows";
}
