#pragma once
// The tile pipeline alone, for glass_to_peer_bench: frames go into a video
// pipeline on the tile route, and the packets it would seal go unsealed into
// a receiver picture in this process. Kept apart from the capture and session
// parts of the benchmark, whose headers name a different pixel buffer.

#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick::bench {

class PipelineToPicture {
public:
    // A running pipeline whose first frame is all `background` (0xRRGGBB).
    PipelineToPicture(int width, int height, uint32_t background);
    ~PipelineToPicture();
    bool ok() const;
    // Submits the last frame with the rectangle filled with `colour`; the
    // milliseconds until the picture holds it, none when it did not within 2 s.
    std::optional<double> change(int x, int y, int width, int height, uint32_t colour);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick::bench
