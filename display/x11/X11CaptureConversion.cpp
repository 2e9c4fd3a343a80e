/*
 * Computes capture pictures from fetched display pixels, one rectangle at a time, along with the
 * geometry that ties the two together. ScaleMap::outputFor turns display damage into the picture
 * pixels to redraw, sourceFor turns those into the display pixels they read, and convertRect then
 * writes them. convertRect picks a plain copy, a 2 × 2 average or the nearest pixel by the map's
 * sizes, and the deep variants widen the result to 10 bits. The SSE2 loops and the scalar loops
 * after them must give identical pixels, because one row can pass through both.
 */
#include "display/x11/X11CaptureConversion.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::x11 {
namespace {

// Alpha is byte 3 of a pixel in memory, which is the top byte of the word that load gives on a
// little-endian machine.
constexpr uint32_t opaque = 0xFF000000u;

// Rounds up, so 5 / 2 gives 3. The sum is taken in 64 bits, so scaled coordinates do not overflow;
// b must not be zero.
uint32_t ceilDivide(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// memcpy rather than a cast pointer: the bytes need not be aligned for a uint32_t, and the access
// breaks no aliasing rule.
uint32_t load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// x and y are display coordinates, while data starts at the top left of the fetched rectangle.
// With rect.x = 100, display column 103 lies 12 bytes into its row.
const uint8_t* sourceAt(const SourcePixels& s, uint32_t x, uint32_t y) {
    assert(x >= s.rect.x && x < s.rect.right() && y >= s.rect.y && y < s.rect.bottom());
    return s.data + (y - s.rect.y) * s.bytesPerRow + size_t(x - s.rect.x) * 4;
}

uint8_t* targetAt(CaptureSurface& t, uint32_t x, uint32_t y) {
    assert(x < t.width && y < t.height);
    return t.pixels.data() + size_t(y) * t.bytesPerRow + size_t(x) * 4;
}

// One pixel of a half-size picture: the rounded mean of the 2 × 2 below it.
uint32_t averageOfFour(const uint8_t* a, const uint8_t* b) {
    // Starting from opaque and averaging three bytes only keeps the undefined pad byte out of the
    // picture. The + 2 rounds to nearest: samples 1, 2, 2, 2 give 9 / 4 = 2, where plain division
    // of 7 would give 1.
    uint32_t out = opaque;
    for (int k = 0; k < 3; ++k)
        out |= uint32_t((a[k] + a[k + 4] + b[k] + b[k + 4] + 2) / 4) << (8 * k);
    return out;
}

void copyRowOpaque(const uint8_t* source, uint8_t* target, size_t pixels) {
    // i carries on from the vector loop into the scalar one, which finishes the last pixels of the
    // row, or does all of them without SSE2.
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    for (; i + 8 <= pixels; i += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * i), _mm_or_si128(p0, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * i + 16), _mm_or_si128(p1, alpha));
    }
#endif
    for (; i < pixels; ++i) store(target + 4 * i, load(source + 4 * i) | opaque);
}

// 8-bit samples v widened to 10 bits as (v << 2) | (v >> 6), alpha opaque;
// reads only the three colour bytes, so the source may be BGRX or BGRA, and
// may be the target itself.
void widenRow(const uint8_t* source, uint8_t* target, size_t pixels) {
    // Copying the top two bits into the bottom makes the full range reach both ends: 255 becomes
    // 1020 | 3 = 1023, and 128 becomes 512 | 2 = 514.
    const auto widen = [](uint32_t v) { return (v << 2) | (v >> 6); };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(3u << 30));
    const auto wide = [](__m128i v) { return _mm_or_si128(_mm_slli_epi32(v, 2), _mm_srli_epi32(v, 6)); };
    for (; i + 4 <= pixels; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        // Each sample is masked to its own 32-bit lane before widening, so the shifts cannot drag
        // in bits of a neighbouring colour.
        const __m128i b = wide(_mm_and_si128(p, byte));
        const __m128i g = wide(_mm_and_si128(_mm_srli_epi32(p, 8), byte));
        const __m128i r = wide(_mm_and_si128(_mm_srli_epi32(p, 16), byte));
        const __m128i word =
            _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(r, 20)), _mm_or_si128(_mm_slli_epi32(g, 10), b));
        // The load above reads the same 16 bytes that this store replaces, which is why source and
        // target may be one row; a partial overlap would not work.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * i), word);
    }
