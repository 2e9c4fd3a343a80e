/*
 * Decodes tile packets into a kept picture and compares that picture with captured frames. apply
 * checks framing and header, then walks the entries in packet order; exact and 4:2:0 entries go to
 * applyPixels, at once or gathered into a run for applyRun, while the other kinds change the
 * picture inside its switch. One flag per tile in lossy_ runs beside the picture, and the two
 * compare methods use it to choose how a tile is judged. Malformed input ends in a
 * std::runtime_error, and nothing is rolled back: what earlier entries wrote stays in the picture.
 */
#include "tests/peer/TileReceiverModel.hpp"

#include "tiles/EncoderWorkerPool.hpp"

#include <lz4.h>

#include <mutex>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tarnwick::testing {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("tile packet: " + what); }

// Copied bytewise because words inside a payload need not be aligned; the value comes out in host
// order, which applyPixels asserts to be little-endian.
uint32_t load32le(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint8_t clampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

size_t ReceivedPacket::count(uint8_t kind) const {
    return size_t(std::count_if(entries.begin(), entries.end(), [&](const ReceivedEntry& e) { return e.kind == kind; }));
}

// The input is tw * th luma bytes, then rows of tw bytes holding Cb and Cr in turn, one pair for a
// 2 × 2 block of pixels. Luma 16 maps to 0 and 235 to 255.
void decodeYuv420(const uint8_t* yuv, int tw, int th, uint32_t* out, size_t outStride) {
    const uint8_t* cbcr = yuv + size_t(tw) * size_t(th);
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            const double Y = (yuv[size_t(y) * tw + x] - 16) * 255.0 / 219.0;
            // With an odd size the last row or column has no pair of its own and borrows the one
            // before: at tw = 5, x = 4 gives 2, held to 1. A tile one pixel wide or high gets -1
            // here, so its chroma stays 0 and it decodes to grey.
            const int cy = std::min(y / 2, th / 2 - 1), cx = std::min(x / 2, tw / 2 - 1);
            double cb = 0, cr = 0;
            if (cy >= 0 && cx >= 0) {
                cb = (cbcr[size_t(cy) * tw + 2 * cx] - 128) * 255.0 / 224.0;
                cr = (cbcr[size_t(cy) * tw + 2 * cx + 1] - 128) * 255.0 / 224.0;
            }
            const uint8_t r = clampByte(Y + 1.5748 * cr);
            const uint8_t g = clampByte(Y - 0.187324 * cb - 0.468124 * cr);
            const uint8_t b = clampByte(Y + 1.8556 * cb);
            out[size_t(y) * outStride + x] = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        }
    }
}

ReceiverModel::ReceiverModel(int width, int height, int tile)
    : width_(width), height_(height), tile_(tile), cols_((width + tile - 1) / tile), rows_((height + tile - 1) / tile),
      picture_(size_t(width) * size_t(height), 0), lossy_(size_t(cols_) * size_t(rows_), 0) {}

// Looks ahead over the remaining entry heads without changing anything. It throws nothing itself:
// an entry that overruns the body ends the scan, and apply refuses that entry when it gets there.
// For a tile at y0 = 40 with th = 8 and dy = -8, the rows are 32 to 40.
std::pair<int, int> ReceiverModel::copySourceRows(ByteView body, size_t at, uint32_t first, uint32_t count) const {
    using namespace TilePacket;
    // Starts as an inverted range, so that the first copy found sets both ends.
    int from = height_, to = 0;
    for (uint32_t n = first; n < count && at + entryHeadSize <= body.size(); ++n) {
        const int col = getU16(body.data() + at), row = getU16(body.data() + at + 2);
        const uint8_t kind = body[at + 4];
        const uint32_t length = getU32(body.data() + at + 6);
        at += entryHeadSize;
        if (at + length > body.size()) break;
        if (kind == kindCopy && length == 4 && col < cols_ && row < rows_) {
            const TileGeometry g = tileGeometry(row * cols_ + col, cols_, tile_, width_, height_);
            const int sy = g.y0 + int16_t(getU16(body.data() + at + 2));
            // Clamped because the offset is not checked yet; a source outside the picture must not
            // widen the range beyond the rows that exist.
            from = std::min(from, std::clamp(sy, 0, height_));
            to = std::max(to, std::clamp(sy + g.th, 0, height_));
        }
        at += length;
    }
    return from < to ? std::pair{from, to} : std::pair{0, 0};
}

