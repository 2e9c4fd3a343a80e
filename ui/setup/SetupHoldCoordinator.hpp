#pragma once
// Keeps a setup page's previous answer on screen for a moment after it changes
// under the person's eyes: the cable answer 1.1 s, the screen-recording and
// keyboard buttons 0.2 s, the page before a pairing failure 0.38 s. The pages
// call `observe` while they are built and then read the holds; the end of a
// hold announces a change. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/setup/SetupAssistant.hpp"

namespace tarnwick {

class SetupHoldCoordinator : public std::enable_shared_from_this<SetupHoldCoordinator> {
public:
    static constexpr double cableSeconds = 1.1;
    static constexpr double buttonSeconds = 0.2;
    static constexpr double failureSeconds = 0.38;

    // The parts of the walk the holds watch.
    struct Reading {
        SetupAssistant::CableStep cable = SetupAssistant::CableStep::waiting;
        bool recordingOn = false;
        bool keyboardBothAllowed = false;
        SetupAssistant::PairPage pairPage;
        int step = 0;
    };
    struct Ports {
        std::function<Reading()> read;
        std::function<void(double seconds, std::function<void()> block)> after;
        std::function<void()> changed;
    };

    static std::shared_ptr<SetupHoldCoordinator> make(Ports ports);
    // The walk's reading; recordingOn is whether the screen-recording page reads on.
    static Reading readingOf(const SetupAssistant& walk, bool recordingOn);

    // motion: 2 on a window streamed to the iMac, 1 under reduce motion, else 0.
    void observe(int step, bool drawing, int motion);

    bool cableAnswerHeld = false;
    bool recordingButtonHeld = false;
    bool keyboardButtonHeld = false;
    bool failureHeld = false;
    std::optional<SetupAssistant::PairPage> heldPairPage;

private:
    enum class Hold { cable, recording, keyboard, failure };
    explicit SetupHoldCoordinator(Ports ports);
    bool& flagOf(Hold hold);
    uint64_t& generationOf(Hold hold);
    void clear(Hold hold);
    void start(Hold hold, double seconds);
    void lapse(Hold hold, uint64_t generation);

    Ports ports_;
    uint64_t cableGeneration_ = 0, recordingGeneration_ = 0, keyboardGeneration_ = 0, failureGeneration_ = 0;
    Reading last_;
};

// The last character (one code point) of a UTF-8 text; none for an empty text.
std::optional<std::string> lastCharacter(const std::string& text);
// Whether a code point of the text lies in U+4E00...U+9FFF.
bool containsCJKIdeograph(const std::string& text);

}  // namespace tarnwick
