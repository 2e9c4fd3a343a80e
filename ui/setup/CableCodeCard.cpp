/*
 * Turns a text into a trimmed grid of modules, and such a grid into squares ready to draw. The
 * cache looks a text up under its lock, encodes a miss with the lock released, then locks again to
 * store the result, so a slow encoding does not hold up other threads.
 */
#include "ui/setup/CableCodeCard.hpp"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace tarnwick {

std::optional<CableCodeModules> encodeCableCode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The length is passed along because a string_view need not end in a zero byte.
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width < 3) return std::nullopt;
    const int n = code->width;
    CableCodeModules rows(n, std::vector<bool>(n, false));
    // Bit 0 of a libqrencode byte is the colour; the other bits describe the module's role and are
    // masked off.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) rows[y][x] = (code->data[y * n + x] & 1) != 0;
    // Keep only the rows and columns from the first to the last dark module.
    int top = n, bottom = -1, left = n, right = -1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (rows[y][x]) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (bottom < 0) return std::nullopt;
    CableCodeModules cropped;
    // The end iterator is exclusive, hence + 1: left 2 and right 4 copy columns 2, 3 and 4.
    for (int y = top; y <= bottom; ++y) cropped.emplace_back(rows[y].begin() + left, rows[y].begin() + right + 1);
    return cropped;
}

std::vector<CableCodeSquare> cableCodeSquares(const CableCodeModules& modules, double side) {
    std::vector<CableCodeSquare> squares;
    if (modules.empty() || modules.front().empty()) return squares;
    const size_t n = std::max(modules.size(), modules.front().size());
    // With 21 modules and a side of 290 a cell is 290 / 29 = 10, so the modules span 40 to 250.
    const double cell = side / static_cast<double>(n + 8);
    for (size_t i = 0; i < modules.size(); ++i)
        for (size_t j = 0; j < modules[i].size(); ++j)
            if (modules[i][j]) squares.push_back({(static_cast<double>(j) + 4) * cell, (static_cast<double>(i) + 4) * cell, cell});
    return squares;
}

std::optional<CableCodeModules> CableCodeCache::modules(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = latest_.begin(); it != latest_.end(); ++it)
            if (it->first == text) {
                // A hit moves to the front without a copy, so pop_back drops the least recently
                // used text.
                latest_.splice(latest_.begin(), latest_, it);
                return latest_.front().second;
            }
    }
    auto made = encodeCableCode(text);
    std::lock_guard<std::mutex> hold(lock_);
    // Counted before the check below, so failed encodings count too.
    ++encodings_;
    if (!made) return std::nullopt;  // nothing is kept for a text without a code
    latest_.emplace_front(text, *made);
    if (latest_.size() > kKept) latest_.pop_back();
    return made;
}

size_t CableCodeCache::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return latest_.size();
}

size_t CableCodeCache::encodings() const {
    std::lock_guard<std::mutex> hold(lock_);
    return encodings_;
}

}  // namespace tarnwick