#endif
    for (; i < pixels; ++i) {
        const uint8_t* p = source + 4 * i;
        store(target + 4 * i, 3u << 30 | widen(p[2]) << 20 | widen(p[1]) << 10 | widen(p[0]));
    }
}

#if defined(__SSE2__)
// Two rows' worth (16 bytes each, four pixels) to two averaged pixels in the low 8 bytes.
__m128i averageFourPixels(__m128i top, __m128i bottom) {
    const __m128i zero = _mm_setzero_si128();
    // Samples widen to 16 bits before adding, since four of them plus the rounding reach 4 × 255 +
    // 2 = 1022, too much for a byte. low holds the two left pixels of both rows, high the two
    // right ones.
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    // Each half holds two pixels' sums; add the pixel pairs.
    const __m128i pairLow = _mm_add_epi16(low, _mm_srli_si128(low, 8));
    const __m128i pairHigh = _mm_add_epi16(high, _mm_srli_si128(high, 8));
    // Only the lower half of each pair holds a finished sum; this puts the two side by side, left
    // pixel first.
    __m128i sums = _mm_unpacklo_epi64(pairLow, pairHigh);
    // The same rounding as averageOfFour, so the vector pixels match the scalar tail.
    sums = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
    return _mm_packus_epi16(sums, sums);
}
#endif

// pixels counts picture pixels, so both source rows must hold twice as many. Each picture pixel
// takes 8 bytes from each row, hence the 8 * i offsets.
void averageRow(const uint8_t* top, const uint8_t* bottom, uint8_t* target, size_t pixels) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    for (; i + 4 <= pixels; i += 4) {
        const uint8_t* a = top + 8 * i;
        const uint8_t* b = bottom + 8 * i;
        const __m128i first = averageFourPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
        const __m128i second = averageFourPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * i),
                         _mm_or_si128(_mm_unpacklo_epi64(first, second), alpha));
    }
#endif
    for (; i < pixels; ++i) store(target + 4 * i, averageOfFour(top + 8 * i, bottom + 8 * i));
}

void fillOpaque(uint8_t* target, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) store(target + 4 * i, opaque);
}

// A row of a picture twice its display's width (a screen mirrored on an iMac
// of twice its size): each display pixel twice over, eight picture pixels a
// step. `first` is the content column of the row's first pixel; an odd one
// starts halfway through a display pixel. Answers how many pixels it wrote,
// the rest (fewer than eight, or all without SSE2) being the caller's.
uint32_t doubleRow(const uint8_t* from, const uint32_t* columns, uint8_t* target, uint32_t first, uint32_t pixels) {
    uint32_t i = 0;
#if defined(__SSE2__)
    if (pixels == 0) return 0;
    // Writing the second half of a split display pixel first leaves i on an even content column,
    // where each pair of picture pixels shares one display pixel.
    if (first % 2 == 1) {
        store(target, load(from + columns[0]) | opaque);
        i = 1;
    }
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    // Eight picture pixels span exactly four display pixels, so the 16 bytes loaded from
    // columns[i] end with the display pixel of columns[i + 7] and stay within the fetched row.
    for (; i + 8 <= pixels; i += 8) {
        const __m128i p = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + columns[i])), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * size_t(i)), _mm_unpacklo_epi32(p, p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * size_t(i) + 16), _mm_unpackhi_epi32(p, p));
    }
