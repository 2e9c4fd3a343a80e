#pragma once
// A relay tap that only counts its starts and stops; its start works or not as told.

#include "input/watch/WatchInputTap.hpp"

namespace tarnwick::testing {

class StandInWatchTap final : public WatchInputTap {
public:
    bool startWorks = true;
    int starts = 0, stops = 0;
    bool start() override {
        ++starts;
        return startWorks;
    }
    void stop() override { ++stops; }
    bool canStart() override { return startWorks; }
};

}  // namespace tarnwick::testing
