/*
 * Converts half-float frames to packed 10-bit sRGB words, with a brightness curve applied inside
 * one optional region. map checks the input, takes a pooled output buffer, copies the region,
 * refreshes the gain table if the peak changed and hands blocks of rows to mapRows. Pixels outside
 * the region go through a direct code lookup; those inside are scaled by an interpolated gain and
 * then encoded. The mutex guards the region alone, so it may be set from another thread during
 * map, but calls of map on one mapper must not overlap, as they share the pool, table and workers.
 */
#include "display/HDRToneMapper.hpp"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

#include "display/HalfFloat.hpp"
#include "display/WorkerPool.hpp"

namespace tarnwick {

namespace {

// kC1 equals kC3 − kC2 + 1, which makes pqEncode(1) come out as 1.
constexpr double kM1 = 0.1593017578125, kM2 = 78.84375, kC1 = 0.8359375, kC2 = 18.8515625, kC3 = 18.6875;

double srgbCurve(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

// Exact 10-bit sRGB codes of linear floats. thresholds[k] is the smallest float
// whose code is at least k; a coarse table on the float's upper bits gives a
// starting code that the thresholds correct.
struct SrgbEncoder {
    // Codes 0 to 1023 plus one end entry, so that thresholds[c + 1] exists for c = 1023.
    std::vector<float> thresholds = std::vector<float>(1025);
    // Indexed by the upper 18 bits of floats in [0, 1]: a bucket spans at most one
    // code boundary, so one branch-free step corrects the starting code.
    static constexpr int kShift = 14;
    // The extra entry is the bucket that starts at 1.0 itself.
    std::vector<uint16_t> coarse = std::vector<uint16_t>((0x3F800000u >> kShift) + 1);
    std::vector<uint16_t> halfCodes = std::vector<uint16_t>(65536);

    // Rounds to the nearest code: 0.5 has the sRGB value 0.7354, times 1023 is 752.27, so the code
    // is 752.
    static uint32_t exactCode(float x) { return uint32_t(std::floor(srgbCurve(double(x)) * 1023 + 0.5)); }

    SrgbEncoder() {
        thresholds[0] = 0;
        for (uint32_t k = 1; k <= 1023; ++k) {
            // Bisection over positive float bit patterns (ordered as integers).
            uint32_t lo = 0, hi = std::bit_cast<uint32_t>(1.0f);
            // Throughout, hi has a code of at least k and every pattern below lo has a smaller
            // one, so they meet at the smallest float that reaches k. This needs a curve that
            // never falls.
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (exactCode(std::bit_cast<float>(mid)) >= k) hi = mid;
                else lo = mid + 1;
            }
            thresholds[k] = std::bit_cast<float>(lo);
        }
        // No finite value reaches this entry, which stops the correction in encode at code 1023.
        thresholds[1024] = std::numeric_limits<float>::infinity();
        // Stores the code of each bucket's smallest float, so a starting code can be too low but
        // not too high.
        for (uint32_t i = 0; i < coarse.size(); ++i) coarse[i] = uint16_t(exactCode(std::bit_cast<float>(i << kShift)));
        const float* half = halfToFloatTable();
        // Has to come last, since encode reads both tables filled above.
        for (uint32_t h = 0; h < 65536; ++h) halfCodes[h] = uint16_t(encode(half[h]));
    }

    uint32_t encode(float x) const {
        if (!(x > 0)) return 0;  // negatives, zero and NaN clip to 0
        // Also catches infinity, and keeps the index into the coarse table within its range.
        if (x >= 1) return 1023;
        uint32_t c = coarse[std::bit_cast<uint32_t>(x) >> kShift];
        c += x >= thresholds[c + 1];
        while (x >= thresholds[c + 1]) ++c;  // never taken where a bucket spans one boundary
        return c;
    }
};

// A function-local static is built once even when several threads ask for it first.
const SrgbEncoder& encoder() {
    static const SrgbEncoder e;
    return e;
}

}  // namespace

double pqEncode(double y) {
    // A negative base with a fractional exponent would give NaN.
    y = std::max(0.0, y);
    const double p = std::pow(y, kM1);
    return std::pow((kC1 + kC2 * p) / (1 + kC3 * p), kM2);
}

double pqDecode(double e) {
    e = std::max(0.0, e);
    const double p = std::pow(e, 1 / kM2);
    // Signals below the one for zero luminance decode to 0 instead of raising a negative number to
    // a fractional power.
    const double num = std::max(p - kC1, 0.0);
    return std::pow(num / (kC2 - kC3 * p), 1 / kM1);
}

uint32_t srgb10(float linear) { return encoder().encode(linear); }

// Each level is turned into a PQ signal scaled so that the peak is 1. Below the knee KS it stays
// as it is; above, a cubic bends it to end at maxLum, the signal of white. With peak 4 and white
// 100, maxLum is about 0.78 and KS about 0.67; the last level, 4, comes out as 1, so its gain is
// 0.25.
std::vector<float> makeGainTable(int count, double peak, double white) {
    std::vector<float> gains(size_t(std::max(count, 0)), 1.0f);
    // Fewer than two entries would make count − 1 zero or negative in the level formula.
    if (count < 2) return gains;
    const double S = pqEncode(std::max(peak * white, 0.0) / 10000);
    const double T = pqEncode(std::max(white, 0.0) / 10000);
    const double maxLum = T / S;
    const double KS = 1.5 * maxLum - 0.5;
    for (int i = 0; i < count; ++i) {
        const double f = double(i) * peak / double(count - 1);
        // Level 0 keeps the gain 1, as out / f would be 0 / 0.
        if (f <= 0) continue;
        double out;
        // At a peak of 1 the knee is also 1 and the division by 1 − KS would fail, so such peaks
        // are simply clipped.
        if (peak > 1.0001) {
            const double E1 = pqEncode(std::max(f * white, 0.0) / 10000) / S;
            double E2 = E1;
            if (E1 >= KS) {
                const double t = (E1 - KS) / (1 - KS);
                const double t2 = t * t, t3 = t2 * t;
                E2 = (2 * t3 - 3 * t2 + 1) * KS + (t3 - 2 * t2 + t) * (1 - KS) + (-2 * t3 + 3 * t2) * maxLum;
            }
            out = std::min(1.0, pqDecode(std::max(E2 * S, 0.0)) * 10000 / white);
        } else {
            out = std::min(1.0, f);
        }
        gains[size_t(i)] = float(out / f);
    }
    return gains;
}

std::shared_ptr<HDRToneMapper> HDRToneMapper::make(unsigned threads) {
    return std::make_shared<HDRToneMapper>(threads);
}

// Defined here because the header only forward-declares WorkerPool, and unique_ptr needs the full
// type to delete it.
HDRToneMapper::~HDRToneMapper() = default;

HDRToneMapper::HDRToneMapper(unsigned threads) : threads_(threads) {
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
    if (threads_ == 0) threads_ = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    (void)encoder();  // build the tables before the first frame
}

void HDRToneMapper::setRegion(const DisplayRect& rect, double peak) {
    std::lock_guard lock(lock_);
    region_ = Region{rect, peak};
}

void HDRToneMapper::clearRegion() {
    std::lock_guard lock(lock_);
    region_ = Region{};
}

// Returns a copy, so map works with a rectangle and peak that belong together for the whole frame.
HDRToneMapper::Region HDRToneMapper::region() const {
    std::lock_guard lock(lock_);
    return region_;
}

// A reused buffer still holds an old picture, so mapRows must write each pixel. After a size
// change, old buffers live on only while someone downstream holds them.
std::shared_ptr<PixelBuffer> HDRToneMapper::takeOutput(int width, int height) {
    constexpr size_t kPoolSize = 10;
    if (width != poolWidth_ || height != poolHeight_) {
        pool_.clear();
        poolWidth_ = width;
        poolHeight_ = height;
    }
    // A buffer nobody downstream holds any more is free again.
    for (auto& b : pool_)
        if (b.use_count() == 1) return b;
    auto b = PixelBuffer::make(kPixelFormatL10R, width, height, 4);
    // The first miss fills the pool to ten. If all ten are in use later, the extra buffer stays
    // outside the pool and is freed with its last holder.
    if (pool_.size() < kPoolSize) {
        while (pool_.size() + 1 < kPoolSize) pool_.push_back(PixelBuffer::make(kPixelFormatL10R, width, height, 4));
        pool_.push_back(b);
    }
    return b;
}

// Writes only its own rows and just reads the shared tables, so threads can run it side by side on
// separate rows.
void HDRToneMapper::mapRows(const PixelBuffer& in, PixelBuffer& out, int yBegin, int yEnd, const Parameters& p) const {
    const auto& enc = encoder();
    const uint16_t* codes = enc.halfCodes.data();
    const float* half = halfToFloatTable();
    const float* gains = table_.data();
    const int lastIndex = int(table_.size()) - 1;
    assert(lastIndex >= 1);
    constexpr uint32_t kAlpha = 3u << 30;
    const float inversePeak = 1.0f / p.peak;
    for (int y = yBegin; y < yEnd; ++y) {
        const auto* src = reinterpret_cast<const uint16_t*>(in.row(y));
        auto* dst = reinterpret_cast<uint32_t*>(out.row(y));
        const bool rowInRegion = p.useRegion && uint32_t(y) >= p.y0 && uint32_t(y) < p.y1;
        // For a row outside the region both limits are the width: the first plain call covers the
        // row and the rest does nothing.
        const int xr0 = rowInRegion ? int(p.x0) : in.width;
        const int xr1 = rowInRegion ? int(p.x1) : in.width;
        auto plain = [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                const uint16_t* s = src + 4 * x;
                // Full red with no green or blue gives 3 << 30 | 1023 << 20, which is 0xFFF00000.
                dst[x] = kAlpha | uint32_t(codes[s[0]]) << 20 | uint32_t(codes[s[1]]) << 10 | codes[s[2]];
            }
        };
        plain(0, xr0);
        for (int x = xr0; x < xr1; ++x) {
            const uint16_t* s = src + 4 * x;
            float r = half[s[0]], g = half[s[1]], b = half[s[2]];
            // One gain from the largest channel scales all three, which keeps their ratios. If the
            // maximum is NaN the gain is skipped, and encode turns NaN channels into 0.
            const float m = std::max(std::max(r, g), b);
            if (m > 0) {
                const float pos = std::clamp(m * inversePeak, 0.0f, 1.0f) * float(lastIndex);
                // With peak 4, m = 2 gives pos 127.5, halfway between gains 127 and 128. At or
                // above the peak, i stops at 254 so that i + 1 stays in the table.
                const int i = std::min(int(pos), lastIndex - 1);
                assert(i >= 0 && i + 1 <= lastIndex);
                const float gain = gains[i] + (gains[i + 1] - gains[i]) * (pos - float(i));
                r *= gain;
                g *= gain;
                b *= gain;
            }
            dst[x] = kAlpha | enc.encode(r) << 20 | enc.encode(g) << 10 | enc.encode(b);
        }
        plain(xr1, in.width);
    }
}