ReceivedPacket ReceiverModel::apply(ByteView packet, bool framed) {
    using namespace TilePacket;
    ByteView body = packet;
    if (framed) {
        if (packet.size() < framingSize) fail("shorter than its framing");
        // The length field counts the kind byte as well as the body, hence the 1: a body of 100
        // bytes is announced as 101.
        if (getU32(packet.data()) != packet.size() - framingSize + 1) fail("framing length does not match");
        if (packet[4] != 0x24) fail("kind byte is not tileFrame");
        body = packet.subspan(framingSize);
    }
    if (body.size() < headerSize) fail("shorter than its header");
    if (body[0] != version) fail("version is not 1");
    ReceivedPacket result;
    result.header = readHeader(body.data());
    const auto& h = result.header;
    if (int(h.width) != width_ || int(h.height) != height_ || int(h.tileSize) != tile_) fail("geometry differs");

    // The picture every copy of this packet reads: the one after the screens
    // entry, before the packet's first copy. Every other entry reads and writes
    // the current picture, in packet order. Only the rows the packet's copies
    // read are kept (from row `copyRowsFrom` on), so a packet costs what it
    // changes, not the whole picture.
    std::vector<uint32_t> beforeCopies;
    std::vector<uint8_t> lossyBeforeCopies;
    bool copiesStarted = false;
    int copyRowsFrom = 0;
    std::vector<PixelEntry> run;
    if (workers_ != nullptr) {
        runMark_.resize(lossy_.size(), 0);
        // A new number makes the marks of earlier packets stale, including those of a packet that
        // threw with a run still waiting. It is at least 1 before the first test, so the initial 0
        // marks no tile.
        ++runNumber_;
    }
    size_t at = headerSize;
    for (uint32_t n = 0; n < h.entryCount; ++n) {
        if (at + entryHeadSize > body.size()) fail("entry head past the end");
        ReceivedEntry entry;
        const int col = getU16(body.data() + at), row = getU16(body.data() + at + 2);
        entry.kind = body[at + 4];
        entry.compressed = body[at + 5];
        entry.length = getU32(body.data() + at + 6);
        at += entryHeadSize;
        if (at + entry.length > body.size()) fail("payload past the end");
        // Must come before the tile index is formed: a column past the end would otherwise turn
        // into a valid index in the next row.
        if (col >= cols_ || row >= rows_) fail("tile outside the picture");
        entry.tile = row * cols_ + col;
        const uint8_t* payload = body.data() + at;
        at += entry.length;
        const TileGeometry g = tileGeometry(entry.tile, cols_, tile_, width_, height_);
        const size_t tilePixels = size_t(g.tw) * size_t(g.th);

        if (entry.kind == kindExact || entry.kind == kindExactDeepSDR || entry.kind == kindExactDeepHDR ||
            entry.kind == kindMotion) {
            if (entry.compressed > 1) fail("compressed byte is neither 0 nor 1");
            result.entries.push_back(entry);
            if (workers_ == nullptr) {
                // Counted before decoding, as applyRun does, so both paths reach the same count
                // for a packet that is accepted.
                if (entry.compressed == 1) ++compressedChecked_;
                applyPixels(entry, payload, plain_);
                continue;
            }
            // A tile already in the run ends it: its entries take effect in order.
            if (runMark_[size_t(entry.tile)] == runNumber_) applyRun(run);
            // Set after applyRun, which moves runNumber_ on. Marking first would store the old
            // number, and a further entry for this tile in the new run would go unnoticed.
            runMark_[size_t(entry.tile)] = runNumber_;
            // The entry keeps a pointer into the packet, not a copy of the bytes; this holds
            // because the run is local and never outlives this call.
            run.push_back({entry, payload});
            continue;
        }
        // The kinds below read or change the current picture, so waiting tiles have to be written
        // first. Without workers the run is empty and this does nothing.
        applyRun(run);

        // Decompress the kinds that may be compressed (into a buffer kept
        // from entry to entry).
        Bytes& plain = plain_;
        // The result points into the packet or into plain_, so it is valid until plain_ is next
        // used. LZ4 returns a negative number for bad data and the byte count otherwise; the one
        // equality test covers both failure and a short result.
        const auto expand = [&](size_t expected) -> const uint8_t* {
            if (entry.compressed > 1) fail("compressed byte is neither 0 nor 1");
            if (entry.compressed == 0) {
                if (entry.length != expected) fail("raw payload of the wrong size");
                return payload;
            }
            plain.resize(expected);
            const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(payload), reinterpret_cast<char*>(plain.data()),
                                                int(entry.length), int(expected));
            ++compressedChecked_;
            if (got != int(expected)) fail("LZ4 payload does not decompress to the size of its kind");
            return plain.data();
        };

        switch (entry.kind) {
        case kindCopy: {
            if (entry.compressed != 0 || entry.length != 4) fail("copy entry of the wrong form");
            entry.dx = int16_t(getU16(payload));
            entry.dy = int16_t(getU16(payload + 2));
            const int sx = g.x0 + entry.dx, sy = g.y0 + entry.dy;
            if (sx < 0 || sy < 0 || sx + g.tw > width_ || sy + g.th > height_) fail("copy source outside the picture");
            if (!copiesStarted) {
                // `at` already stands behind this entry's payload, so head and payload are
                // subtracted to let the scan begin with this very copy.
                const auto [from, to] = copySourceRows(body, at - entryHeadSize - entry.length, n, h.entryCount);
                copyRowsFrom = from;
                beforeCopies.assign(picture_.begin() + ptrdiff_t(size_t(from) * width_),
                                    picture_.begin() + ptrdiff_t(size_t(to) * width_));
                lossyBeforeCopies = lossy_;
                copiesStarted = true;
            }
            // beforeCopies begins at row copyRowsFrom, so the source row is shifted by it: with
            // rows 32 to 40 kept, picture row 35 is row 3 of the buffer.
            for (int y = 0; y < g.th; ++y)
                for (int x = 0; x < g.tw; ++x)
                    picture_[size_t(g.y0 + y) * width_ + g.x0 + x] =
                        beforeCopies[size_t(sy + y - copyRowsFrom) * width_ + sx + x];
            // The source need not lie on the tile grid and may touch several tiles; one lossy tile
            // among them makes the result lossy. With 8-pixel tiles and sx = 12, columns 1 and 2
            // are looked at. The flags come from the same moment as the copied pixels.
            bool anyLossy = false;
            for (int r = sy / tile_; r <= (sy + g.th - 1) / tile_; ++r)
                for (int c = sx / tile_; c <= (sx + g.tw - 1) / tile_; ++c)
                    anyLossy = anyLossy || lossyBeforeCopies[size_t(r * cols_ + c)];
            lossy_[size_t(entry.tile)] = anyLossy ? 1 : 0;
            break;
        }
        case kindResidual: {
            // Eight bytes precede the pixel words: byte 0 names the kind that decides the channel
            // width, and bytes 4 and 5 hold the signed dx.
            const uint8_t* p = expand(tilePixels * 4 + 8);
            const uint8_t base = p[0];
            entry.dx = int16_t(getU16(p + 4));
            const int sx = g.x0 + entry.dx;
            // Rows need no check, since a residual reads the tile's own rows.
            if (sx < 0 || sx + g.tw > width_) fail("residual source outside the picture");
            // The source is the current picture, including tiles this packet
            // replaced earlier; read in full before the tile is written, since
            // it overlaps the tile itself.
            std::vector<uint32_t> src(tilePixels);
            for (int y = 0; y < g.th; ++y)
                std::copy_n(picture_.begin() + ptrdiff_t(size_t(g.y0 + y) * width_ + sx), g.tw, src.begin() + ptrdiff_t(y) * g.tw);
            const bool deep = base == kindExactDeepSDR || base == kindExactDeepHDR;
            for (int y = 0; y < g.th; ++y)
                for (int x = 0; x < g.tw; ++x) {
                    const uint32_t r = load32le(p + 8 + (size_t(y) * g.tw + x) * 4);
                    const uint32_t s = src[size_t(y) * g.tw + x];
                    uint32_t v;
                    // Channels add modulo their width, and the mask drops the carry and the higher
                    // channels: 250 + 10 gives 4 in 8 bits, 1020 + 10 gives 6 in 10 bits. The top
                    // byte is taken from the residual in the 8-bit form, but the top two bits from
                    // the source in the deep form.
                    if (!deep) {
                        v = (r & 0xFF000000u);
                        for (int c = 0; c < 3; ++c) v |= ((((s >> (8 * c)) + (r >> (8 * c))) & 0xFFu) << (8 * c));
                    } else {
                        v = s & 0xC0000000u;
                        for (int c = 0; c < 3; ++c) v |= ((((s >> (10 * c)) + (r >> (10 * c))) & 1023u) << (10 * c));
                    }
                    picture_[size_t(g.y0 + y) * width_ + g.x0 + x] = v;
                }
            lossy_[size_t(entry.tile)] = 0;
            break;
        }
        case kindScreens: {
            if (entry.compressed != 0 || entry.length != 4 || entry.tile != 0) fail("screens entry of the wrong form");
            const uint8_t save = payload[0], restore = payload[1];
            // Saving comes before restoring, so one entry can put the current picture away and
            // bring back another. The lossy flags travel with the pixels; otherwise compare would
            // judge restored tiles by the wrong rule.
            if (save != noScreen) {
                if (save > 2) fail("screen slot out of range");
                screens_[save] = picture_;
                screenLossy_[save] = lossy_;
            }
            if (restore != noScreen) {
                if (restore > 2 || screens_[restore].empty()) fail("restore of an empty screen slot");
                picture_ = screens_[restore];
                lossy_ = screenLossy_[restore];
            }
            break;
        }
        case kindPatch: {
            if (entry.compressed != 0 || entry.length < 4) fail("patch entry of the wrong form");
            const int count = getU16(payload + 2);
            entry.pixels = count;
            // Indices come first, then the words, at 2 and 4 bytes a pixel. A count of 3 needs 22
            // bytes: indices from offset 4, words from offset 10.
            if (entry.length != uint32_t(6 * count + 4)) fail("patch length does not match its count");
            for (int j = 0; j < count; ++j) {
                const int index = getU16(payload + 4 + 2 * j);
                if (index >= int(tilePixels)) fail("patch index outside the tile");
                const uint32_t v = load32le(payload + 4 + 2 * size_t(count) + 4 * size_t(j));
                // The index runs row by row within the tile's real width: in a tile 8 wide, 19 is
                // row 2, column 3. The tile's lossy flag is left as it was.
                picture_[size_t(g.y0 + index / g.tw) * width_ + g.x0 + index % g.tw] = v;
            }
            break;
        }
        default:
            fail("unknown entry kind " + std::to_string(entry.kind));
        }
        result.entries.push_back(entry);
    }
    // Entries still waiting at the end of the packet are written here; without this call a packet
    // ending in exact tiles would lose them.
    applyRun(run);
    if (at != body.size()) fail("bytes after the last entry");
    return result;
}

