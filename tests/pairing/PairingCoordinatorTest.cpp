#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pairing/PairingCoordinator.hpp"
#include "tests/pairing/PromptingSecrets.hpp"

using namespace tarnwick;

namespace {

// Counts reads and can be told to fail like a locked keychain.
class CountingSecrets final : public PairingSecretStore {
public:
    std::optional<Bytes> read(std::string_view account, bool quiet) override {
        ++reads;
        lastQuiet = quiet;
        if (quiet && locked) throw PairingStoreError::keychain(KeychainStatus::interactionNotAllowed);
        auto it = items.find(std::string(account));
        return it == items.end() ? std::nullopt : std::optional<Bytes>(it->second);
    }
    void write(ByteView data, std::string_view account) override { items[std::string(account)] = Bytes(data.begin(), data.end()); }
    void remove(std::string_view account) override { items.erase(std::string(account)); }
    bool addIfAbsent(ByteView data, std::string_view account) override {
        return items.emplace(std::string(account), Bytes(data.begin(), data.end())).second;
    }
    std::map<std::string, Bytes> items;
    int reads = 0;
    bool lastQuiet = false;
    bool locked = false;
};

}  // namespace

TEST(PairingCoordinatorTest, SnapshotsAndTheCache) {
    auto secrets = std::make_shared<CountingSecrets>();
    PairingCoordinator coordinator(secrets);
    EXPECT_EQ(coordinator.snapshot("r1", false), (PairingSnapshot{PairingSnapshot::Unpaired{"r1"}}));

    // A pin written behind the coordinator's back stays unseen by the cached lookup.
    PairingStore(secrets).pin("r1", Bytes(32, 4), "Studio", 5);
    const int readsBefore = secrets->reads;
    EXPECT_EQ(coordinator.pinnedReceiver("r1", true), std::nullopt);
    EXPECT_EQ(secrets->reads, readsBefore);

    // A pinned receiver without an identity.
    try {
        coordinator.snapshot("r1", false);
        FAIL();
    } catch (const PairingStoreFailureError& e) {
        EXPECT_EQ(e.failure(), PairingStoreFailure::of(PairingStoreFailure::Case::identityMissing));
    }
    auto identity = std::get<NoiseKeyPair>(coordinator.identity());
    auto snapshot = coordinator.snapshot("r1", true);
    EXPECT_TRUE(secrets->lastQuiet);
    const auto& paired = std::get<PairingSnapshot::Paired>(snapshot.value);
    EXPECT_EQ(paired.pin.name, "Studio");
    EXPECT_EQ(paired.identity, identity);
    EXPECT_EQ(coordinator.pinnedReceiver("r1", false)->publicKey, Bytes(32, 4));

    EXPECT_EQ(std::get<bool>(coordinator.forget("r1")), true);
    EXPECT_EQ(std::get<bool>(coordinator.forget("r1")), false);
    const int readsAfterForget = secrets->reads;
    EXPECT_EQ(coordinator.pinnedReceiver("r1", false), std::nullopt);
    EXPECT_EQ(secrets->reads, readsAfterForget);  // answered from the cache
    EXPECT_THROW(coordinator.pinnedReceiver("", false), PairingStoreFailureError);
    EXPECT_THROW(coordinator.snapshot("", false), PairingStoreFailureError);
}

TEST(PairingCoordinatorTest, LockedQuietReadIsLockedNeverUnpaired) {
    auto secrets = std::make_shared<CountingSecrets>();
    secrets->locked = true;
    PairingCoordinator coordinator(secrets);
    try {
        coordinator.pinnedReceiver("r1", true);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(PairingStoreFailure::from(e), PairingStoreFailure::of(PairingStoreFailure::Case::keychainLocked));
    }
    // Nothing was cached by the failed lookup.
    secrets->locked = false;
    PairingStore(secrets).pin("r1", Bytes(32, 1), "n", 0);
    EXPECT_TRUE(coordinator.pinnedReceiver("r1", true).has_value());
}

TEST(PairingCoordinatorTest, SharedCoordinatorUsesTheTestKeychain) {
    clearTestKeychain();
    auto& shared = PairingCoordinator::shared();
    auto first = std::get<NoiseKeyPair>(shared.identity());
    EXPECT_EQ(std::get<NoiseKeyPair>(shared.identity()), first);
    EXPECT_EQ(testKeychain()->read(kPairingKeychainService, kIdentityAccount, false), first.privateKey);
    clearTestKeychain();
}

