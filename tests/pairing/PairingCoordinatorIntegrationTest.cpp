// The pairing coordinator over the real keychain backend and the tests' own
// Secret Service (tests/support/FakeSecretService.py) on a private session
// bus: while a first pairing waits at the keyring's prompt (it stores this
// machine's identity, and no login keyring is made yet), a quiet lookup of a
// receiver pinned in a keyring that is open reads its pin at once instead of
// counting the keyring as locked.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "pairing/PairingCoordinator.hpp"
#include "tests/pairing/PairingFixtures.hpp"
#include "platform/Environment.hpp"
#include "platform/Keychain.hpp"
#include "tests/support/FakeSecretService.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using tarnwick::pairingtest::storeFailureOf;

}  // namespace

TEST(PairingCoordinatorIntegrationTest, AQuietLookupReadsAPinWhileAFirstPairingWaitsAtTheKeyringsPrompt) {
    tarnwick::testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    tarnwick::testing::TempDir folder;
    PairingCoordinator coordinator(
        std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), false, makeSecretServiceKeychain()));
    // Before the service: a call still waiting when the test stops returns
    // once the service has gone, and only then is its future waited for.
    std::future<std::variant<NoiseKeyPair, PairingStoreFailure>> pairing;
    const PairedReceiver den{"rec-den", Bytes(32, 0x42), "Den", 1700000000};
    tarnwick::testing::FakeSecretService service(
        folder.path(), bus.address(),
        {tarnwick::testing::FakeSecretService::keptItem(kPairingKeychainService, kReceiversAccount,
                                              bytesOf(PairingStore::encodeReceivers({den})))});
    if (!service.failure().empty()) GTEST_SKIP() << service.failure();
    Environment::set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Environment::unset("DISPLAY");
    // The app has looked at the keyring before (another iMac's page): the
    // service is known, and that iMac's answer is cached.
    EXPECT_EQ(coordinator.pinnedReceiver("rec-other", true), std::nullopt);

    pairing = std::async(std::launch::async, [&] { return coordinator.identity(); });
    ASSERT_TRUE(service.promptOpens(10s)) << service.said();

    // However the test ends, the person answers: no call is left waiting.
    struct AnswerAtTheEnd {
        const tarnwick::testing::FakeSecretService& service;
        const std::future<std::variant<NoiseKeyPair, PairingStoreFailure>>& pairing;
        ~AnswerAtTheEnd() {
            if (pairing.valid() && pairing.wait_for(0s) != std::future_status::ready) service.answer();
        }
    } answerAtTheEnd{service, pairing};

    auto start = Clock::now();
    std::optional<PairedReceiver> pin;
    EXPECT_EQ(storeFailureOf([&] { pin = coordinator.pinnedReceiver("rec-den", true); }), std::nullopt);
    EXPECT_LT(Clock::now() - start, 50ms) << "the quiet lookup waited for the pairing's prompt";
    EXPECT_EQ(pin, den);
    // A paired snapshot needs the identity the prompt still holds up: it says so at once.
    start = Clock::now();
    EXPECT_EQ(storeFailureOf([&] { coordinator.snapshot("rec-den", true); }), PairingStoreFailure::Case::identityMissing);
    EXPECT_LT(Clock::now() - start, 50ms) << "the quiet snapshot waited for the pairing's prompt";
    EXPECT_EQ(pairing.wait_for(0s), std::future_status::timeout) << "the identity was stored without its prompt";

    ASSERT_TRUE(service.answer()) << service.said();  // the person made the login keyring
    ASSERT_EQ(pairing.wait_for(10s), std::future_status::ready);
    const auto identity = pairing.get();
    ASSERT_TRUE(std::holds_alternative<NoiseKeyPair>(identity)) << service.said();
    const auto snapshot = coordinator.snapshot("rec-den", true);
    const auto* paired = std::get_if<PairingSnapshot::Paired>(&snapshot.value);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->pin, den);
    EXPECT_EQ(paired->identity, std::get<NoiseKeyPair>(identity));
}
