#pragma once
// The home window's empty state as plain values: the iMac model the cable
// help names (the first readable model identifier among the receivers found
// and the iMacs sighted), the logo's shapes in its 48-unit design space, and
// what the page reads and does through the app. Pure.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Letters, then digits, a comma and digits ("iMac19,1").
bool isModelIdentifier(std::string_view text);
// The first candidate that reads as a model identifier once trimmed of white space.
std::optional<std::string> homeEmptyIMacModel(const std::vector<std::string>& candidates);

struct HomeLogoPoint {
    double x = 0, y = 0;
};
// An arc about `centre` from `start` to `end` through increasing angles
// (radians, y downwards: clockwise on screen).
struct HomeLogoArc {
    HomeLogoPoint centre;
    double radius = 0, start = 0, end = 0;
};
// A leaf: the lens between two points bounded by two arcs of one radius.
struct HomeLogoLeaf {
    HomeLogoPoint p1, p2;
    HomeLogoArc first, second;
};
HomeLogoLeaf homeLogoLeaf(HomeLogoPoint p1, HomeLogoPoint p2, double radius);

// The logo in design units (48 × 48).
struct HomeLogoShapes {
    static constexpr double kSize = 48;
    static constexpr HomeLogoPoint kDiscCentre{24, 38};
    static constexpr double kDiscRadius = 19.5;
    static constexpr HomeLogoPoint kStemFrom{24, 38}, kStemTo{24, 16.5};
    static constexpr double kGapStem = 5.6, kGapLeaf = 2.2, kStem = 3.4;
    static constexpr double kBarX = 3, kBarY = 38.9, kBarWidth = 42, kBarHeight = 2.6, kBarRadius = 1.3;
    static HomeLogoLeaf leaf1() { return homeLogoLeaf({22.8, 31}, {11.89, 24.7}, 7.56); }
    static HomeLogoLeaf leaf2() { return homeLogoLeaf({25.2, 24.6}, {37.41, 16.97}, 8.64); }
};

// What the empty state reads and does through the app.
struct HomeEmptyStateFeed {
    // Opens the cable help for the iMac models around and this computer.
    std::function<void()> openCableHelp;
    // Starts setting up an iMac.
    std::function<void()> setUp;
    // The page looks for iMacs around while it is shown.
    std::function<void(bool shown)> looking;
};

}  // namespace tarnwick
