/*
 * Reads the lid's state from logind's manager object and works out whether closing the lid would
 * sleep the machine. The reader owns one bus connection, opened at the first read, kept for later
 * ones and dropped when it turns out to be lost. LidClosed decides whether there is a snapshot at
 * all; the other two properties just refine its sleep answer.
 */
#include "builtin/linux/LogindLid.hpp"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "session/linux/SystemBus.hpp"

namespace tarnwick {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr uint64_t kAnswerMicroseconds = 2'000'000;

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

std::optional<std::string> stringProperty(sd_bus* bus, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    // sd-bus allocates the string for the caller, so it is copied and then released with free().
    const int r = sd_bus_get_property_string(bus, kLogind, kPath, kManager, name, &error, &value);
    sd_bus_error_free(&error);
    if (r < 0 || !value) return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

class LogindLid {
public:
    explicit LogindLid(std::string address) : address_(std::move(address)) {}

    std::optional<LidSnapshot> read() {
        // Held for the whole read, because the connection may be opened, used for several calls
        // and dropped in one pass, and an sd_bus must not be used by two threads at once.
        std::lock_guard lock(mutex_);
        if (!bus_) {
            bus_.reset(openSystemBus(address_));
            if (bus_) sd_bus_set_method_call_timeout(bus_.get(), kAnswerMicroseconds);
        }
        if (!bus_) return std::nullopt;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // An int and not a bool: sd-bus stores a D-Bus boolean ('b') as an int, which would write
        // past a bool.
        int closed = 0;
        const int r = sd_bus_get_property_trivial(bus_.get(), kLogind, kPath, kManager, "LidClosed", &error, 'b', &closed);
        sd_bus_error_free(&error);
        if (r < 0) {
            // A lost connection is dropped, so this read gives nothing and the next one connects
            // afresh. Other errors, such as a timeout, keep the connection.
            if (r == -ECONNRESET || r == -ENOTCONN) bus_.reset();
            return std::nullopt;
        }
        LidSnapshot s;
        s.isClosed = closed != 0;
        if (const auto word = stringProperty(bus_.get(), "HandleLidSwitch")) s.causesSleep = lidSwitchSleeps(*word);
        // BlockInhibited is one string with the blocked actions separated by colons, for example
        // "sleep:handle-lid-switch". A block on the lid switch turns a known answer into false,
        // while an unknown one stays unknown.
        if (const auto blocked = stringProperty(bus_.get(), "BlockInhibited");
            blocked && s.causesSleep && blocked->find("handle-lid-switch") != std::string::npos)
            s.causesSleep = false;
        return s;
    }

private:
    std::string address_;
    std::mutex mutex_;
    std::unique_ptr<sd_bus, BusDeleter> bus_;  // guarded by mutex_
};

}  // namespace

std::optional<bool> lidSwitchSleeps(const std::string& word) {
    for (const char* sleeps : {"suspend", "hibernate", "hybrid-sleep", "suspend-then-hibernate", "sleep", "poweroff",
                               "halt"})
        if (word == sleeps) return true;
    for (const char* stays : {"ignore", "lock", "kexec", "reboot"})
        if (word == stays) return false;
    return std::nullopt;
}

LidState::Reader logindLidReader(const std::string& busAddress) {
    // Copies of the returned reader share this object, and with it the connection and its mutex.
    auto lid = std::make_shared<LogindLid>(busAddress);
    return [lid] { return lid->read(); };
}

}  // namespace tarnwick
