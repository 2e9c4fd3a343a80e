#pragma once
// Helpers for the display tests: a log recorder and a switch that lets a test
// run the code paths a test host never takes.

#include <mutex>

#include "protocol/SessionMessages.hpp"
#include <string>
#include <vector>

namespace tarnwick::testing {

// Records every log line while it lives.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    std::vector<std::string> lines() const;
    // How many lines contain `text`.
    size_t count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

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
