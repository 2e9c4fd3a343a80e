#pragma once
// Synthetic desktop scenes for the tile benchmarks: a page of text lines with
// window chrome, a sidebar and a photograph, and the scenarios a screen codec
// meets: a still screen, typing with a blinking cursor, a vertical scroll, a
// sideways shift of a text area, a video region, a full change and deep colour.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::bench {

enum class Scenario { still, typing, scroll, sideways, video, fullChange, deepColour };

std::vector<Scenario> allScenarios();
std::string scenarioName(Scenario scenario);
bool isDeep(Scenario scenario);

// Frames of one scenario at one size. frame(k, out) writes frame k (k >= 0) as
// width * height 32-bit words, rows packed: BGRA, or ARGB2101010 when deep.
class SceneSequence {
public:
    SceneSequence(Scenario scenario, int width, int height);
    ~SceneSequence();
    SceneSequence(const SceneSequence&) = delete;
    SceneSequence& operator=(const SceneSequence&) = delete;

    void frame(int k, uint32_t* out) const;
    int width() const { return width_; }
    int height() const { return height_; }
    Scenario scenario() const { return scenario_; }

private:
    void typingFrame(int k, uint32_t* out) const;
    void videoRegion(int k, uint32_t* out) const;

    Scenario scenario_;
    int width_;
    int height_;
    // Three pages stacked, width x 3 * height; made once per size and shared by
    // the scenarios of that size.
    std::shared_ptr<const std::vector<uint32_t>> canvasHolder_;
    const std::vector<uint32_t>& canvas_;
};

}  // namespace tarnwick::bench
