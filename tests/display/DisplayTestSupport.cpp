/*
 * Two scope guards change the process environment in their constructors and act on it again in
 * their destructors; a plain function fills in a display profile. The environment belongs to the
 * whole process, so nested guards on one variable must end in reverse order of creation.
 */
#include "tests/display/DisplayTestSupport.hpp"

#include "platform/Environment.hpp"
#include "platform/Log.hpp"

namespace tarnwick::testing {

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
