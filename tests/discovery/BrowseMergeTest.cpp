// A browse merged across interfaces: each service is news once when it comes
// and once when it has left every interface; names that come and go (mDNS
// churn over a long session) leave nothing behind, and the number followed
// stays bounded.
#include <gtest/gtest.h>

#include <string>

#include "discovery/BrowseMerge.hpp"

using namespace tarnwick;

TEST(BrowseMerge, AServiceIsNewsOnItsFirstInterfaceAndWhenItLeftTheLast) {
    BrowseMerge merge;
    EXPECT_TRUE(merge.added("_tarnwick._tcp|local|Den", 2));
    EXPECT_FALSE(merge.added("_tarnwick._tcp|local|Den", 3));
    EXPECT_FALSE(merge.added("_tarnwick._tcp|local|Den", 2)) << "again on the same interface";
    EXPECT_FALSE(merge.removed("_tarnwick._tcp|local|Den", 2));
    EXPECT_FALSE(merge.removed("_tarnwick._tcp|local|Den", 2)) << "not there any more";
    EXPECT_TRUE(merge.removed("_tarnwick._tcp|local|Den", 3));
    EXPECT_EQ(merge.size(), 0u);
    EXPECT_FALSE(merge.removed("_tarnwick._tcp|local|Never seen", 2));
    EXPECT_EQ(merge.size(), 0u);
}

TEST(BrowseMerge, TenThousandNamesThatComeAndGoLeaveTheMapAsItWas) {
    BrowseMerge merge;
    ASSERT_TRUE(merge.added("_tarnwick._tcp|local|Den", 2));  // one that stays throughout
    size_t announced = 0, withdrawn = 0;
    for (int i = 0; i < 10'000; ++i) {
        const std::string name = "_tarnwick._tcp|local|churn " + std::to_string(i);
        announced += merge.added(name, 2);
        merge.added(name, 3);
        merge.removed(name, 3);
        withdrawn += merge.removed(name, 2);
        merge.removed(name, 4);  // a withdrawal from an interface it never was on
    }
    EXPECT_EQ(announced, 10'000u);
    EXPECT_EQ(withdrawn, 10'000u);
    EXPECT_EQ(merge.size(), 1u);
}

TEST(BrowseMerge, AtMostTheCapIsFollowedAndRoomComesBack) {
    BrowseMerge merge;
    for (size_t i = 0; i < kMaxMergedServices; ++i) ASSERT_TRUE(merge.added("s" + std::to_string(i), 2));
    EXPECT_FALSE(merge.added("one too many", 2));
    EXPECT_FALSE(merge.removed("one too many", 2)) << "never announced, so never withdrawn";
    EXPECT_EQ(merge.size(), kMaxMergedServices);
    EXPECT_TRUE(merge.removed("s0", 2));
    EXPECT_TRUE(merge.added("one too many", 2));
}
