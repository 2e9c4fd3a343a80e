#include "tests/display/DisplayTestSupport.hpp"

#include "platform/Environment.hpp"
#include "platform/Log.hpp"

namespace tarnwick::testing {

LogRecorder::LogRecorder() {
    Log::setObserver([this](const std::string&, LogLevel, const std::string& text) {
        std::lock_guard guard(mutex_);
        lines_.push_back(text);
    });
}

LogRecorder::~LogRecorder() { Log::setObserver({}); }

std::vector<std::string> LogRecorder::lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
}

size_t LogRecorder::count(const std::string& text) const {
    std::lock_guard guard(mutex_);
    size_t n = 0;
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

TestHostOff::TestHostOff() { Environment::unset("XCTestConfigurationFilePath"); }
TestHostOff::~TestHostOff() { Environment::set("XCTestConfigurationFilePath", ""); }

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (auto old = Environment::get(name_)) {
        hadValue_ = true;
        previous_ = *old;
    }
    Environment::set(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadValue_) Environment::set(name_, previous_);
    else Environment::unset(name_);
}

MonitorDisplayProfile studioProfile() {
    MonitorDisplayProfile p;
    p.receiverName = "Studio's iMac";
    p.computerName = "Studio";
    p.panelWidth = 5120;
    p.panelHeight = 2880;
    p.modeWidth = 2560;
    p.modeHeight = 1440;
    p.refreshRate = 60;
    p.hiDPI = true;
    return p;
}

}  // namespace tarnwick::testing
