/*
 * Checks a byte buffer for secrets that zeroes its memory before giving it back, cannot be copied
 * by accident and does not print its content. The buffers come from a memory resource that
 * inspects each block on return, so wiping is observed from outside the class. Moves hand the same
 * block on, while a clone takes a second one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory_resource>
#include <sstream>
#include <type_traits>
#include <vector>

#include "platform/SecretBytes.hpp"

using namespace tarnwick;

static_assert(!std::is_copy_constructible_v<SecretBytes>);
static_assert(!std::is_copy_assignable_v<SecretBytes>);
static_assert(std::is_nothrow_move_constructible_v<SecretBytes>);
static_assert(std::is_nothrow_move_assignable_v<SecretBytes>);
// A view converts implicitly; an owning copy never does.
static_assert(std::is_convertible_v<const SecretBytes&, ByteView>);
// Both directions between a secret and an ordinary byte vector must be spelled out, or a call
// could leave an unwiped copy behind unnoticed.
static_assert(!std::is_convertible_v<const SecretBytes&, Bytes>);
static_assert(!std::is_convertible_v<Bytes, SecretBytes>);

namespace {

// Hands out memory and, when it comes back, notes whether every byte was zero.
class WatchingMemory final : public std::pmr::memory_resource {
public:
    struct Release {
        std::size_t size;
        bool allZero;
    };
    std::vector<Release> releases;
    // Blocks handed out and not yet returned. Anything but zero at the end of a case means a leak
    // or a double return.
    int live = 0;

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        ++live;
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        const auto* first = static_cast<const uint8_t*>(p);
        // The bytes are read before the block goes on to the real allocator, since reading them
        // afterwards would be undefined.
        releases.push_back({bytes, std::all_of(first, first + bytes, [](uint8_t b) { return b == 0; })});
        --live;
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

const Bytes kKey(32, 0xA5);

}  // namespace

TEST(SecretBytesTest, MemoryIsWipedBeforeItGoesBack) {
    struct Case {
        const char* name;
        std::function<void(WatchingMemory&)> run;
    };
    const Case cases[] = {
        {"destruction", [](WatchingMemory& m) { SecretBytes s(kKey, &m); }},
        {"reassignment",
         [](WatchingMemory& m) {
             SecretBytes s(kKey, &m);
             // The temporary brings its own 16-byte block from the same resource, so the size of
             // the release shows that it was the old 32-byte block that went back.
             s = SecretBytes(Bytes(16, 0x11), &m);
             ASSERT_EQ(m.releases.size(), 1u);  // the old bytes went back at the assignment
             EXPECT_EQ(m.releases[0].size, 32u);
             EXPECT_EQ(s, Bytes(16, 0x11));
         }},
        {"wipe",
         [](WatchingMemory& m) {
             SecretBytes s(kKey, &m);
             s.wipe();
             EXPECT_TRUE(s.empty());
             EXPECT_EQ(m.live, 0);
         }},
        {"clone and original",
         [](WatchingMemory& m) {
             SecretBytes original(kKey, &m);
             SecretBytes copy = original.clone();
             EXPECT_EQ(m.live, 2);
             copy.wipe();
             EXPECT_EQ(original, kKey);  // the clone owned its own bytes
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchingMemory memory;
        // The buffers are local to the callback, so their destructors have run by the time the
        // counts are checked.
        c.run(memory);
        EXPECT_EQ(memory.live, 0);
        // Without this the loop below would pass on an empty list, having checked nothing.
        ASSERT_FALSE(memory.releases.empty());
        for (const auto& r : memory.releases) EXPECT_TRUE(r.allZero) << r.size << " bytes went back unwiped";
    }
}

TEST(SecretBytesTest, MoveHandsTheBufferOverAndLeavesTheSourceEmpty) {
    WatchingMemory memory;
    SecretBytes source(kKey, &memory);
    const uint8_t* buffer = source.data();
    SecretBytes target(std::move(source));
    EXPECT_TRUE(source.empty());  // NOLINT: the moved-from state is part of the contract
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(target.data(), buffer);
    EXPECT_EQ(memory.live, 1);
    EXPECT_TRUE(memory.releases.empty());

    SecretBytes assigned;
    assigned = std::move(target);
    EXPECT_TRUE(target.empty());  // NOLINT
    EXPECT_EQ(assigned, kKey);
    SecretBytes& same = assigned;
    assigned = std::move(same);  // a self-move keeps the bytes
    EXPECT_EQ(assigned, kKey);
    assigned.wipe();
    // After two moves and a self-move there is still a single release, so the one block was passed
    // along and never duplicated.
    ASSERT_EQ(memory.releases.size(), 1u);
    EXPECT_TRUE(memory.releases[0].allZero);
}

TEST(SecretBytesTest, EqualityPrintingAndAdoption) {
    const SecretBytes a(kKey);
    Bytes other = kKey;
    // Flips one bit of the last byte, so a comparison that skipped the end would wrongly call the
    // two equal.
    other.back() ^= 1;
    EXPECT_EQ(a, SecretBytes(kKey));
    EXPECT_NE(a, SecretBytes(other));
    // A prefix of the same bytes, 31 of 32, must differ by length alone.
    EXPECT_NE(a, SecretBytes(ByteView(kKey).first(31)));
    EXPECT_TRUE(a == ByteView(kKey));
    EXPECT_TRUE(kKey == a);
    EXPECT_FALSE(a == ByteView(other));
    EXPECT_EQ(SecretBytes(), SecretBytes(Bytes{}));
    EXPECT_EQ(SecretBytes(std::size_t{4}), Bytes(4, 0));
    EXPECT_TRUE(constantTimeEqual(Bytes{}, Bytes{}));
    EXPECT_FALSE(constantTimeEqual(Bytes{1}, Bytes{1, 2}));

    std::ostringstream printed;
    printed << a;
    // The length is all that may appear, so a secret that ends up in a log line does not reveal
    // its bytes.
    EXPECT_EQ(printed.str(), "SecretBytes(32 bytes)");

    // A copy to give away, because adopting empties its source and the key is still needed for the
    // comparison.
    Bytes drawn = kKey;
    const SecretBytes adopted = SecretBytes::adopt(std::move(drawn));
    EXPECT_EQ(adopted, kKey);
    EXPECT_TRUE(drawn.empty());  // NOLINT: adopt wipes and empties its source
}
