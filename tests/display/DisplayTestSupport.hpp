#pragma once
// Helpers for the display tests: a switch that lets a test
// run the code paths a test host never takes.

#include <mutex>

#include "protocol/SessionMessages.hpp"
#include "tests/support/LogRecorder.hpp"
#include <string>
#include <vector>

namespace tarnwick::testing {


// Clears the test-host marker while it lives.
class TestHostOff {
public:
    TestHostOff();
    ~TestHostOff();
};

// Sets an environment variable while it lives (restores the previous state).
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();

private:
    std::string name_;
    bool hadValue_ = false;
    std::string previous_;
};

// A 5K HiDPI receiver with the computer name "Studio" (2560 × 1440 points at 60 Hz).
MonitorDisplayProfile studioProfile();

}  // namespace tarnwick::testing
