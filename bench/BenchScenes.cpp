/*
 * Draws synthetic screen content and hands out numbered frames of it. A canvas of three stacked
 * pages is painted once per size from a fixed integer hash, kept in a process-wide cache under a
 * mutex, and only read after that. Each frame begins as a copy of one page-sized window of the
 * canvas, over which the scenario may draw text, video or a shifted area. A frame therefore
 * depends only on scenario, size and index, and frames can be requested in any order.
 */
#include "bench/BenchScenes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace tarnwick::bench {

namespace {

constexpr uint32_t background = 0xFFF4F4F4u;
constexpr uint32_t sidebar = 0xFFE6E1DCu;
constexpr uint32_t ink = 0xFF262322u;
constexpr int lineHeight = 22;
constexpr int glyphWidth = 8;
constexpr int glyphHeight = 12;
constexpr int typingLine = 12;

// Unsigned arithmetic wraps, so overflow is well defined here. There is no seed: equal arguments
// give equal pictures in every run, which keeps results comparable.
uint32_t hash(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Clamping lets callers add waves and noise without checking the range. In the video region green
// can reach 100 - 60 - 60 - 8 = -28, which becomes 0 instead of spilling into other channels.
uint32_t bgra(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// A 26-glyph font of 7 x 12 bits, about a third of them set, fixed for the process.
bool glyphBit(int glyph, int x, int y) {
    // Column 7 stays blank as the gap between neighbours at the 8-pixel advance, and the top two
    // rows are blank too.
    if (x >= 7 || y < 2 || y >= glyphHeight) return false;
    return hash(static_cast<uint32_t>(glyph), static_cast<uint32_t>(x), static_cast<uint32_t>(y)) % 100 < 36;
}

// Only set bits are written, so whatever lies under a glyph shows through. Rows are clipped at
// both ends but columns only at the right, so x must not be negative.
void drawGlyph(uint32_t* image, int stride, int rows, int x, int y, int glyph, uint32_t colour) {
    for (int gy = 0; gy < glyphHeight; ++gy) {
        if (y + gy < 0 || y + gy >= rows) continue;
        uint32_t* row = image + static_cast<size_t>(y + gy) * stride;
        for (int gx = 0; gx < glyphWidth; ++gx) {
            if (x + gx < stride && glyphBit(glyph, gx, gy)) row[x + gx] = colour;
        }
    }
}

// At width 1920 the sidebar ends at 240, text runs from 280 to 1200 and the photograph from 1240
// to 1880. makeCanvas takes a remainder by the text width, so the frame must be wide enough for
// that to be positive.
struct Layout {
    int sidebarEnd, textStart, textEnd, photoStart, photoEnd;
    explicit Layout(int width)
        : sidebarEnd(width / 8), textStart(width / 8 + 40), textEnd(width * 5 / 8), photoStart(width * 5 / 8 + 40),
          photoEnd(width - 40) {}
};

// Widens 8 bits to 10 by repeating the top two bits at the bottom, so the full range is reached:
// 255 becomes 1023 and 128 becomes 514, where a plain shift would stop at 1020. The two alpha bits
// are set.
uint32_t toDeep(uint32_t pixel) {
    auto expand = [](uint32_t c) { return (c << 2) | (c >> 6); };
    uint32_t r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    return 0xC0000000u | expand(r) << 20 | expand(g) << 10 | expand(b);
}

}  // namespace

std::vector<Scenario> allScenarios() {
    return {Scenario::still, Scenario::typing, Scenario::scroll, Scenario::sideways,
            Scenario::video, Scenario::fullChange, Scenario::deepColour};
}

std::string scenarioName(Scenario scenario) {
    switch (scenario) {
        case Scenario::still: return "still";
        case Scenario::typing: return "typing+cursor";
        case Scenario::scroll: return "scroll 40 rows";
        case Scenario::sideways: return "shift 3 px";
        case Scenario::video: return "video 25%";
        case Scenario::fullChange: return "full change";
        case Scenario::deepColour: return "deep colour";
    }
    return "?";
}

bool isDeep(Scenario scenario) { return scenario == Scenario::deepColour; }

namespace {

std::vector<uint32_t> makeCanvas(int width, int height) {
    std::vector<uint32_t> canvas(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, background);
    const int rows = height * 3;
    Layout layout(width);
    uint32_t* image = canvas.data();
    for (int y = 0; y < rows; ++y) {
        uint32_t* row = image + static_cast<size_t>(y) * width;
        std::fill(row, row + layout.sidebarEnd, sidebar);
        // Sidebar icons every 48 rows.
        if (y % 48 >= 12 && y % 48 < 36) {
            // Hashing y / 48 gives all 24 rows of an icon one colour, with red between 60 and 219.
            uint32_t icon = bgra(60 + static_cast<int>(hash(static_cast<uint32_t>(y / 48)) % 160), 120, 200);
            std::fill(row + 24, row + std::min(48, layout.sidebarEnd), icon);
        }
        // A photograph on each page: smooth colour fields with sensor noise.
        int pageY = y % height;
        // The photograph sits at the same place on each page, but its waves and noise use the
        // canvas row, so its pixels differ from page to page.
        if (pageY >= 80 && pageY < 80 + height / 3) {
            for (int x = layout.photoStart; x < layout.photoEnd; ++x) {
                int n = static_cast<int>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) % 17) - 8;
                double fx = x * 0.011, fy = y * 0.017;
                row[x] = bgra(static_cast<int>(128 + 90 * std::sin(fx + fy)) + n,
                              static_cast<int>(110 + 70 * std::cos(fx * 0.7 - fy)) + n,
                              static_cast<int>(90 + 60 * std::sin(fy * 1.3)) + n);
            }
        }
    }
    // Text lines of words of 2 to 9 glyphs; on page 0 the typing line stays empty.
    for (int line = 0; line * lineHeight + lineHeight <= rows; ++line) {
        if (line == typingLine) continue;
        int y = line * lineHeight + 5;
        int x = layout.textStart;
        // A hashed end for each line gives a ragged right margin, always short of textEnd.
        int end = layout.textStart + static_cast<int>(hash(static_cast<uint32_t>(line), 1) %
                                                      static_cast<uint32_t>(layout.textEnd - layout.textStart));
        for (int word = 0; x < end; ++word) {
            int length = 2 + static_cast<int>(hash(static_cast<uint32_t>(line), static_cast<uint32_t>(word), 2) % 8);
            for (int c = 0; c < length && x + glyphWidth < end; ++c) {
                int glyph = static_cast<int>(hash(static_cast<uint32_t>(line), static_cast<uint32_t>(word),
                                                  static_cast<uint32_t>(c)) % 26);
                drawGlyph(image, width, rows, x, y, glyph, ink);
                x += glyphWidth;
            }
            // This step is the space between words. It also ends a line cut off mid-word: once x +
            // glyphWidth reaches end, one more advance takes x to end or past it.
            x += glyphWidth;
        }
    }
    return canvas;
}

std::shared_ptr<const std::vector<uint32_t>> sharedCanvas(int width, int height) {
    static std::mutex lock;
    static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<uint32_t>>> canvases;
    // The lock is held while the canvas is painted, so two threads asking for the same size cannot
    // both build it. Entries stay for the life of the process; 2560 x 1440 takes about 44 MB.
    std::lock_guard guard(lock);
    auto& slot = canvases[{width, height}];
    if (!slot) slot = std::make_shared<const std::vector<uint32_t>>(makeCanvas(width, height));
    return slot;
}

}  // namespace

