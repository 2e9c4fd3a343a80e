#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "pairing/PairingCoordinator.hpp"
#include "tests/pairing/PairingFixtures.hpp"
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

namespace {

using tarnwick::pairingtest::storeFailureOf;
using tarnwick::testing::PromptingSecrets;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const PairedReceiver kStudio{"r1", Bytes(32, 1), "Studio", 10};
const PairedReceiver kDen{"r2", Bytes(32, 2), "Den", 20};

// A keyring that holds `pins` (and this machine's identity when `withIdentity`).
std::shared_ptr<PromptingSecrets> keyringHolding(const std::vector<PairedReceiver>& pins, bool withIdentity) {
    auto secrets = std::make_shared<PromptingSecrets>();
    secrets->keep(bytesOf(PairingStore::encodeReceivers(pins)), kReceiversAccount);
    if (withIdentity) secrets->keep(NoiseKeyPair::generate().privateKey, kIdentityAccount);
    return secrets;
}

// At the end of a case, however it ended: every prompt answered and every
// held read let go, so that no call is left waiting.
struct LetEverythingGo {
    std::shared_ptr<PromptingSecrets> secrets;
    ~LetEverythingGo() {
        secrets->releaseReads();
        secrets->answer();
    }
};

// A plain call of the coordinator, run on a queue of its own as the app's pairing queue does.
struct PlainCall {
    const char* what;
    std::function<void(PairingCoordinator&)> run;
};

}  // namespace

