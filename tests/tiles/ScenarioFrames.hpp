#pragma once
// Synthetic captured frames for the tile encoder's scenarios: a desktop of text
// lines that can scroll or shift sideways, typing and a blinking cursor, a video
// region, a full change of every tile, and the same desktop in deep colour.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::testing {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    size_t bytesPerRow() const { return size_t(width) * 4; }
    const uint8_t* pixels() const { return data.data(); }
    uint32_t& at(int x, int y) { return reinterpret_cast<uint32_t*>(data.data())[size_t(y) * width + x]; }
};

// A page of text lines; the frame shows document rows from `scrollRows` down and
// document columns from -`shiftColumns` (content moved right by shiftColumns).
// Deep: ARGB2101010 words with both alpha bits set.
Frame desktopFrame(int width, int height, int scrollRows = 0, int shiftColumns = 0, bool deep = false);

// Types `characters` glyphs on line 3 and shows the cursor bar when `cursorOn`.
void typeOn(Frame& frame, int characters, bool cursorOn);

// A smooth moving picture over the rectangle (x, y, w, h) at time step k.
void paintVideo(Frame& frame, int x, int y, int w, int h, int k);

// Every tile changes from one step to the next (a moving gradient).
Frame fullChangeFrame(int width, int height, int k);

}  // namespace tarnwick::testing
