// What the home pages and the setup assistant read of a session's pairing:
// the link's pin before the store's, a confirmed code or a sealed link
// counting as paired, and a store that cannot be read leaving the pin
// unknown (never "not paired").
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pairing/PairingCoordinator.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/input/EncryptedLaneFixture.hpp"
#include "tests/pairing/MemorySecrets.hpp"
#include "tests/session/SessionUnitHost.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using SessionPairingFacts = SessionOnUnitHost;

TEST_F(SessionPairingFacts, AnswersComeFromTheLinksPinThenTheStoreAndAFailedReadLeavesThemUnknown) {
    const Bytes linkKey(32, 0x11), storedKey(32, 0x22);
    using K = DisplaySenderSession::PinKnowledge;
    struct Case {
        const char* name;
        bool linkPin, storedPin, storeFails, confirmed, sealed;
        K knowledge;
        std::optional<bool> paired;
        std::optional<std::string> pairedName;
        std::optional<Bytes> key;
    };
    const Case cases[] = {
        {"nothing anywhere", false, false, false, false, false, K::notPinned, false, std::nullopt, std::nullopt},
        {"the link's pin", true, false, false, false, false, K::pinned, true, "Link iMac", linkKey},
        {"a pin in the store only", false, true, false, false, false, K::pinned, true, "Stored iMac", storedKey},
        {"the link's pin before the store's", true, true, false, false, false, K::pinned, true, "Link iMac", linkKey},
        {"a store that throws", false, false, true, false, false, K::unknown, std::nullopt, std::nullopt, std::nullopt},
        {"a store that throws, the code confirmed", false, false, true, true, false, K::unknown, true, std::nullopt,
         std::nullopt},
        {"a store that throws, the link sealed", false, false, true, false, true, K::unknown, true, std::nullopt,
         std::nullopt},
        {"a store that throws, the link's pin", true, false, true, false, false, K::pinned, true, "Link iMac", linkKey},
        {"a pin known already, the store throwing now", false, true, true, false, false, K::pinned, true, "Stored iMac",
         storedKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto secrets = std::make_shared<MemorySecrets>();
        PairingCoordinator coordinator(secrets);
        host_.pairingCoordinator = &coordinator;
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        const std::string record = session->wiring.pairingRecordID;
        if (c.storedPin) coordinator.pin(record, storedKey, "Stored iMac", 1.0e9);
        secrets->failing = c.storeFails;
        if (c.linkPin) session->pairing.pairingPin = PairedReceiver{record, linkKey, "Link iMac", 1.0e9};
        session->pairing.pairingConfirmed.set(c.confirmed);
        std::unique_ptr<inputtest::EncryptedLane> lane;
        if (c.sealed) {
            session->pairing.secureSession = SecureSession::make(true);
            lane = std::make_unique<inputtest::EncryptedLane>(session->pairing.secureSession->transportPointer());
        }

        EXPECT_EQ(session->pinKnowledge(), c.knowledge);
        EXPECT_EQ(session->hasPinnedReceiver(), c.knowledge == K::pinned);
        EXPECT_EQ(session->isPairedForDisplay(), c.paired);
        EXPECT_EQ(session->pairedReceiverName(), c.pairedName);
        EXPECT_EQ(session->pinnedPublicKey(), c.key);
        session.reset();
        host_.pairingCoordinator = &PairingCoordinator::shared();
    }
}

// A sealed link counts as paired only while its transport is open.
TEST_F(SessionPairingFacts, AClosedTransportNoLongerCountsAsPaired) {
    auto secrets = std::make_shared<MemorySecrets>();
    PairingCoordinator coordinator(secrets);
    host_.pairingCoordinator = &coordinator;
    auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    session->pairing.secureSession = SecureSession::make(true);
    inputtest::EncryptedLane lane(session->pairing.secureSession->transportPointer());
    ASSERT_EQ(session->isPairedForDisplay(), true);
    session->pairing.secureSession->transport().close();
    EXPECT_EQ(session->isPairedForDisplay(), false);
    EXPECT_EQ(session->pairing.secureSession->transport().phase(), SecureSessionPhase::encrypted)
        << "closed, yet still in its last phase";
    session.reset();
    host_.pairingCoordinator = &PairingCoordinator::shared();
}

}  // namespace