#else
    (void)from, (void)columns, (void)target, (void)first, (void)pixels;
#endif
    return i;
}

// Any other size, the nearest pixel: each column's display pixel is worked
// out once for the rectangle, and a picture row that reads the same display
// row as the one above it (every other row, or more, of a picture larger than
// its display) is a copy of that row.
void convertRectNearest(const SourcePixels& source, const ScaleMap& map, const PixelRect& output,
                        CaptureSurface& target) {
    const PixelRect c = map.contentRect();
    const PixelRect inside = intersection(output, c);
    // The content's columns within the rectangle, and the bars beside them.
    const uint32_t left = inside.empty() ? output.width : inside.x - output.x;
    const uint32_t width = inside.empty() ? 0 : inside.width;
    const uint32_t right = output.width - left - width;
    // The table keeps its allocation from call to call, and each thread has its own, so
    // conversions on several threads do not share it.
    thread_local std::vector<uint32_t> columns;
    columns.resize(width);
    for (uint32_t i = 0; i < width; ++i) {
        // Rounds down, and outputFor and sourceFor rely on that. For a display 1920 wide in a
        // content 1280 wide, content column 3 reads display column 4 (4.5 rounded down).
        const auto sx = static_cast<uint32_t>(uint64_t(inside.x + i - c.x) * map.sourceWidth / c.width);
        // Stored as a byte offset from the first fetched pixel of a row, the form that doubleRow
        // and the loop below add to from.
        columns[i] = (sx - source.rect.x) * 4;
    }
    const bool twiceAcross = uint64_t(c.width) == 2 * uint64_t(map.sourceWidth);
    int64_t rowAbove = -1;  // the display row the row above read; -1: none
    for (uint32_t y = output.y; y < output.bottom(); ++y) {
        uint8_t* row = targetAt(target, output.x, y);
        if (width == 0 || y < c.y || y >= c.bottom()) {
            fillOpaque(row, output.width);  // the bars
            // A bar row holds no display pixels, so the next row must not be copied from it.
            rowAbove = -1;
            continue;
        }
        // The bars are painted on every content row, including repeated ones, because the copy
        // below covers the content alone.
        fillOpaque(row, left);
        fillOpaque(row + 4 * size_t(left + width), right);
        uint8_t* content = row + 4 * size_t(left);
        const auto sy = static_cast<uint32_t>(uint64_t(y - c.y) * map.sourceHeight / c.height);
        if (rowAbove == int64_t(sy)) {
            // The row above was written earlier in this same call, since rowAbove is set only
            // after a content row is filled.
            std::memcpy(content, content - target.bytesPerRow, size_t(width) * 4);
            continue;
        }
        const uint8_t* from = sourceAt(source, source.rect.x, sy);
        // Whether a column is odd counts from the content's left edge, not the picture's: with a
        // bar 5 pixels wide, picture column 5 is content column 0 and starts a display pixel.
        uint32_t i = twiceAcross ? doubleRow(from, columns.data(), content, inside.x - c.x, width) : 0;
        for (; i < width; ++i) store(content + 4 * size_t(i), load(from + columns[i]) | opaque);
        rowAbove = sy;
    }
}

}  // namespace

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    // An empty rectangle still has a position, often 0, 0, which would otherwise stretch the
    // result towards it.
    if (a.empty()) return b;
    if (b.empty()) return a;
    const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    // Without this exit the unsigned subtractions below would wrap to huge sizes for rectangles
    // that do not meet.
    if (!a.intersects(b)) return {};
    const uint32_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return {x, y, std::min(a.right(), b.right()) - x, std::min(a.bottom(), b.bottom()) - y};
}