TEST(PairingCoordinatorTest, PinningThroughTheCoordinatorAnswersPairedAtOnce) {
    auto secrets = std::make_shared<CountingSecrets>();
    PairingCoordinator coordinator(secrets);
    // Looked up before the first pairing: "not paired" is cached.
    EXPECT_EQ(coordinator.pinnedReceiver("r1", true), std::nullopt);

    const PairedReceiver stored = coordinator.pin("r1", Bytes(32, 7), "Studio", 12.5);
    EXPECT_EQ(stored.pairedAt, 12.0);
    const int readsAfterPin = secrets->reads;
    EXPECT_EQ(coordinator.pinnedReceiver("r1", true), stored);
    EXPECT_EQ(secrets->reads, readsAfterPin);  // from the refreshed cache
    EXPECT_EQ(PairingStore(secrets).receiver("r1"), stored);

    // Pairing again replaces the pin that the person expected to replace.
    const PairedReceiver again = coordinator.pin("r1", Bytes(32, 8), "Studio", 20, Bytes(32, 7));
    EXPECT_EQ(coordinator.pinnedReceiver("r1", false), again);

    // A failed pin leaves no cached answer: the next lookup reads the store.
    EXPECT_THROW(coordinator.pin("r1", Bytes(32, 9), "Other", 30), PairingStoreError);  // alreadyPinned
    const int readsAfterFailure = secrets->reads;
    EXPECT_EQ(coordinator.pinnedReceiver("r1", false), again);
    EXPECT_GT(secrets->reads, readsAfterFailure);
}

// A first pairing's pin checks this machine's identity in the same hold of
// the store: none, or another than the pairing ran with, pins nothing.
TEST(PairingCoordinatorTest, AFirstPairingPinsOnlyWithTheIdentityItRanWith) {
    auto secrets = std::make_shared<CountingSecrets>();
    PairingCoordinator coordinator(secrets);
    const auto failureOf = [&](ByteView ours) {
        try {
            coordinator.pinEnrolled("r1", Bytes(32, 7), "Studio", 12, std::nullopt, ours);
        } catch (const PairingStoreFailureError& e) {
            return std::optional(e.failure().kind);
        }
        return std::optional<PairingStoreFailure::Case>();
    };
    EXPECT_EQ(failureOf(Bytes(32, 1)), PairingStoreFailure::Case::identityMissing);
    const auto identity = std::get<NoiseKeyPair>(coordinator.identity());
    EXPECT_EQ(failureOf(Bytes(32, 1)), PairingStoreFailure::Case::identityChanged);
    EXPECT_EQ(coordinator.pinnedReceiver("r1", false), std::nullopt) << "nothing pinned after a refused pin";
    EXPECT_EQ(failureOf(identity.publicKey), std::nullopt);
    ASSERT_TRUE(coordinator.pinnedReceiver("r1", true).has_value());
    EXPECT_EQ(coordinator.pinnedReceiver("r1", true)->name, "Studio");
}

// While one call waits for the person at the keyring's prompt, nobody else
// waits with it: a cached answer comes at once, and a quiet lookup that would
// need the store answers as a locked keyring does after a short wait.
TEST(PairingCoordinatorTest, APromptThatWaitsHoldsUpNoQuietLookup) {
    auto secrets = std::make_shared<tarnwick::testing::PromptingSecrets>();
    PairingCoordinator coordinator(secrets);
    EXPECT_EQ(coordinator.pinnedReceiver("known", true), std::nullopt);  // cached: not paired
    std::variant<NoiseKeyPair, PairingStoreFailure> identity = PairingStoreFailure::of(PairingStoreFailure::Case::corrupt);
    std::thread pairingQueue([&] { identity = coordinator.identity(); });
    ASSERT_TRUE(secrets->waitForPrompt());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(coordinator.pinnedReceiver("known", true), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "the cache does not wait";
    try {
        coordinator.pinnedReceiver("other", true);
        ADD_FAILURE() << "a quiet lookup that needs the store answered while a prompt holds it";
    } catch (const PairingStoreFailureError& e) {
        EXPECT_EQ(e.failure(), PairingStoreFailure::of(PairingStoreFailure::Case::keychainLocked));
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, PairingCoordinator::kQuietStoreWait);
    EXPECT_LT(waited, 5.0);

    secrets->answer();
    pairingQueue.join();
    EXPECT_TRUE(std::holds_alternative<NoiseKeyPair>(identity));
    EXPECT_EQ(coordinator.pinnedReceiver("other", true), std::nullopt) << "the store answers again";
}
