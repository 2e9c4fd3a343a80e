#pragma once
// What the home window says of one session: its name, its summary for the
// sidebar and headings, its status line with the connecting steps, and its
// cable's label.

#include <string>
#include <vector>

#include "ui/home/HomeNavigation.hpp"
#include "ui/home/HomeStatusLines.hpp"

namespace tarnwick {

struct HomeSessionLine {
    HomeSessionId id = 0;
    std::string name;
    HomeSummary summary;
    std::string statusLine;
    std::vector<HomeStep> steps;  // only while connecting
    std::string cableLabel;
};

}  // namespace tarnwick