std::shared_ptr<PixelBuffer> HDRToneMapper::map(const PixelBuffer& input) {
    if (input.pixelFormat != kPixelFormatRGhA || input.width <= 0 || input.height <= 0) return nullptr;
    // mapRows reads 8 bytes a pixel without further checks, so short rows or a short buffer are
    // turned away here.
    if (input.bytesPerRow < size_t(input.width) * 8 || input.bytes.size() < input.bytesPerRow * size_t(input.height))
        return nullptr;
    const int w = input.width, h = input.height;
    auto output = takeOutput(w, h);

    Parameters p;
    const Region r = region();
    if (r.peak && *r.peak > 1.0001) {
        // Clamp to the frame, then truncate to whole pixels.
        const double fx0 = std::max(r.rect.x, 0.0), fy0 = std::max(r.rect.y, 0.0);
        const double fx1 = std::min(r.rect.x + r.rect.width, double(w));
        const double fy1 = std::min(r.rect.y + r.rect.height, double(h));
        const auto x0 = uint32_t(std::max(fx0, 0.0)), y0 = uint32_t(std::max(fy0, 0.0));
        // A window wholly left of or above the frame has a negative far edge, and converting that
        // to unsigned would be undefined.
        const auto x1 = uint32_t(std::max(fx1, 0.0)), y1 = uint32_t(std::max(fy1, 0.0));
        if (x0 < x1 && y0 < y1) {
            p = Parameters{x0, y0, x1, y1, float(*r.peak), true};
            // The table depends on the peak alone, so moving the region does not rebuild it.
            if (table_.empty() || std::fabs(tablePeak_ - double(p.peak)) > 1e-6) {
                table_ = makeGainTable(256, double(p.peak), 100);
                tablePeak_ = double(p.peak);
            }
        }
    }
    // mapRows needs at least two entries even without a region. tablePeak_ stays 0 here, so the
    // first real peak still triggers a rebuild.
    if (table_.empty()) table_.assign(256, 1.0f);

    // Frames below 262,144 pixels, such as 500 × 500, are done on the calling thread.
    const unsigned parts = (size_t(w) * size_t(h) < 256 * 1024) ? 1 : std::min<unsigned>(threads_, unsigned(h));
    if (parts <= 1) {
        mapRows(input, *output, 0, h, p);
    } else {
        // Blocks of rows dealt out in turn: the tone-mapped window usually sits in
        // the middle of the frame, and contiguous halves would leave most threads idle.
        constexpr int kBlock = 8;
        if (!workers_) workers_ = std::make_unique<WorkerPool>(threads_);  // once, for the mapper's life
        workers_->run(parts, [&](unsigned part) {
            // With 4 parts, part 1 takes rows 8–15, 40–47 and so on. No two parts share a row, so
            // the writes need no lock.
            for (int y = int(part) * kBlock; y < h; y += int(parts) * kBlock) mapRows(input, *output, y, std::min(h, y + kBlock), p);
        });
    }
    output->colourPrimaries = "Display P3 (D65)";
    output->transferFunction = "sRGB";
    return output;
}

}  // namespace tarnwick