// canvas_ is a reference into what canvasHolder_ owns, so canvasHolder_ has to be declared, and
// thus initialised, first.
SceneSequence::SceneSequence(Scenario scenario, int width, int height)
    : scenario_(scenario), width_(width), height_(height), canvasHolder_(sharedCanvas(width, height)),
      canvas_(*canvasHolder_) {}

SceneSequence::~SceneSequence() = default;

void SceneSequence::typingFrame(int k, uint32_t* out) const {
    Layout layout(width_);
    int y = typingLine * lineHeight + 5;
    int x = layout.textStart;
    // All k glyphs are redrawn on each call, and each depends only on its position. Frame k
    // therefore shows the text of frame k - 1 plus one glyph.
    for (int c = 0; c < k; ++c) {
        drawGlyph(out, width_, height_, x, y, static_cast<int>(hash(static_cast<uint32_t>(c), 99) % 26), ink);
        x += glyphWidth;
    }
    // The cursor: a 2-pixel bar after the last glyph, on for two frames, off for two.
    if ((k / 2) % 2 == 0) {
        for (int row = y; row < y + glyphHeight + 2 && row < height_; ++row) {
            out[static_cast<size_t>(row) * width_ + x + 1] = ink;
            out[static_cast<size_t>(row) * width_ + x + 2] = ink;
        }
    }
}

