/*
 * Checks the pairing store's rules for pins and for the identity key against a test keychain that
 * is cleared around each fixture test. Most tests go through the store and then look at the raw
 * item beneath it, or plant a raw item and see how the store reads it. Small fake secret stores
 * and a fake keychain stand in where a lost race, a quiet read or a keychain error has to be
 * forced. Errors are checked by code, since callers tell the cases apart that way.
 */
#include <gtest/gtest.h>

#include <thread>

#include "pairing/PairingStore.hpp"
#include "protocol/NoiseError.hpp"

using namespace tarnwick;

namespace {

Bytes key(uint8_t fill) { return Bytes(32, fill); }

class PairingStoreTest : public ::testing::Test {
protected:
    // Items live outside the fixture object, so they are cleared before a test as well as after
    // it.
    void SetUp() override { clearTestKeychain(); }
    void TearDown() override { clearTestKeychain(); }
    std::shared_ptr<KeychainSecretStore> secrets =
        std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), false);
    // Built from secrets, which must therefore stay declared above it. Sharing that object lets a
    // test read or plant the raw items the store works on.
    PairingStore store{secrets};
    // A missing item gives an empty text, so comparisons fail cleanly instead of dereferencing
    // nothing.
    std::string storedText() { return stringOf(secrets->read(kReceiversAccount).value_or(Bytes{})); }
};

TEST_F(PairingStoreTest, EmptyStore) {
    EXPECT_TRUE(store.loadReceivers().empty());
    EXPECT_EQ(store.receiver("r1"), std::nullopt);
    EXPECT_EQ(store.identityKeyPair(), std::nullopt);
    // Removing an unknown id is no error; the result only says that nothing was removed.
    EXPECT_FALSE(store.unpin("r1"));
}

TEST_F(PairingStoreTest, WritesTheExactItemText) {
    auto pinned = store.pin("rec-1", key(7), "Studio", 1700000000.7);
    EXPECT_EQ(pinned.pairedAt, 1700000000.0);
    // The text is fixed to the byte: keys in alphabetical order, no spaces, and the time as a
    // whole number, 1700000000.7 having become 1700000000.
    EXPECT_EQ(storedText(), R"({"receivers":[{"name":"Studio","pairedAt":1700000000,"publicKey":")" +
                                base64Encode(key(7)) + R"(","recordID":"rec-1"}],"version":2})");
    // 32 bytes make 11 groups of up to three, and each group gives four characters: 44 with
    // padding.
    EXPECT_EQ(base64Encode(key(7)).size(), 44u);
}

TEST_F(PairingStoreTest, PinRules) {
    store.pin("a", key(1), "A", 10);
    store.pin("b", key(2), "B", 20);
    // Same id and key: updated in place, order kept.
    store.pin("a", key(1), "A2", 30);
    auto list = store.loadReceivers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "A2");
    EXPECT_EQ(list[0].pairedAt, 30);

    const auto before = storedText();
    try {
        // A different key for a known id is refused unless the caller names the key being
        // replaced. The stored text must stay untouched by the refusal.
        store.pin("a", key(9), "A", 40);
        FAIL();
    } catch (const PairingStoreError& e) {
        EXPECT_EQ(e.code(), PairingStoreErrorCode::alreadyPinned);
    }
    EXPECT_EQ(storedText(), before);

    // The last argument is the key expected to be pinned now. It matches key(1), so key(9) takes
    // its place.
    EXPECT_EQ(store.pin("a", key(9), "A", 40, key(1)).publicKey, key(9));
    try {
        // Replacing needs an existing pin, so an unknown id is refused instead of being added.
        store.pin("z", key(9), "Z", 40, key(1));
        FAIL();
    } catch (const PairingStoreError& e) {
        EXPECT_EQ(e.code(), PairingStoreErrorCode::notPinned);
    }
    // Bad arguments, here an empty id and a 31-byte key, raise NoiseError and not a store error.
    EXPECT_THROW(store.pin("", key(1), "x", 0), NoiseError);
    EXPECT_THROW(store.pin("c", Bytes(31, 1), "x", 0), NoiseError);

    // A long name is shortened, not refused: 100 characters become 64.
    EXPECT_EQ(store.pin("long", key(3), std::string(100, 'n'), 0).name, std::string(64, 'n'));
    EXPECT_TRUE(store.unpin("b"));
    EXPECT_EQ(store.receiver("b"), std::nullopt);
}

TEST_F(PairingStoreTest, RefusesThe33rdPin) {
    // Fills the list to its limit with r0 to r31, so r32 is the first id without room.
    for (int i = 0; i < 32; ++i) store.pin("r" + std::to_string(i), key(uint8_t(i)), "n", i);
    try {
        store.pin("r32", key(99), "n", 0);
        FAIL();
    } catch (const PairingStoreError& e) {
        EXPECT_EQ(e.code(), PairingStoreErrorCode::full);
    }
    EXPECT_EQ(store.loadReceivers().size(), 32u);
    store.pin("r5", key(5), "again", 1);  // an existing id still updates
}