// May run on several threads at once for different tiles. It writes just the tile's pixels and its
// flag, which is a separate byte, and takes the buffer from the caller so that threads do not
// share one. Sizes are checked before the first write, so a refused entry leaves its tile
// untouched.
void ReceiverModel::applyPixels(const ReceivedEntry& entry, const uint8_t* payload, Bytes& scratch) {
    using namespace TilePacket;
    const TileGeometry g = tileGeometry(entry.tile, cols_, tile_, width_, height_);
    const size_t tilePixels = size_t(g.tw) * size_t(g.th);
    const bool motion = entry.kind == kindMotion;
    // An 8 × 8 tile takes 96 bytes as 4:2:0 and 256 as 32-bit words.
    const size_t expected = motion ? tilePixels * 3 / 2 : tilePixels * 4;
    const uint8_t* p = payload;
    if (entry.compressed == 0) {
        if (entry.length != expected) fail("raw payload of the wrong size");
    } else {
        scratch.resize(expected);
        const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(payload), reinterpret_cast<char*>(scratch.data()),
                                            int(entry.length), int(expected));
        if (got != int(expected)) fail("LZ4 payload does not decompress to the size of its kind");
        p = scratch.data();
    }
    if (motion) {
        decodeYuv420(p, g.tw, g.th, picture_.data() + size_t(g.y0) * width_ + g.x0, size_t(width_));
        lossy_[size_t(entry.tile)] = 1;
        return;
    }
    // Little-endian words, as the picture holds them on this host.
    static_assert(std::endian::native == std::endian::little);
    for (int y = 0; y < g.th; ++y)
        std::memcpy(picture_.data() + size_t(g.y0 + y) * width_ + g.x0, p + size_t(y) * g.tw * 4, size_t(g.tw) * 4);
    lossy_[size_t(entry.tile)] = 0;
}

