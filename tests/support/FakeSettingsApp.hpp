#pragma once
// A stand-in GNOME Settings on a private bus: org.gtk.Actions on
// /org/gnome/Settings, keeping what each Activate asked for as "action panel"
// ("launch-panel network"). Check ready() and skip otherwise.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakeBusService.hpp"

namespace tarnwick::testing {

class FakeSettingsApp {
public:
    explicit FakeSettingsApp(const std::string& address);
    bool ready() const { return service_->ready(); }
    std::vector<std::string> heard() const;
    // Waits (up to 5 s) until `count` calls came.
    bool waitFor(size_t count) const;

private:
    friend struct FakeSettingsCalls;
    void hear(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> heard_;
    std::unique_ptr<FakeBusService> service_;
};

}  // namespace tarnwick::testing
