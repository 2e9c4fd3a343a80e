#pragma once
// The pipeline's frame-trace lines, one CSV line per event, each starting with
// its tag. Times are wall-clock milliseconds; "frame ms" is a frame's capture
// time on the wall clock. Pure formatting: callers write them while the trace
// is open.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::PipelineTraceLines {

// "C,<frame ms>,<wall ms>" (",flushed" for a frame a picker let go by its flush).
std::string capture(double frameMs, double wallMs, bool flushed);
// "X,<frame ms of the replaced frame>,<wall ms>"
std::string replaced(double frameMs, double wallMs);
// "H,<seq>,<dx>,<exact>,<candidates>"
std::string sidewaysShift(uint32_t seq, int dx, int exact, int candidates);
// "N,<frame ms>,<wall ms>": the frame changed nothing.
std::string unchanged(double frameMs, double wallMs);
// "NC,<seq>,<frame ms>,<near copies>,<patches>,<patch pixels>,<patch bytes>"
std::string nearCopies(uint32_t seq, double frameMs, int nearCopies, int patches, int patchPixels, int64_t patchBytes);

// The 21 fields of the "E," line, in order.
struct EncodeFields {
    uint32_t seq = 0;
    double frameMs = 0;
    double lockedWallMs = 0;
    double nowWallMs = 0;
    int64_t outBytes = 0;
    int tiles = 0;
    int bands = 0;
    double entryWallMs = 0;
    double serialMs = 0;
    double parallelMs = 0;
    double assembleMs = 0;
    double emitMs = 0;
    int cpuStart = 0;
    int cpuEnd = 0;
    std::vector<int> tilesPerProcessor;
    bool usePool = false;
    double copyShiftMs = 0;
    double copyCheckMs = 0;
    int copies = 0;
    int copyDy = 0;
    bool bigChange = false;
};
std::string encode(const EncodeFields& fields);

// The "K," line of a clock report.
struct ClockFields {
    double wallMs = 0;
    std::string verdict;
    int frames = 0;
    int steps125 = 0;
    int steps292 = 0;
    int odd = 0;
    int phases[4] = {0, 0, 0, 0};
    double seconds = 0;
};
std::string clock(const ClockFields& fields);

// "B,<seq>,<band index>,<bytes>,<wall ms>": a band handed to the send path.
std::string band(uint32_t seq, int bandIndex, int64_t bytes, double wallMs);
// "BS,<seq>,<band index>,<wall ms>": a band's send completed.
std::string bandSent(uint32_t seq, int bandIndex, double wallMs);
// "S,<seq>,<wall ms>": a frame's last packet completed.
std::string sent(uint32_t seq, double wallMs);
// "Q," line: one refine pass with the outstanding tiles before and after it.
std::string refinePass(double wallMs, int before, int after);

// (a, b) pairs as "a:b" texts.
std::vector<std::string> formatPairs(const std::vector<std::pair<int, int>>& pairs);
// Processors with at least one tile as "index:count", joined with ";".
std::string tilesPerProcessor(const std::vector<int>& counts);

}  // namespace tarnwick::PipelineTraceLines
