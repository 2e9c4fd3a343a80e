// The nudge key store as the app runs it, with its keychain calls on queues of
// their own: no call waits for the keychain, and what the keychain answers
// later lands in the order it was asked, a forgotten receiver's included.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "discovery/NudgeKeyStore.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

const std::string kHexA = "00112233445566778899aabbccddeeff";
const std::string kHexB = "ffeeddccbbaa99887766554433221100";

// The keychain, held until the test pumps a queue: a call made on the
// caller's thread shows in the counts at once.
struct QueuedKeychain {
    NudgeSecretStore inner = NudgeSecretStore::inMemory();
    std::map<std::string, int> reads, writes, removals;
    std::shared_ptr<PumpedQueue> reads_ = std::make_shared<PumpedQueue>("app.tarnwick.test.reads", true);
    std::shared_ptr<PumpedQueue> changes = std::make_shared<PumpedQueue>("app.tarnwick.test.changes", true);
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    int announced = 0;

    std::shared_ptr<NudgeKeyStore> store() {
        NudgeSecretStore s;
        s.read = [this](const std::string& k) {
            ++reads[k];
            return inner.read(k);
        };
        s.write = [this](const std::string& k, const std::string& v) {
            ++writes[k];
            return inner.write(k, v);
        };
        s.remove = [this](const std::string& k) {
            ++removals[k];
            inner.remove(k);
        };
        auto made = std::make_shared<NudgeKeyStore>(defaults, s, NudgeKeychainQueues{reads_, changes});
        made->onStored = [this] { ++announced; };
        return made;
    }
    std::string entries() const {
        auto data = defaults->dataForKey(kNudgeReceiversKey);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
};

TEST(NudgeKeyStoreQueues, ASaveIsTakenAtOnceAndStoredOnTheChangeQueue) {
    QueuedKeychain k;
    auto store = k.store();
    ASSERT_TRUE(store->save("service:Den", kHexA, 4000));
    EXPECT_FALSE(store->save("uuid:Den", kHexA, 4000)) << "a refused form is refused at once";
    EXPECT_EQ(k.writes["service:Den"], 0) << "the save wrote on the caller's thread";
    EXPECT_EQ(k.reads["service:Den"], 0);
    EXPECT_TRUE(store->load().empty()) << "an entry before its key is in the keychain";

    k.changes->runUntilIdle();
    EXPECT_EQ(k.inner.read("service:Den"), kHexA);
    EXPECT_EQ(k.entries(), R"({"service:Den":{"port":4000}})");
    EXPECT_EQ(k.announced, 1);
    EXPECT_EQ(store->credential("Den"), (NudgeCredential{kHexA, 4000}));

    // The same credential again writes nothing; a new key is written once more.
    ASSERT_TRUE(store->save("service:Den", kHexA, 4000));
    ASSERT_TRUE(store->save("service:Den", kHexB, 4000));
    k.changes->runUntilIdle();
    EXPECT_EQ(k.writes["service:Den"], 2);
    EXPECT_EQ(k.announced, 2);
    EXPECT_EQ(store->credential("Den"), (NudgeCredential{kHexB, 4000}));
}

TEST(NudgeKeyStoreQueues, AKeyNotKnownYetIsReadOnTheReadQueueOnceWhateverChangeWaits) {
    QueuedKeychain k;
    auto first = k.store();
    ASSERT_TRUE(first->save("service:Den", kHexA, 4000));
    k.changes->runUntilIdle();
    ASSERT_EQ(k.inner.read("service:Den"), kHexA);

    // The app restarted: the key is read, once, on the read queue, while a
    // change (another receiver's write) still waits on its own queue.
    auto restarted = k.store();
    ASSERT_TRUE(restarted->save("service:Loft", kHexB, 5000));
    k.announced = 0;
    for (int step = 0; step < 3; ++step) EXPECT_TRUE(restarted->load().empty());  // the controller's 1 s steps
    EXPECT_EQ(k.reads["service:Den"], 0) << "a load read the keychain on the caller's thread";
    k.reads_->runUntilIdle();
    EXPECT_EQ(k.reads["service:Den"], 1);
    EXPECT_EQ(k.announced, 1) << "the key found is not announced";
    EXPECT_EQ(restarted->credential("Den"), (NudgeCredential{kHexA, 4000}));
    EXPECT_EQ(k.writes["service:Loft"], 0);
    k.changes->runUntilIdle();
    EXPECT_EQ(restarted->load().size(), 2u);
}

TEST(NudgeKeyStoreQueues, ForgettingTakesTheEntryAtOnceAndTheKeyAfterEveryEarlierChange) {
    QueuedKeychain k;
    auto store = k.store();
    ASSERT_TRUE(store->save("service:Den", kHexA, 4000));
    k.changes->runUntilIdle();

    // Den's entry goes at once; its item after the queue's earlier changes.
    ASSERT_TRUE(store->save("service:Loft", kHexB, 5000));
    store->forget("service:Den");
    store->forget("service:Loft");  // saved, not yet written
    EXPECT_EQ(k.entries(), "{}");
    EXPECT_TRUE(store->load().empty());
    EXPECT_EQ(k.removals["service:Den"], 0) << "the removal ran on the caller's thread";
    k.changes->runUntilIdle();
    EXPECT_FALSE(k.inner.read("service:Den"));
    EXPECT_FALSE(k.inner.read("service:Loft")) << "a save asked before the forget left its key";
    EXPECT_EQ(k.entries(), "{}") << "a save asked before the forget left its entry";

    // A read begun before a forget leaves nothing known.
    ASSERT_TRUE(store->save("service:Den", kHexA, 4000));
    k.changes->runUntilIdle();
    auto restarted = k.store();
    EXPECT_TRUE(restarted->load().empty());
    restarted->forget("service:Den");
    k.reads_->runUntilIdle();  // the read finds the key its removal has not taken yet
    k.defaults->set(kNudgeReceiversKey, DefaultsValue(bytesOf(R"({"service:Den":{"port":4000}})")));
    EXPECT_TRUE(restarted->load().empty()) << "the forgotten key was kept from the read";
    k.changes->runUntilIdle();
    EXPECT_FALSE(k.inner.read("service:Den"));
}

}  // namespace
}  // namespace tarnwick