ScaleMap ScaleMap::keepingAspect(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t outputWidth,
                                 uint32_t outputHeight) {
    ScaleMap map{sourceWidth, sourceHeight, outputWidth, outputHeight, {}};
    if (sourceWidth == 0 || sourceHeight == 0 || outputWidth == 0 || outputHeight == 0) return map;
    // Compares the two shapes by cross-multiplying, which is exact. A 1920 × 1080 display in a
    // 1000 × 1000 picture gives 1,920,000 against 1,080,000, so the width fits and the height is
    // 562.5, rounded to 563. The content then starts at y = 218, with 218 black rows above and 219
    // below.
    const uint64_t wide = uint64_t(sourceWidth) * outputHeight, tall = uint64_t(sourceHeight) * outputWidth;
    if (wide == tall) return map;  // the same shape: the whole picture
    // The side that fits sets the scale; the other is rounded to whole pixels.
    uint32_t width = outputWidth, height = outputHeight;
    if (wide > tall)
        height = static_cast<uint32_t>((uint64_t(sourceHeight) * outputWidth + sourceWidth / 2) / sourceWidth);
    else
        width = static_cast<uint32_t>((uint64_t(sourceWidth) * outputHeight + sourceHeight / 2) / sourceHeight);
    // A very thin display can round to 0 pixels: 1 × 1000 in 100 × 100 gives 600 / 1000 = 0.
    // contentRect would take an empty content for the whole picture, so at least one pixel is
    // kept.
    width = std::clamp<uint32_t>(width, 1, outputWidth);
    height = std::clamp<uint32_t>(height, 1, outputHeight);
    map.content = {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
    return map;
}

PixelRect ScaleMap::outputFor(const PixelRect& s) const {
    if (s.empty() || sourceWidth == 0 || sourceHeight == 0) return {};
    if (isSameSize()) return intersection(s, {0, 0, outputWidth, outputHeight});
    const PixelRect c = contentRect();
    PixelRect o;
    if (isHalfSize()) {
        // Picture pixel p reads display columns 2p and 2p + 1, so the left edge rounds down and
        // the right edge up. Damage on columns 3 to 5 touches picture pixels 1 and 2.
        o = {s.x / 2, s.y / 2, ceilDivide(s.right(), 2), ceilDivide(s.bottom(), 2)};
    } else {
        // Picture pixel c.x + p reads display pixel floor(p × source / content).
        o = {c.x + ceilDivide(uint64_t(s.x) * c.width, sourceWidth), c.y + ceilDivide(uint64_t(s.y) * c.height, sourceHeight),
             c.x + ceilDivide(uint64_t(s.right()) * c.width, sourceWidth),
             c.y + ceilDivide(uint64_t(s.bottom()) * c.height, sourceHeight)};
    }
    // o holds right and bottom so far.
    const uint32_t right = std::min(o.width, c.right()), bottom = std::min(o.height, c.bottom());
    // When the picture is smaller than the display, some display pixels are read by no picture
    // pixel. At 1920 to 1280, column 2 gives left 2 and right 2, so damage there alone needs no
    // redraw.
    if (right <= o.x || bottom <= o.y) return {};
    return {o.x, o.y, right - o.x, bottom - o.y};
}

PixelRect ScaleMap::sourceFor(const PixelRect& output) const {
    if (output.empty() || outputWidth == 0 || outputHeight == 0) return {};
    if (isSameSize()) return output;
    if (isHalfSize()) return {output.x * 2, output.y * 2, output.width * 2, output.height * 2};
    const PixelRect c = contentRect();
    const PixelRect o = intersection(output, c);
    if (o.empty()) return {};  // the bars alone
    const auto at = [](uint32_t p, uint32_t source, uint32_t content) {
        return static_cast<uint32_t>(uint64_t(p) * source / content);
    };
    const uint32_t x0 = at(o.x - c.x, sourceWidth, c.width), y0 = at(o.y - c.y, sourceHeight, c.height);
    // The right edge comes from the last pixel read, plus one. Scaling right() itself could fall
    // short: with 100 display columns shown as 200, picture columns 0 to 2 read display columns 0
    // and 1, but 3 × 100 / 200 = 1 would leave out column 1.
    const uint32_t x1 = at(o.right() - 1 - c.x, sourceWidth, c.width) + 1;
    const uint32_t y1 = at(o.bottom() - 1 - c.y, sourceHeight, c.height) + 1;
    return {x0, y0, x1 - x0, y1 - y0};
}

void convertRect(const SourcePixels& source, const ScaleMap& map, const PixelRect& output, CaptureSurface& target) {
    // These checks vanish in a build with NDEBUG, so callers have to keep to them: the row helpers
    // read and write without further bounds checks.
    assert(source.rect.contains(map.sourceFor(output)));
    assert(output.right() <= target.width && output.bottom() <= target.height);
    if (output.empty()) return;
    if (map.isSameSize()) {
        for (uint32_t y = output.y; y < output.bottom(); ++y)
            copyRowOpaque(sourceAt(source, output.x, y), targetAt(target, output.x, y), output.width);
        return;
    }
    if (map.isHalfSize()) {
        for (uint32_t y = output.y; y < output.bottom(); ++y)
            averageRow(sourceAt(source, 2 * output.x, 2 * y), sourceAt(source, 2 * output.x, 2 * y + 1),
                       targetAt(target, output.x, y), output.width);
        return;
    }
    convertRectNearest(source, map, output, target);
}

void widenToDeep(CaptureSurface& target, const PixelRect& rect) {
    assert(rect.right() <= target.width && rect.bottom() <= target.height);
    if (rect.empty()) return;
    for (uint32_t y = rect.y; y < rect.bottom(); ++y) {
        uint8_t* row = targetAt(target, rect.x, y);
        // Source and target are the same row. A pixel may be widened only once after it is
        // converted, because a second pass would read the 10-bit word as three separate bytes.
        widenRow(row, row, rect.width);
    }
}

void convertRectToDeep(const SourcePixels& source, const ScaleMap& map, const PixelRect& output,
                       CaptureSurface& target) {
    // Scaling works on 8-bit samples, so the rectangle is first written as BGRA and then widened
    // where it lies. In between, target holds 8-bit pixels there.
    if (!map.isSameSize()) {
        convertRect(source, map, output, target);
        widenToDeep(target, output);
        return;
    }
    assert(source.rect.contains(output));
    assert(output.right() <= target.width && output.bottom() <= target.height);
    if (output.empty()) return;
    for (uint32_t y = output.y; y < output.bottom(); ++y)
        widenRow(sourceAt(source, output.x, y), targetAt(target, output.x, y), output.width);
}

// Tests the sizes in the same order as convertRect and uses the same rounding, so a change to
// either rule there has to be made here too. It shares averageOfFour with the fast path's scalar
// tail, and its output is 8-bit BGRA, not 10-bit words.
void convertRectReference(const SourcePixels& source, const ScaleMap& map, const PixelRect& output,
                          CaptureSurface& target) {
    const PixelRect c = map.contentRect();
    for (uint32_t y = output.y; y < output.bottom(); ++y)
        for (uint32_t x = output.x; x < output.right(); ++x) {
            uint32_t pixel;
            if (map.isSameSize()) {
                pixel = load(sourceAt(source, x, y)) | opaque;
            } else if (map.isHalfSize()) {
                pixel = averageOfFour(sourceAt(source, 2 * x, 2 * y), sourceAt(source, 2 * x, 2 * y + 1));
            } else if (x < c.x || x >= c.right() || y < c.y || y >= c.bottom()) {
                pixel = opaque;  // the bars
            } else {
                const auto sx = static_cast<uint32_t>(uint64_t(x - c.x) * map.sourceWidth / c.width);
                const auto sy = static_cast<uint32_t>(uint64_t(y - c.y) * map.sourceHeight / c.height);
                pixel = load(sourceAt(source, sx, sy)) | opaque;
            }
            store(targetAt(target, x, y), pixel);
        }
}

}  // namespace tarnwick::x11
