/*
 * Checks a guard that accepts calls from blocks of its own queue and from a single thread outside
 * it. The first outside call fixes that thread, so the order of calls in each test decides which
 * thread is accepted.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/DispatchQueue.hpp"
#include "platform/QueueChecker.hpp"

namespace tarnwick {
namespace {

// Runs `body` in a block of `queue` and waits for its answer.
bool onQueue(const std::shared_ptr<DispatchQueue>& queue, const std::function<bool()>& body) {
    std::promise<bool> answer;
    // Capturing by reference holds because the caller waits for the answer before its locals go
    // away.
    queue->async([&] { answer.set_value(body()); });
    return answer.get_future().get();
}

TEST(QueueChecker, AcceptsItsQueueAndOneDrivingThreadOnly) {
    auto own = DispatchQueue::make("app.tarnwick.test.checker.own");
    auto other = DispatchQueue::make("app.tarnwick.test.checker.other");
    QueueChecker checker(own);
    EXPECT_TRUE(checker.calledOnValidQueue());  // fixes this thread
    EXPECT_TRUE(checker.calledOnValidQueue());
    EXPECT_TRUE(onQueue(own, [&] { return checker.calledOnValidQueue(); }));
    EXPECT_FALSE(onQueue(other, [&] { return checker.calledOnValidQueue(); }));
    bool fromThread = true;
    std::thread([&] { fromThread = checker.calledOnValidQueue(); }).join();
    EXPECT_FALSE(fromThread);
}

TEST(QueueChecker, TheFirstCallerOutsideTheQueueIsTheOneThread) {
    auto own = DispatchQueue::make("app.tarnwick.test.checker.first");
    QueueChecker checker(own);
    bool fromThread = false;
    // Joined before the next check, so this thread is surely the first outside caller. It stays
    // the accepted one even after it has ended.
    std::thread([&] { fromThread = checker.calledOnValidQueue(); }).join();
    EXPECT_TRUE(fromThread);
    EXPECT_FALSE(checker.calledOnValidQueue());
    EXPECT_TRUE(onQueue(own, [&] { return checker.calledOnValidQueue(); }));
}

}  // namespace
}  // namespace tarnwick