// Needs a run without repeated tiles, which apply ensures through runMark_. Compressed entries are
// counted up front on the calling thread because the counter is not atomic.
void ReceiverModel::applyRun(std::vector<PixelEntry>& run) {
    if (run.empty()) return;
    for (const auto& e : run)
        if (e.entry.compressed == 1) ++compressedChecked_;
    // Each entry writes its own tile only; the first refusal in packet order is the one reported.
    constexpr int serialRun = 32;
    if (workers_ == nullptr || int(run.size()) < serialRun) {
        for (const auto& e : run) applyPixels(e.entry, e.payload, plain_);
    } else {
        std::mutex lock;
        size_t firstRefused = run.size();
        std::string refusal;
        // Exceptions are caught inside the task and thrown again on the calling thread. The tasks
        // refer to locals of this function, so the call must not return before they have ended.
        workers_->runSplit(int(run.size()), 0, [&](int i) {
            thread_local Bytes scratch;
            try {
                applyPixels(run[size_t(i)].entry, run[size_t(i)].payload, scratch);
            } catch (const std::runtime_error& error) {
                std::lock_guard guard(lock);
                // Tasks may fail in any order; if entries 40 and 12 both fail, the message of 12
                // is kept, whichever came first.
                if (size_t(i) < firstRefused) {
                    firstRefused = size_t(i);
                    refusal = error.what();
                }
            }
        });
        // Thrown directly, since the saved text already carries the prefix that fail adds.
        if (firstRefused < run.size()) throw std::runtime_error(refusal);
    }
    run.clear();
    // Moving the number on unmarks the tiles of this run at once, without clearing runMark_.
    ++runNumber_;
}