void SceneSequence::videoRegion(int k, uint32_t* out) const {
    // The middle half in each direction, which is a quarter of the picture.
    int x0 = width_ / 4, x1 = width_ * 3 / 4, y0 = height_ / 4, y1 = height_ * 3 / 4;
    // One full sine period in 1024 steps, filled on first use, so that no sine is computed per
    // pixel. Masking with 1023 wraps the index without a seam: at k = 200, 200 * 13 = 2600 becomes
    // 552.
    static const std::vector<int> wave = [] {
        std::vector<int> w(1024);
        for (int i = 0; i < 1024; ++i) w[static_cast<size_t>(i)] = static_cast<int>(60 * std::sin(i * 6.2831853 / 1024));
        return w;
    }();
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = out + static_cast<size_t>(y) * width_;
        int wy = wave[static_cast<size_t>((y * 2 + k * 9) & 1023)];
        for (int x = x0; x < x1; ++x) {
            int wx = wave[static_cast<size_t>((x * 3 + k * 13) & 1023)];
            // With k in the hash the noise, from -8 to 7, is new in every frame, so the region is
            // never a mere shift of the last one.
            int n = static_cast<int>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(k)) & 15) - 8;
            row[x] = bgra(120 + wx + wy + n, 100 + wx - wy + n, 140 - wx + n);
        }
    }
}

void SceneSequence::frame(int k, uint32_t* out) const {
    const size_t pageWords = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    const uint32_t* page0 = canvas_.data();
    switch (scenario_) {
        case Scenario::still:
            std::memcpy(out, page0, pageWords * 4);
            break;
        case Scenario::typing:
            std::memcpy(out, page0, pageWords * 4);
            typingFrame(k, out);
            break;
        case Scenario::scroll: {
            // The start row wraps at two pages, so a page-long copy always ends inside the third.
            // With height 1080, k = 53 starts at row 2120 and k = 54 is back at 0.
            size_t offset = static_cast<size_t>(40 * k % (2 * height_)) * static_cast<size_t>(width_);
            std::memcpy(out, page0 + offset, pageWords * 4);
            break;
        }
        case Scenario::sideways: {
            std::memcpy(out, page0, pageWords * 4);
            Layout layout(width_);
            // The limit keeps the copy length below from going negative. At width 1920 the text
            // area is 920 pixels, so k = 307 asks for 921 and gets 920, leaving the area blank.
            int shift = std::min(3 * k, layout.textEnd - layout.textStart);
            for (int y = 0; y < height_; ++y) {
                uint32_t* row = out + static_cast<size_t>(y) * width_;
                const uint32_t* source = page0 + static_cast<size_t>(y) * width_;
                // Copies from the canvas, not the previous frame, so the shift is the total since
                // frame 0. Pixels pushed past textEnd are dropped.
                std::memmove(row + layout.textStart + shift, source + layout.textStart,
                             static_cast<size_t>(layout.textEnd - layout.textStart - shift) * 4);
                std::fill(row + layout.textStart, row + layout.textStart + shift, background);
            }
            break;
        }
        case Scenario::video:
            std::memcpy(out, page0, pageWords * 4);
            videoRegion(k, out);
            break;
        case Scenario::fullChange:
            // Neighbouring frames come from different pages, and every third frame repeats.
            std::memcpy(out, canvas_.data() + static_cast<size_t>(k % 3) * pageWords, pageWords * 4);
            break;
        case Scenario::deepColour:
            std::memcpy(out, page0, pageWords * 4);
            typingFrame(k, out);
            videoRegion(k, out);
            // Conversion comes last because the drawing steps above work on 8-bit channels.
            for (size_t i = 0; i < pageWords; ++i) out[i] = toDeep(out[i]);
            break;
    }
}

}  // namespace tarnwick::bench
