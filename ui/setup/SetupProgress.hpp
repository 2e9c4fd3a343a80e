#pragma once
// How far the setup walk got, as the progress line at the top of a page shows
// it: the walk's steps fall into four sections (allow, connect, pair, finish),
// each with a bar that fills as its steps are reached; a short sub-flow shows
// one wide section counting its own steps. Plain values, main thread.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

struct SetupProgress {
    struct Section {
        enum class Phase { ahead, on, done };
        std::string key;                            // the section's text
        std::map<std::string, std::string, std::less<>> values;  // its placeholders
        Phase phase = Phase::ahead;
        double share = 0;  // 0…1 of the bar filled
        int reached = 0;
        int steps = 0;
        bool wide = false;
        bool operator==(const Section&) const = default;
    };
    std::vector<Section> sections;
    bool operator==(const SetupProgress&) const = default;

    // The walk's sections for the step numbers it will show and the one it is on.
    static SetupProgress walk(const std::vector<int>& steps, int current);
    // One wide section: step n of total (both at least 1, n at most total).
    static SetupProgress singleStep(int step, int total);
    // The walk's end: steps 0…7 on 7 (allow, connect and pair done, finish on, every bar full).
    static const SetupProgress& finished();

    // A key's text with its placeholders filled.
    using TextOf = std::function<std::string(const std::string& key, const std::map<std::string, std::string, std::less<>>& values)>;
    static TextOf textIn(DisplaySenderLanguage language);

    // What assistive tools read for the whole line.
    std::string accessibilityLabel(const TextOf& text) const;
    std::string accessibilityLabel(DisplaySenderLanguage language) const { return accessibilityLabel(textIn(language)); }
};

}  // namespace tarnwick
