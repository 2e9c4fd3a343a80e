#pragma once
// The encoder's reference picture: rows of width * 4 bytes, contiguous from
// row 0. Where the system allows, the rows live in a ring mapped twice in a
// row, so that a vertical scroll of the whole picture is a move of the ring's
// origin instead of a rewrite of every moved row: after scroll(dy), row y shows
// what row y + dy showed, and the rows that scrolled off stay readable at rows
// -dy ... -1 (or height ... height - dy - 1) until the next scroll. Without the
// ring (no memfd, a failed mapping) the rows are a plain buffer that cannot
// scroll. Used from the encoder's queue only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

class ReferenceRows {
public:
    // All rows zero; a ring with room for scrolls of up to `slackRows` rows.
    ReferenceRows(int width, int height, int slackRows);
    ~ReferenceRows();
    ReferenceRows(const ReferenceRows&) = delete;
    ReferenceRows& operator=(const ReferenceRows&) = delete;

    uint8_t* data() { return base_ + origin_; }
    const uint8_t* data() const { return base_ + origin_; }
    // Bytes of the picture (height rows).
    size_t size() const { return rowBytes_ * size_t(height_); }
    size_t rowBytes() const { return rowBytes_; }

    // Whether scroll(dy) may be called: a ring with room for |dy| rows.
    bool canScroll(int dy) const;
    // Row y of the ring, for -slack <= y < height + slack.
    uint8_t* row(int y);
    // Row y now shows what row y + dy showed.
    void scroll(int dy);

    std::vector<uint8_t> copy() const;
    // Replaces the picture; `picture` must hold size() bytes.
    void assign(const std::vector<uint8_t>& picture);
    void clear();

private:
    const int height_;
    const size_t rowBytes_;
    size_t ringBytes_ = 0;  // 0: a plain buffer
    int slackRows_ = 0;
    uint8_t* base_ = nullptr;
    size_t origin_ = 0;
    std::vector<uint8_t> plain_;
};

}  // namespace tarnwick
