/*
 * Checks the in-memory keychain that stands in for the system one under the test host; it is
 * shared by the process, hence the clearing at both ends.
 */
#include <gtest/gtest.h>

#include "platform/Keychain.hpp"

using namespace tarnwick;

TEST(KeychainTest, TestHostGetsTheInMemoryKeychain) {
    clearTestKeychain();
    auto keychain = Keychain::system();
    EXPECT_EQ(keychain, testKeychain());
    EXPECT_EQ(keychain->read("svc", "acct", false), std::nullopt);
    keychain->write("svc", "acct", Bytes{1, 2});
    keychain->write("svc", "acct", Bytes{3});
    EXPECT_EQ(keychain->read("svc", "acct", true), (Bytes{3}));
    // The service is part of the key: other services never collide.
    EXPECT_EQ(keychain->read("drive", "acct", false), std::nullopt);
    // The literal is split after \x1F because a hex escape takes in all the hex digits that follow
    // it, and "a" is one.
    EXPECT_EQ(keychain->read("svc\x1F" "a", "cct", false), std::nullopt);
    EXPECT_FALSE(keychain->addIfAbsent("svc", "acct", Bytes{9}));
    EXPECT_TRUE(keychain->addIfAbsent("drive", "acct", Bytes{9}));
    EXPECT_EQ(keychain->read("svc", "acct", false), (Bytes{3}));
    keychain->remove("svc", "acct");
    keychain->remove("svc", "acct");  // a missing item is no error
    EXPECT_EQ(keychain->read("svc", "acct", false), std::nullopt);
    EXPECT_EQ(keychain->read("drive", "acct", false), (Bytes{9}));
    clearTestKeychain();
}
