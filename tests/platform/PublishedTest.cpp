/*
 * Checks a value holder that tells its listeners of writes, and a lock that wraps a value. A write
 * calls the subscribers first, while the old value is still stored, then stores, then runs the
 * did-set steps with the old value in hand. A subscription lasts as long as its token, so the
 * tests keep the token in a variable. The lock is used through callbacks or by swapping the whole
 * value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Locked.hpp"
#include "platform/Published.hpp"

using namespace tarnwick;

TEST(Published, SubscribersHearTheNewValueBeforeThePropertyHoldsIt) {
    Published<int> p(1);
    std::vector<std::pair<int, int>> seen;  // (new value, property value at that moment)
    auto token = p.subscribe([&](const int& v) { seen.emplace_back(v, p.get()); });
    p.set(2);
    p.set(2);  // set() always tells
    ASSERT_EQ(seen.size(), 2u);
    // The first write finds 1 still stored. The second finds 2, stored by the first, so the pair
    // repeats the value.
    EXPECT_EQ(seen[0], (std::pair<int, int>{2, 1}));
    EXPECT_EQ(seen[1], (std::pair<int, int>{2, 2}));
    EXPECT_EQ(p.get(), 2);
}

TEST(Published, SetIfChangedTellsOnlyOnARealChange) {
    Published<std::string> p("a");
    int calls = 0;
    auto token = p.subscribe([&](const std::string&) { calls++; });
    EXPECT_FALSE(p.setIfChanged("a"));
    EXPECT_TRUE(p.setIfChanged("b"));
    EXPECT_EQ(calls, 1);
}

TEST(Published, DroppedTokenUnsubscribesAndSinkGetsCurrent) {
    Published<int> p(5);
    std::vector<int> seen;
    {
        auto token = p.sink([&](const int& v) { seen.push_back(v); });
        p.set(6);
        EXPECT_EQ(p.subscriberCount(), 1u);
    }
    p.set(7);
    EXPECT_EQ(seen, (std::vector<int>{5, 6}));
    EXPECT_EQ(p.subscriberCount(), 0u);

    // A token may outlive the property.
    Subscription late;
    {
        Published<int> shortLived(0);
        late = shortLived.subscribe([](const int&) {});
    }
    // The property is gone by now, so this reset must work without reaching it.
    late.reset();
    EXPECT_FALSE(late.isActive());
}

TEST(Published, HandlerMayUnsubscribeItself) {
    Published<int> p(0);
    int calls = 0;
    // Declared before the subscription so that the handler can capture it and drop it in the
    // middle of a notification.
    Subscription token;
    token = p.subscribe([&](const int&) {
        calls++;
        token.reset();
    });
    p.set(1);
    p.set(2);
    EXPECT_EQ(calls, 1);
}

TEST(Locked, WithHoldsTheLockAndReturnsTheResult) {
    Locked<std::vector<int>> v;
    v.with([](auto& x) { x.push_back(3); });
    EXPECT_EQ(v.with([](const auto& x) { return x.size(); }), 1u);
    EXPECT_EQ(v.exchange({}), (std::vector<int>{3}));
    EXPECT_TRUE(v.get().empty());
}

TEST(Published, DidSetRunsAfterTheStoreWithTheOldValueOnEveryWrite) {
    Published<int> p(1);
    std::vector<std::string> order;
    auto token = p.subscribe([&](const int& v) { order.push_back("told " + std::to_string(v)); });
    p.addDidSet([&](const int& old) {
        order.push_back("did-set " + std::to_string(old) + "->" + std::to_string(p.get()));
    });
    p.set(2);
    p.set(2);  // a write that restates the value still runs it
    EXPECT_FALSE(p.setIfChanged(2));
    EXPECT_TRUE(p.setIfChanged(3));
    EXPECT_EQ(order, (std::vector<std::string>{"told 2", "did-set 1->2", "told 2", "did-set 2->2", "told 3",
                                               "did-set 2->3"}));
}

TEST(Published, DidSetStepsRunInOrderAndMayWriteThePropertyAgain) {
    Published<int> p(0);
    std::vector<std::string> order;
    p.addDidSet([&](const int&) {
        order.push_back("clamp");
        if (p.get() > 10) p.set(10);  // a clamping setter: no deadlock, the next write runs the steps again
    });
    p.addDidSet([&](const int&) { order.push_back("then " + std::to_string(p.get())); });
    p.addDidSet(nullptr);
    // Storing 42 runs the first step, whose inner write of 10 runs both steps to the end. The
    // outer round then goes on with its second step, which reads 10 and not 42.
    p.set(42);
    EXPECT_EQ(p.get(), 10);
    EXPECT_EQ(order, (std::vector<std::string>{"clamp", "clamp", "then 10", "then 10"}));
}