TEST_F(PairingStoreTest, CorruptStoredListsAreReportedNotMigrated) {
    // A valid key for the rows that are broken elsewhere, so that each fails for its own reason:
    // an empty id, an id used twice, or a missing time.
    const std::string good = base64Encode(key(1));
    for (const std::string& text : std::vector<std::string>{
             std::string("not json"),
             std::string(R"({"receivers":[],"version":1})"),
             R"({"receivers":[{"name":"a","pairedAt":1,"publicKey":")" + base64Encode(Bytes(31, 1)) +
                 R"(","recordID":"a"}],"version":2})",
             R"({"receivers":[{"name":"a","pairedAt":1,"publicKey":")" + good + R"(","recordID":""}],"version":2})",
             R"({"receivers":[{"name":"a","pairedAt":1,"publicKey":")" + good + R"(","recordID":"a"},{"name":"b","pairedAt":1,"publicKey":")" +
                 good + R"(","recordID":"a"}],"version":2})",
             R"({"receivers":[{"name":"a","publicKey":")" + good + R"(","recordID":"a"}],"version":2})",
         }) {
        // Written straight to the secrets, because pin would never produce such a list. Each write
        // replaces the row before it.
        secrets->write(bytesOf(text), kReceiversAccount);
        try {
            store.loadReceivers();
            // Records the failure without leaving the test, so the remaining rows are still tried.
            ADD_FAILURE() << text;
        } catch (const PairingStoreError& e) {
            EXPECT_EQ(e.code(), PairingStoreErrorCode::corrupt) << text;
        }
    }
}

TEST_F(PairingStoreTest, IdentityIsMadeOnceAndConcurrentFirstUsesAgree) {
    // A stored identity one byte short must raise an error. It is removed afterwards so that the
    // threads below start with no identity.
    secrets->write(Bytes(31, 1), kIdentityAccount);
    EXPECT_THROW(store.identityKeyPair(), PairingStoreError);
    secrets->remove(kIdentityAccount);

    std::vector<NoiseKeyPair> results(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while threads run. Each
    // thread then writes only its own slot.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = PairingStore(secrets).loadOrCreateIdentity(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    EXPECT_EQ(store.identityKeyPair(), results[0]);
    // Only the private key is stored, and the pair is rebuilt from it on loading.
    EXPECT_EQ(secrets->read(kIdentityAccount), results[0].privateKey);
}

// Losing the add means that another caller's key should be there to read. If there is none, the
// store must report it rather than hand out a key that was never saved.
TEST_F(PairingStoreTest, LostAddRaceWithNothingStoredIsCorrupt) {
    // A store whose add always loses but never keeps anything.
    struct Liar final : PairingSecretStore {
        std::optional<Bytes> read(std::string_view, bool) override { return std::nullopt; }
        void write(ByteView, std::string_view) override {}
        void remove(std::string_view) override {}
        bool addIfAbsent(ByteView, std::string_view) override { return false; }
    };
    PairingStore liar(std::make_shared<Liar>());
    try {
        liar.loadOrCreateIdentity();
        FAIL();
    } catch (const PairingStoreError& e) {
        EXPECT_EQ(e.code(), PairingStoreErrorCode::corrupt);
    }
}

TEST_F(PairingStoreTest, QuietWrapperMakesReadsQuietAndKeychainFailuresCarryTheirStatus) {
    struct Recorder final : PairingSecretStore {
        std::vector<bool> quietReads;
        std::optional<Bytes> read(std::string_view, bool quiet) override {
            quietReads.push_back(quiet);
            return std::nullopt;
        }
        void write(ByteView, std::string_view) override {}
        void remove(std::string_view) override {}
        bool addIfAbsent(ByteView, std::string_view) override { return true; }
    };
    auto recorder = std::make_shared<Recorder>();
    QuietPairingSecrets quiet(recorder);
    quiet.read("x");
    // The wrapper overrides even an explicit false, so code handed a quiet store cannot cause a
    // prompt by accident.
    quiet.read("x", false);
    EXPECT_EQ(recorder->quietReads, (std::vector<bool>{true, true}));

    // Fails reads and writes with different statuses, so the checks below show that each status is
    // passed on and not replaced by a fixed one.
    struct LockedKeychain final : Keychain {
        std::optional<Bytes> read(std::string_view, std::string_view, bool) override {
            throw KeychainError(KeychainStatus::interactionNotAllowed);
        }
        void write(std::string_view, std::string_view, ByteView) override {
            throw KeychainError(KeychainStatus::serviceUnavailable);
        }
        void remove(std::string_view, std::string_view) override {}
        bool addIfAbsent(std::string_view, std::string_view, ByteView) override { return false; }
    };
    KeychainSecretStore locked("svc", false, std::make_shared<LockedKeychain>());
    try {
        // The keychain's own error must arrive as a store error with the keychain code, its status
        // kept; the failure mapping needs that status to tell a locked keyring from other trouble.
        locked.read("a", true);
        FAIL();
    } catch (const PairingStoreError& e) {
        EXPECT_EQ(e.code(), PairingStoreErrorCode::keychain);
        EXPECT_EQ(e.status(), KeychainStatus::interactionNotAllowed);
    }
    try {
        locked.write(Bytes{1}, "a");
        FAIL();
    } catch (const PairingStoreError& e) {
        EXPECT_EQ(e.status(), KeychainStatus::serviceUnavailable);
    }
}

}  // namespace
