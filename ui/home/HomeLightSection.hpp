#pragma once
// The display page's last two sections as plain values: the colour and edges
// rows (Night Shift following this computer, its warmth, the iMac panel's
// even-edges correction) and the sunrise switch; which rows show and what
// they read, and the even-edges note with its link. Pure.

#include <functional>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

struct HomeLightFacts {
    bool supportsNightShift = false;
    bool supportsNightShiftStrength = false;
    bool supportsPinkEdges = false;
    bool matchThisMacDisplayTone = false;
    std::optional<double> nightShiftStrength;
    double manualNightShiftStrength = 0.5;
    bool pinkEdgesEnabled = false;
    bool sunriseEnabled = true;
    // The window's presentation of the session, when it carries these.
    std::optional<bool> presentationFollows;
    std::optional<bool> presentationShowsWarmth;
    bool operator==(const HomeLightFacts&) const = default;
};

struct HomeLightRows {
    bool followsRow = false;       // the follows switch and the warmth row under it
    bool followsShown = false;     // the switch's position
    bool followsWritable = true;   // false: it shows the presentation and ignores changes
    bool warmthShown = false;      // the warmth row's parent is on
    double warmthValue = 0.5;
    bool edgesRow = false;
    bool edgesFirst = false;       // the even-edges row is the group's first
    bool operator==(const HomeLightRows&) const = default;

    static HomeLightRows of(const HomeLightFacts& facts);
};

// The even-edges note: its text, then one space and the link's words, which
// never break (their spaces are no-break spaces).
struct HomeEdgesNote {
    std::string text;
    std::string link;
    std::string address;
};
HomeEdgesNote homeEdgesNote(DisplaySenderLanguage language, std::string address);

// What the sections do through the session.
struct HomeLightActions {
    std::function<void(bool on)> setFollows;
    std::function<void(double level)> setWarmth;
    // Letting go of the slider commits its pending value at once.
    std::function<void(bool editing)> setEditingWarmth;
    std::function<void(bool on)> setPinkEdges;
    std::function<void()> calibrate;
    std::function<void(bool on)> setSunrise;
    // The companion colour app's address and its opening (https only).
    std::function<std::string()> companionAddress;
    std::function<void(const std::string& address)> openAddress;
};

}  // namespace tarnwick
