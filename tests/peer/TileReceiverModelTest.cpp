/*
 * Checks that decoding on a worker pool gives the same picture, the same counter and the same kind
 * of refusal as decoding in order. PacketBuilder assembles unframed packets, which the tests feed
 * to ReceiverModel with framing turned off. The packets hold enough exact entries in one run to
 * pass the model's threshold for using the pool; shorter runs in the first test cover the path on
 * the calling thread.
 */
#include <gtest/gtest.h>
#include <lz4.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/peer/TileReceiverModel.hpp"
#include "tiles/EncoderWorkerPool.hpp"

namespace tarnwick::testing {
namespace {

constexpr int kTile = 8;
constexpr int kWidth = 12 * kTile;  // 12 × 6 tiles
constexpr int kHeight = 6 * kTile;
constexpr int kCols = kWidth / kTile;

// A tile packet (unframed) built entry by entry.
class PacketBuilder {
public:
    void exact(int tile, uint32_t seed, bool compressed = true) {
        std::vector<uint8_t> pixels(size_t(kTile) * kTile * 4);
        // The compressed pattern repeats each value eight times so that LZ4 has something to
        // shrink; the raw one changes at every byte. The seed shifts all values, so tiles built
        // with seeds 5 and 900 differ.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(seed * 31 + (compressed ? i / 8 : i * 7));
        if (!compressed) return entry(tile, TilePacket::kindExact, 0, pixels);
        // With a buffer of the bound's size LZ4 cannot run out of room, so the result is used
        // without a check.
        std::vector<uint8_t> packed(size_t(LZ4_compressBound(int(pixels.size()))));
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()),
                                           reinterpret_cast<char*>(packed.data()), int(pixels.size()), int(packed.size()));
        packed.resize(size_t(n));
        entry(tile, TilePacket::kindExact, 1, packed);
    }
    // The head is valid and the payload is not: the three bytes end while LZ4 is still reading a
    // length, so decompression fails.
    void broken(int tile) { entry(tile, TilePacket::kindExact, 1, {0xFF, 0xFF, 0xFF}); }
    void copy(int tile, int dx, int dy) {
        std::vector<uint8_t> payload(4);
        // Negative offsets are stored in two's complement, -8 as 0xFFF8, and apply reads them back
        // as signed.
        TilePacket::putU16(payload.data(), uint16_t(int16_t(dx)));
        TilePacket::putU16(payload.data() + 2, uint16_t(int16_t(dy)));
        entry(tile, TilePacket::kindCopy, 0, payload);
    }
    // The header is written here because the entry count is known only once the entries have been
    // added.
    Bytes bytes() const {
        Bytes out(TilePacket::headerSize);
        TilePacket::Header h;
        h.tileSize = kTile;
        h.width = kWidth;
        h.height = kHeight;
        h.entryCount = count_;
        TilePacket::writeHeader(out.data(), h);
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    void entry(int tile, uint8_t kind, uint8_t compressed, const std::vector<uint8_t>& payload) {
        uint8_t head[TilePacket::entryHeadSize];
        TilePacket::writeEntryHead(head, uint32_t(tile), kCols, kind, compressed, uint32_t(payload.size()));
        body_.insert(body_.end(), head, head + sizeof head);
        body_.insert(body_.end(), payload.begin(), payload.end());
        ++count_;
    }
    Bytes body_;
    uint32_t count_ = 0;
};

// Decoded on a pool, a packet leaves the picture it leaves decoded in order:
// a tile twice in one run ends up with its later entry, and a copy reads the
// tiles the run before it wrote.
TEST(TileReceiverModel, PacketsDecodedOnWorkersEndAsInOrder) {
    PacketBuilder builder;
    for (int t = 0; t < 72; ++t) builder.exact(t, uint32_t(t), t % 3 != 0);
    // Tile 5 is already marked, so this entry makes the model decode the 72 waiting tiles on the
    // pool first and then begins a run of one.
    builder.exact(5, 900);  // again, in the same run
    // Tile 40 lies in row 3, column 4, so the copy reads tile 28 above it, which the pool has just
    // written.
    builder.copy(40, 0, -kTile);
    // Twelve entries are below the threshold of 32, so this last run is decoded on the calling
    // thread.
    for (int t = 60; t < 72; ++t) builder.exact(t, uint32_t(t + 500));
    const Bytes packet = builder.bytes();

    ReceiverModel inOrder(kWidth, kHeight, kTile);
    inOrder.apply(packet, false);
    EncoderPool pool(3);
    ReceiverModel onWorkers(kWidth, kHeight, kTile);
    onWorkers.useWorkers(&pool);
    onWorkers.apply(packet, false);
    EXPECT_EQ(onWorkers.picture(), inOrder.picture());
    EXPECT_EQ(onWorkers.compressedEntriesChecked(), inOrder.compressedEntriesChecked());

    // Both models could agree on the wrong entry, so tile 5 is also compared with a packet that
    // holds just the later one.
    PacketBuilder once;
    once.exact(5, 900);
    ReceiverModel single(kWidth, kHeight, kTile);
    single.apply(once.bytes(), false);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            const size_t i = size_t(y) * kWidth + size_t(5 * kTile + x);
            ASSERT_EQ(onWorkers.picture()[i], single.picture()[i]);
        }
}

TEST(TileReceiverModel, AnEntryThatDoesNotDecompressIsRefusedOnWorkersToo) {
    PacketBuilder builder;
    for (int t = 0; t < 64; ++t) {
        // The bad entry sits inside a run of 64, so it is refused in a pool task and the exception
        // has to reach the caller of apply.
        if (t == 20) builder.broken(t);
        else builder.exact(t, uint32_t(t));
    }
    EncoderPool pool(3);
    ReceiverModel model(kWidth, kHeight, kTile);
    model.useWorkers(&pool);
    try {
        model.apply(builder.bytes(), false);
        FAIL() << "the packet was taken";
    } catch (const std::runtime_error& error) {
        // The text is checked too, so that a refusal for another reason does not pass.
        EXPECT_NE(std::string(error.what()).find("does not decompress"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tarnwick::testing
