/*
 * Tests a pool that keeps returned packet buffers for reuse, and an accumulator that gathers dirty
 * rectangles until there are too many. The pool tests take buffers, give them back in a chosen
 * order and look at which pointer comes out next and how much is kept. A packet object returns its
 * buffer by itself when it is destroyed, also on another thread. Buffers taken directly must be
 * given back with the capacity they came with.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tiles/PacketBufferPool.hpp"
#include "tiles/TileDirtyRegionAccumulator.hpp"

namespace tarnwick {
namespace {

constexpr size_t MiB = 1'048'576;

TEST(PacketBufferPool, TakesFreshWholeMebibytesAndReusesWhatComesBack) {
    PacketBufferPool pool;
    auto first = pool.take(1);
    EXPECT_TRUE(first.fresh);
    EXPECT_EQ(first.capacity, MiB);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.data) % 64, 0u);
    pool.giveBack(first.data, first.capacity);

    auto again = pool.take(MiB);
    EXPECT_FALSE(again.fresh);
    EXPECT_EQ(again.data, first.data);
    // A buffer in use does not count as kept.
    EXPECT_EQ(pool.keptCount(), 0u);
    pool.giveBack(again.data, again.capacity);

    // One byte over a mebibyte no longer fits the kept buffer, so a fresh one of two mebibytes is
    // made.
    auto bigger = pool.take(MiB + 1);
    EXPECT_TRUE(bigger.fresh);
    EXPECT_EQ(bigger.capacity, 2 * MiB);
    pool.giveBack(bigger.data, bigger.capacity);
}

TEST(PacketBufferPool, BestFitPrefersTheEarliestOfEqualCapacities) {
    PacketBufferPool pool;
    auto four = pool.take(4 * MiB);
    auto twoA = pool.take(2 * MiB);
    auto twoB = pool.take(2 * MiB);
    pool.giveBack(four.data, four.capacity);
    pool.giveBack(twoA.data, twoA.capacity);
    pool.giveBack(twoB.data, twoB.capacity);

    // All three kept buffers are large enough. The 4 MiB one came back first but fits worse, and
    // of the two equal ones twoA was returned earlier. 4 + 2 MiB stay behind.
    auto taken = pool.take(1'500'000);
    EXPECT_FALSE(taken.fresh);
    EXPECT_EQ(taken.data, twoA.data);
    EXPECT_EQ(pool.keptBytes(), 6 * MiB);
    pool.giveBack(taken.data, taken.capacity);
}

TEST(PacketBufferPool, KeepsAtMostFourBuffersAndAtMost192MiB) {
    PacketBufferPool pool;
    std::vector<PacketBufferPool::Buffer> buffers;
    // All five are taken before one is returned, otherwise a single buffer would be reused.
    for (int i = 0; i < 5; ++i) buffers.push_back(pool.take(MiB));
    for (auto& b : buffers) pool.giveBack(b.data, b.capacity);
    EXPECT_EQ(pool.keptCount(), 4u);  // the fifth was freed (ASan reports a leak otherwise)
    EXPECT_EQ(pool.keptBytes(), 4 * MiB);

    PacketBufferPool large;
    auto a = large.take(100 * MiB);
    auto b = large.take(92 * MiB);
    auto c = large.take(MiB);
    large.giveBack(a.data, a.capacity);
    large.giveBack(b.data, b.capacity);
    // 100 + 92 reaches the limit exactly and is still kept.
    EXPECT_EQ(large.keptBytes(), 192 * MiB);
    large.giveBack(c.data, c.capacity);  // would exceed 192 MiB
    EXPECT_EQ(large.keptCount(), 2u);
}

TEST(PacketBufferPool, PooledPacketGivesItsBufferBackFromAnyThread) {
    auto pool = std::make_shared<PacketBufferPool>();
    auto packet = std::make_shared<PooledPacket>(pool, pool->take(100), 100);
    EXPECT_TRUE(packet->wasFresh());
    uint8_t* data = packet->data();
    // The move leaves the thread with the last reference, so the packet is destroyed there; the
    // join makes the count below reliable.
    std::thread([p = std::move(packet)]() mutable { p.reset(); }).join();
    EXPECT_EQ(pool->keptCount(), 1u);
    auto reused = pool->take(10);
    EXPECT_EQ(reused.data, data);
    pool->giveBack(reused.data, reused.capacity);

    // Outliving its pool, a packet frees its own buffer.
    auto orphan = std::make_unique<PooledPacket>(pool, pool->take(10), 10);
    pool.reset();
    orphan.reset();
}

TEST(TileDirtyRegionAccumulator, EmptyReportOrTooManyRectanglesMeansFullScan) {
    TileDirtyRegionAccumulator empty;
    empty.add({});
    EXPECT_TRUE(empty.isFullScan);
    // Full scan sticks: a later rectangle is not stored.
    empty.add({PixelRect{0, 0, 10, 10}});
    EXPECT_TRUE(empty.rectangles.empty());

    auto many = [](size_t n) { return std::vector<PixelRect>(n, PixelRect{1, 2, 3, 4}); };
    TileDirtyRegionAccumulator fits;
    fits.add(many(200));
    // 200 + 56 is exactly 256 and still fits; one more drops the whole list. Identical rectangles
    // are not merged.
    fits.add(many(56));
    EXPECT_FALSE(fits.isFullScan);
    EXPECT_EQ(fits.rectangles.size(), 256u);

    TileDirtyRegionAccumulator over;
    over.add(many(200));
    over.add(many(57));
    EXPECT_TRUE(over.isFullScan);
    EXPECT_TRUE(over.rectangles.empty());
}

}  // namespace
}  // namespace tarnwick