// While a plain call waits for the person at the keyring's prompt, a quiet
// lookup of another record, or of the very record the call changes, reads the
// keyring beside it and answers what the keyring holds at once; a cached
// answer comes at once too, and a keyring that really is locked still answers
// keychainLocked.
TEST(PairingCoordinatorTest, QuietLookupsAnswerAtOnceWhileAPlainCallWaitsAtThePrompt) {
    const std::vector<PlainCall> calls = {
        {"a repeat pairing's pin of r1",
         [](PairingCoordinator& c) { c.pin("r1", Bytes(32, 7), "Studio", 30, kStudio.publicKey); }},
        {"a first pairing's pin of r3",
         [](PairingCoordinator& c) {
             c.pinEnrolled("r3", Bytes(32, 3), "Attic", 30, std::nullopt,
                           std::get<NoiseKeyPair>(c.identity()).publicKey);
         }},
        {"forgetting r2", [](PairingCoordinator& c) { c.forget("r2"); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.what);
        auto secrets = keyringHolding({kStudio, kDen}, true);
        const auto identity = *PairingStore(secrets).identityKeyPair();
        PairingCoordinator coordinator(secrets);
        EXPECT_EQ(coordinator.pinnedReceiver("r9", true), std::nullopt);  // cached: not paired
        auto pairingQueue = std::async(std::launch::async, [&] { call.run(coordinator); });
        const LetEverythingGo letGo{secrets};
        ASSERT_TRUE(secrets->waitForPrompt());

        for (const auto& pinned : {kStudio, kDen}) {
            auto start = Clock::now();
            EXPECT_EQ(coordinator.pinnedReceiver(pinned.recordID, true), pinned) << pinned.recordID;
            EXPECT_LT(Clock::now() - start, 50ms) << "the quiet lookup of " << pinned.recordID << " waited";
            start = Clock::now();
            const auto snapshot = coordinator.snapshot(pinned.recordID, true);
            EXPECT_LT(Clock::now() - start, 50ms) << "the quiet snapshot of " << pinned.recordID << " waited";
            const auto* paired = std::get_if<PairingSnapshot::Paired>(&snapshot.value);
            ASSERT_TRUE(paired) << pinned.recordID;
            EXPECT_EQ(paired->pin, pinned);
            EXPECT_EQ(paired->identity, identity);
        }
        const auto start = Clock::now();
        EXPECT_EQ(coordinator.pinnedReceiver("r9", true), std::nullopt);
        EXPECT_LT(Clock::now() - start, 50ms) << "the cache waited";
        EXPECT_EQ(pairingQueue.wait_for(0s), std::future_status::timeout) << "the call went on without its prompt";

        secrets->answer();
        ASSERT_EQ(pairingQueue.wait_for(10s), std::future_status::ready);
        EXPECT_NO_THROW(pairingQueue.get());
        EXPECT_EQ(coordinator.pinnedReceiver("r1", true), PairingStore(secrets).receiver("r1"));
        EXPECT_EQ(coordinator.pinnedReceiver("r2", true), PairingStore(secrets).receiver("r2"));
    }

    // Making this machine's identity: the pins answer at once, and a paired
    // snapshot says at once that the identity is not there yet.
    auto secrets = keyringHolding({kStudio}, false);
    PairingCoordinator coordinator(secrets);
    auto pairingQueue = std::async(std::launch::async, [&] { return coordinator.identity(); });
    const LetEverythingGo letGo{secrets};
    ASSERT_TRUE(secrets->waitForPrompt());
    auto start = Clock::now();
    EXPECT_EQ(coordinator.pinnedReceiver("r1", true), kStudio);
    EXPECT_EQ(storeFailureOf([&] { coordinator.snapshot("r1", true); }), PairingStoreFailure::Case::identityMissing);
    EXPECT_LT(Clock::now() - start, 50ms) << "the quiet lookups waited for the identity's prompt";

    // A keyring that really is locked answers so, at once, and nothing is cached.
    secrets->lockForQuietReads(true);
    start = Clock::now();
    EXPECT_EQ(storeFailureOf([&] { coordinator.pinnedReceiver("r2", true); }), PairingStoreFailure::Case::keychainLocked);
    EXPECT_EQ(storeFailureOf([&] { coordinator.snapshot("r2", true); }), PairingStoreFailure::Case::keychainLocked);
    EXPECT_LT(Clock::now() - start, 50ms);
    secrets->lockForQuietReads(false);
    EXPECT_EQ(coordinator.pinnedReceiver("r2", true), std::nullopt) << "the locked answer was cached";

    secrets->answer();
    ASSERT_EQ(pairingQueue.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(std::holds_alternative<NoiseKeyPair>(pairingQueue.get()));
}

// A quiet lookup reads the keyring beside a plain change of the same record;
// whichever way the two interleave, the lookups after the change answer what
// the change left in the keyring, never the older answer the quiet read saw.
TEST(PairingCoordinatorTest, AQuietReadThatRacesAChangeLeavesNoStaleAnswer) {
    enum class Order {
        readChangeReturn,             // the read fetched, the change ran whole, then the read returned
        readChangeBeginsReturnEnds,   // the read fetched, the change began, the read returned, the change ended
        changeBeginsReadEnds,         // the change began, the read fetched and returned, the change ended
    };
    struct Row {
        const char* what;
        Order order;
        bool snapshotRead;  // the racing read is a quiet snapshot (else a quiet pinnedReceiver)
        std::function<void(PairingCoordinator&)> change;
    };
    const auto repin = [](PairingCoordinator& c) { c.pin("r1", Bytes(32, 7), "Studio", 30, kStudio.publicKey); };
    const auto enrol = [](PairingCoordinator& c) {
        c.pinEnrolled("r1", Bytes(32, 7), "Studio", 30, kStudio.publicKey, std::get<NoiseKeyPair>(c.identity()).publicKey);
    };
    const auto forget = [](PairingCoordinator& c) { c.forget("r1"); };
    const std::vector<Row> rows = {
        {"pin, run whole while the read is out", Order::readChangeReturn, false, repin},
        {"pin, begun while the read is out", Order::readChangeBeginsReturnEnds, false, repin},
        {"pin, read while it waits", Order::changeBeginsReadEnds, false, repin},
        {"first pairing's pin, run whole while the snapshot is out", Order::readChangeReturn, true, enrol},
        {"first pairing's pin, begun while the snapshot is out", Order::readChangeBeginsReturnEnds, true, enrol},
        {"forget, run whole while the read is out", Order::readChangeReturn, false, forget},
        {"forget, begun while the snapshot is out", Order::readChangeBeginsReturnEnds, true, forget},
        {"forget, read while it waits", Order::changeBeginsReadEnds, false, forget},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto secrets = keyringHolding({kStudio}, true);
        PairingCoordinator coordinator(secrets);
        const auto quietRead = [&] {
            if (row.snapshotRead)
                coordinator.snapshot("r1", true);
            else
                coordinator.pinnedReceiver("r1", true);
        };
        std::future<void> reading, changing;
        const LetEverythingGo letGo{secrets};
        if (row.order == Order::changeBeginsReadEnds) {
            changing = std::async(std::launch::async, [&] { row.change(coordinator); });
            ASSERT_TRUE(secrets->waitForPrompt());
            EXPECT_EQ(storeFailureOf(quietRead), std::nullopt);
        } else {
            secrets->holdQuietReads();
            reading = std::async(std::launch::async, quietRead);
            ASSERT_TRUE(secrets->waitForHeldRead());
            if (row.order == Order::readChangeReturn) secrets->answer();
            changing = std::async(std::launch::async, [&] { row.change(coordinator); });
            if (row.order == Order::readChangeReturn) {
                EXPECT_EQ(changing.wait_for(5s), std::future_status::ready) << "the change waited for a quiet read";
            } else {
                EXPECT_TRUE(secrets->waitForPrompt(5s)) << "the change waited for a quiet read";
            }
            secrets->releaseReads();
            ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
            EXPECT_NO_THROW(reading.get());
        }
        secrets->answer();
        ASSERT_EQ(changing.wait_for(10s), std::future_status::ready);
        EXPECT_NO_THROW(changing.get());

        const auto stored = PairingStore(secrets).receiver("r1");
        EXPECT_NE(stored, kStudio) << "the change did not change the keyring";
        EXPECT_EQ(coordinator.pinnedReceiver("r1", true), stored) << "a stale answer was cached";
        EXPECT_EQ(coordinator.pinnedReceiver("r1", false), stored) << "a stale answer was cached";
    }
}
