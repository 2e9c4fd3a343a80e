#pragma once
// The cable code card's QR code: the text the cable-code scene carries,
// encoded unchanged (8-bit, error correction M, the smallest version), as rows
// of dark (true) and light modules without any white margin, and the squares
// that draw it inside a quiet zone four modules wide. A cache keeps the
// modules of the 32 latest texts; an empty text or one that cannot be encoded
// gives no modules and is not kept.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

using CableCodeModules = std::vector<std::vector<bool>>;

// Encodes at once, without the cache.
std::optional<CableCodeModules> encodeCableCode(std::string_view text);

struct CableCodeSquare {
    double x = 0, y = 0, side = 0;
    bool operator==(const CableCodeSquare&) const = default;
};
// The dark modules as squares in a square of `side`: a cell is side / (n + 8)
// for n modules across, the first module 4 cells in.
std::vector<CableCodeSquare> cableCodeSquares(const CableCodeModules& modules, double side);

// Safe from any thread.
class CableCodeCache {
public:
    static constexpr size_t kKept = 32;
    std::optional<CableCodeModules> modules(const std::string& text);
    size_t size() const;
    // How many texts were encoded (not taken from the cache).
    size_t encodings() const;

private:
    mutable std::mutex lock_;
    std::list<std::pair<std::string, CableCodeModules>> latest_;  // most recent first
    size_t encodings_ = 0;
};

}  // namespace tarnwick
