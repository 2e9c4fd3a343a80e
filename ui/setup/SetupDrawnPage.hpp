#pragma once
// What the walk page on screen shows, as one record: its key and its
// drawing's key, whether it is tall or extra large, whether it carries the
// terms line, its progress line and the slots of its parts. The walk page is
// filled from it; a change of it is a change of what is drawn. Also the steps
// the progress line counts and the progress of the shown step among them.

#include <cstddef>
#include <optional>
#include <vector>

#include "ui/setup/SetupPageModel.hpp"
#include "ui/setup/SetupPageMotion.hpp"
#include "ui/setup/SetupResume.hpp"

namespace tarnwick {

// What the drawn page is made from, all of it as the page on screen shows it.
struct SetupDrawnPageFacts {
    SetupPageState state;  // its step is the shown step
    std::optional<SetupResume::Intro> intro;  // the shown intro
    size_t introRows = 0;  // the rows of a finish intro's checklist
    bool extrasStarted = false;  // the walk's extras controller has started
    bool lineGone = false;  // the line (extra) of this page is leaving in its slot
    bool extraGone = false;
    std::vector<int> visibleSteps;  // the steps the progress line counts
};

// The resume plan's steps when the walk has one (maybe none); else all eight
// when pairing is mandatory or can start, else the seven without pairing.
std::vector<int> setupVisibleSteps(const SetupAssistant& walk);

// More than six visible steps: the walk's sections; else one wide section
// counting the shown step's place (or the visible steps before it, plus one).
SetupProgress setupProgressFor(const std::vector<int>& visibleSteps, int shownStep);
// The one wide section alone, whatever the number of visible steps: the form
// of a footer with no room for the sections' labels.
SetupProgress setupStepProgressFor(const std::vector<int>& visibleSteps, int shownStep);

SetupDrawnPage setupDrawnPage(const SetupDrawnPageFacts& facts);

// The content height the page asks: 540 extra large, 480 tall, else 420.
int setupDrawnPageHeight(const SetupDrawnPage& page);

}  // namespace tarnwick
