/*
 * Answers Activate calls on a bus and keeps each as one line of text. The service made in the
 * constructor gets a method table and the object itself as userdata; the handler in that table
 * takes the message apart and passes the line to hear(). Readers get copies through heard() and
 * waitFor(), under the same mutex.
 */
#include "tests/support/FakeSettingsApp.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tarnwick::testing {

// Activate(s action, av parameter, a{sv} platform data)
struct FakeSettingsCalls {
    static int activate(sd_bus_message* call, void* userdata, sd_bus_error*) {
        const char* action = nullptr;
        if (sd_bus_message_read(call, "s", &action) < 0) return -EINVAL;
        std::string panel = "?";
        // The panel is the first field of the struct in the array's first variant: "network" there
        // gives "launch-panel network". An empty array or another type leaves "?", and the call is
        // still recorded.
        if (sd_bus_message_enter_container(call, 'a', "v") > 0 &&
            sd_bus_message_enter_container(call, 'v', "(sav)") > 0) {
            const char* name = nullptr;
            if (sd_bus_message_enter_container(call, 'r', "sav") > 0 && sd_bus_message_read(call, "s", &name) > 0)
                panel = name;
        }
        static_cast<FakeSettingsApp*>(userdata)->hear(std::string(action) + " " + panel);
        return sd_bus_reply_method_return(call, "");
    }
    static const sd_bus_vtable table[];
};

const sd_bus_vtable FakeSettingsCalls::table[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "sava{sv}", "", FakeSettingsCalls::activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// service_ is declared last, so it is destroyed first, while the mutex and the lines its handler
// uses still exist.
FakeSettingsApp::FakeSettingsApp(const std::string& address)
    : service_(std::make_unique<FakeBusService>(
          address, "org.gnome.Settings",
          std::vector<FakeBusService::Object>{{"/org/gnome/Settings", "org.gtk.Actions", FakeSettingsCalls::table, this}})) {}

std::vector<std::string> FakeSettingsApp::heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
}

bool FakeSettingsApp::waitFor(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heard().size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return heard().size() >= count;
}

void FakeSettingsApp::hear(std::string line) {
    std::lock_guard lock(mutex_);
    heard_.push_back(std::move(line));
}

}  // namespace tarnwick::testing