std::string ReceiverModel::compare(const uint8_t* pixels, size_t bytesPerRow, double tolerance, uint32_t mask,
                                   bool deep) const {
    const auto channel = [&](uint32_t word, int c) {
        if (!deep) return int((word >> (8 * c)) & 255);
        // Scales 10 bits to 8 with rounding: 1023 becomes 255 and 512 becomes 128. This is applied
        // to the frame alone, because decodeYuv420 stores 8-bit channels in the picture even for a
        // deep stream.
        return int(std::lround(double((word >> (10 * c)) & 1023) * 255.0 / 1023.0));
    };
    for (int t = 0; t < cols_ * rows_; ++t) {
        const TileGeometry g = tileGeometry(t, cols_, tile_, width_, height_);
        double error = 0;
        for (int y = 0; y < g.th; ++y)
            for (int x = 0; x < g.tw; ++x) {
                const uint32_t want = load32le(pixels + size_t(g.y0 + y) * bytesPerRow + size_t(g.x0 + x) * 4);
                const uint32_t got = picture_[size_t(g.y0 + y) * width_ + g.x0 + x];
                if (!lossy_[size_t(t)]) {
                    if ((want & mask) != (got & mask))
                        return "tile " + std::to_string(t) + " differs at (" + std::to_string(g.x0 + x) + ", " +
                               std::to_string(g.y0 + y) + ")";
                } else {
                    for (int c = 0; c < 3; ++c) error += std::abs(channel(want, c) - int((got >> (8 * c)) & 255));
                }
            }
        // The sum covers three channels per pixel; in an 8 × 8 tile a total of 384 is a mean of
        // 2.0. A mean equal to the tolerance passes.
        if (lossy_[size_t(t)] && error / (3.0 * g.tw * g.th) > tolerance)
            return "motion tile " + std::to_string(t) + " mean error " + std::to_string(error / (3.0 * g.tw * g.th));
    }
    return {};
}

std::string ReceiverModel::compareLossless(const uint8_t* reference, uint32_t mask) const {
    for (int t = 0; t < cols_ * rows_; ++t) {
        // Lossy tiles are passed over, so an empty result says nothing about them.
        if (lossy_[size_t(t)]) continue;
        const TileGeometry g = tileGeometry(t, cols_, tile_, width_, height_);
        for (int y = 0; y < g.th; ++y)
            for (int x = 0; x < g.tw; ++x) {
                const size_t i = size_t(g.y0 + y) * width_ + g.x0 + x;
                if ((load32le(reference + i * 4) & mask) != (picture_[i] & mask))
                    return "reference tile " + std::to_string(t) + " differs";
            }
    }
    return {};
}

}  // namespace tarnwick::testing
