/*
 * Each function turns its arguments into one newline-terminated text line and keeps no state, so
 * callers need no order or locking between them. Fields are matched to placeholders by position,
 * so a change to a line must touch the format text and the argument list together. Capture times
 * carry three decimals and most other times two.
 */
#include "pipeline/PipelineTraceLines.hpp"

#include <fmt/core.h>

namespace tarnwick::PipelineTraceLines {

// The flushed form has a fourth field, so readers must accept both three and four fields after
// splitting on commas.
std::string capture(double frameMs, double wallMs, bool flushed) {
    return flushed ? fmt::format("C,{:.3f},{:.2f},flushed\n", frameMs, wallMs)
                   : fmt::format("C,{:.3f},{:.2f}\n", frameMs, wallMs);
}

std::string replaced(double frameMs, double wallMs) { return fmt::format("X,{:.3f},{:.2f}\n", frameMs, wallMs); }

std::string sidewaysShift(uint32_t seq, int dx, int exact, int candidates) {
    return fmt::format("H,{},{},{},{}\n", seq, dx, exact, candidates);
}

std::string unchanged(double frameMs, double wallMs) { return fmt::format("N,{:.3f},{:.2f}\n", frameMs, wallMs); }

std::string nearCopies(uint32_t seq, double frameMs, int nearCopies, int patches, int patchPixels, int64_t patchBytes) {
    return fmt::format("NC,{},{:.3f},{},{},{},{}\n", seq, frameMs, nearCopies, patches, patchPixels, patchBytes);
}

// The per-processor list is joined with semicolons and so stays one comma-separated field; with no
// tiles it is empty, but its comma remains and the later columns keep their places. The flags are
// written as 1 or 0.
std::string encode(const EncodeFields& f) {
    return fmt::format("E,{},{:.3f},{:.2f},{:.2f},{},{},{},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{},{},{},{},{:.2f},{:.2f},{},{},{}\n",
                       f.seq, f.frameMs, f.lockedWallMs, f.nowWallMs, f.outBytes, f.tiles, f.bands, f.entryWallMs,
                       f.serialMs, f.parallelMs, f.assembleMs, f.emitMs, f.cpuStart, f.cpuEnd,
                       tilesPerProcessor(f.tilesPerProcessor), f.usePool ? 1 : 0, f.copyShiftMs, f.copyCheckMs,
                       f.copies, f.copyDy, f.bigChange ? 1 : 0);
}

std::string clock(const ClockFields& f) {
    return fmt::format("K,{:.2f},{},{},{},{},{},{},{},{},{},{:.1f}\n", f.wallMs, f.verdict, f.frames, f.steps125,
                       f.steps292, f.odd, f.phases[0], f.phases[1], f.phases[2], f.phases[3], f.seconds);
}

std::string band(uint32_t seq, int bandIndex, int64_t bytes, double wallMs) {
    return fmt::format("B,{},{},{},{:.2f}\n", seq, bandIndex, bytes, wallMs);
}

std::string bandSent(uint32_t seq, int bandIndex, double wallMs) {
    return fmt::format("BS,{},{},{:.2f}\n", seq, bandIndex, wallMs);
}

std::string sent(uint32_t seq, double wallMs) { return fmt::format("S,{},{:.2f}\n", seq, wallMs); }

std::string refinePass(double wallMs, int before, int after) {
    return fmt::format("Q,{:.2f},{},{}\n", wallMs, before, after);
}

std::vector<std::string> formatPairs(const std::vector<std::pair<int, int>>& pairs) {
    std::vector<std::string> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs) out.push_back(fmt::format("{}:{}", a, b));
    return out;
}

// Processors without tiles are skipped, and the index kept is the position in the input: {0, 3, 0,
// 2} becomes "1:3;3:2".
std::string tilesPerProcessor(const std::vector<int>& counts) {
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0) pairs.emplace_back(int(i), counts[i]);
    // The separator goes in front of each pair but the first, so none trails.
    std::string out;
    for (const auto& text : formatPairs(pairs)) {
        if (!out.empty()) out += ';';
        out += text;
    }
    return out;
}

}  // namespace tarnwick::PipelineTraceLines
