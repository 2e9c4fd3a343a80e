// The desktop portal's Settings interface on the session bus: "color-scheme"
// of "org.freedesktop.appearance", and GNOME's "enable-animations" of
// "org.gnome.desktop.interface" where the portal passes it on. One watcher
// thread owns the bus connection: it reads both settings once, then follows
// the portal's SettingChanged signal; readers take the last values under a lock.

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kit/AppearanceSettings.hpp"
#include "platform/linux/BusWait.hpp"

namespace tarnwick {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

Bus openBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) return Bus(sd_bus_open_user(&bus) >= 0 ? bus : nullptr);
    if (sd_bus_new(&bus) < 0) return nullptr;
    // No owning pointer holds the bus yet, so a failed step must drop the reference here.
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return Bus(bus);
}

// A setting's value: the innermost variant of a message positioned at it. The
// older "Read" method wraps the value in one more variant than "ReadOne" and
// the signal; all are unwrapped.
struct SettingValue {
    // At most one of the three is set; none means the message held another type or could not be
    // read.
    std::optional<uint32_t> number;
    std::optional<bool> flag;
    std::optional<std::string> text;
};

SettingValue readValue(sd_bus_message* message) {
    SettingValue out;
    char peeked = 0;
    const char* contents = nullptr;
    int depth = 0;
    // The peek comes first in the condition, so when the loop ends peeked holds the type inside
    // the last variant entered. A Read reply of v(v(u)) is entered twice and a ReadOne reply of
    // v(u) once, both ending at u. Anything nested deeper than three variants yields an empty
    // value.
    while (sd_bus_message_peek_type(message, &peeked, &contents) > 0 && peeked == 'v' && depth < 3) {
        if (sd_bus_message_enter_container(message, 'v', contents) < 0) break;
        ++depth;
    }
    if (peeked == 'u') {
        uint32_t value = 0;
        if (sd_bus_message_read_basic(message, 'u', &value) > 0) out.number = value;
    } else if (peeked == 'b') {
        // sd-bus stores a boolean through an int pointer, so a bool here would be overrun.
        int value = 0;
        if (sd_bus_message_read_basic(message, 'b', &value) > 0) out.flag = value != 0;
    } else if (peeked == 's') {
        const char* value = nullptr;
        if (sd_bus_message_read_basic(message, 's', &value) > 0 && value) out.text = std::string(value);
    }
    return out;
}

// An error or a reply without a usable value from ReadOne moves on to Read. Each call can use the
// full timeout, so a portal that does not answer costs two of them.
SettingValue readSetting(sd_bus* bus, const char* ns, const char* key) {
    for (const char* method : {"ReadOne", "Read"}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus, kPortalName, kPortalPath, kSettingsInterface, method, &error, &reply,
                                         "ss", ns, key);
        sd_bus_error_free(&error);
        if (r < 0) continue;
        const SettingValue value = readValue(reply);
        sd_bus_message_unref(reply);
        if (value.number || value.flag || value.text) return value;
    }
    return {};
}

class PortalWatch {
public:
    // The thread gets its own copy of the address, because the parameter is gone when the
    // constructor returns.
    explicit PortalWatch(std::optional<std::string> address) : thread_([this, address] { run(address); }) {}
    // The flag is set before the wake-up so the woken loop sees it, and the join keeps the fields
    // alive until the thread has ended. The first reading does not check the flag, so the join can
    // wait for its calls to time out.
    ~PortalWatch() {
        stop_ = true;
        wake_.signal();
        thread_.join();
    }

    std::optional<ColorSchemePreference> colorScheme() const {
        std::lock_guard lock(mutex_);
        return scheme_;
    }
    std::optional<bool> animationsEnabled() const {
        std::lock_guard lock(mutex_);
        return animations_;
    }
    // True means the first attempt is over, not that a setting was found; false means the time ran
    // out.
    bool waitForFirstReading(double seconds) const {
        std::unique_lock lock(mutex_);
        return read_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return firstReadingDone_; });
    }

private:
    void run(const std::optional<std::string>& address) {
        Bus bus = openBus(address);
        if (bus) {
            // The limit holds for each call: two settings with two methods each can take 4 × 0.5 s
            // = 2 s before the first reading counts as done.
            sd_bus_set_method_call_timeout(bus.get(), 500'000);  // µs: an absent portal answers nothing soon
            // Followed from before the first reading, so no change falls between them.
            sd_bus_match_signal(bus.get(), nullptr, kPortalName, kPortalPath, kSettingsInterface, "SettingChanged",
                                &PortalWatch::settingChanged, this);
            // Signals that arrive during these calls stay queued until sd_bus_process runs below,
            // so a newer value overwrites the reading and not the reverse.
            store(kAppearance, "color-scheme", readSetting(bus.get(), kAppearance, "color-scheme"));
            store(kGnomeInterface, "enable-animations", readSetting(bus.get(), kGnomeInterface, "enable-animations"));
        }
        {
            // Set even when no bus opened, so waiters are released at once instead of sitting out
            // their timeout.
            std::lock_guard lock(mutex_);
            firstReadingDone_ = true;
        }
        read_.notify_all();
        while (bus && !stop_) {
            const int r = sd_bus_process(bus.get(), nullptr);
            if (r < 0) break;
            if (r == 0) waitForBus(bus.get(), wake_);  // the stop signals wake_
        }
    }

    static int settingChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const char* ns = nullptr;
        const char* key = nullptr;
        // Reading the two names leaves the message positioned at the variant that readValue
        // expects.
        if (sd_bus_message_read(message, "ss", &ns, &key) < 0) return 0;
        static_cast<PortalWatch*>(userdata)->store(ns, key, readValue(message));
        return 0;
    }

    // A missing or wrongly typed value clears the stored one, so readers get nothing rather than
    // an outdated value. Other settings are ignored.
    void store(std::string_view ns, std::string_view key, const SettingValue& value) {
        std::lock_guard lock(mutex_);
        if (ns == kAppearance && key == "color-scheme") {
            scheme_ = value.number ? colorSchemeFromPortalValue(*value.number) : std::nullopt;
        } else if (ns == kGnomeInterface && key == "enable-animations") {
            animations_ = value.flag;
        }
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable read_;
    std::optional<ColorSchemePreference> scheme_;  // under mutex_
    std::optional<bool> animations_;               // under mutex_
    bool firstReadingDone_ = false;                // under mutex_
    std::atomic<bool> stop_{false};
    BusWakeUp wake_;      // the stop wakes the bus thread's wait
    std::thread thread_;  // last: it starts once the fields above exist
};

}  // namespace

// Opens its own connection and blocks the caller for up to two calls of 1 s each. Nothing comes
// back when the bus cannot be opened or the value is not a boolean.
std::optional<bool> readPortalFlag(const std::string& settingsNamespace, const std::string& key,
                                   std::optional<std::string> busAddress) {
    Bus bus = openBus(busAddress);
    if (!bus) return std::nullopt;
    sd_bus_set_method_call_timeout(bus.get(), 1'000'000);
    return readSetting(bus.get(), settingsNamespace.c_str(), key.c_str()).flag;
}

std::optional<std::string> readPortalText(const std::string& settingsNamespace, const std::string& key,
                                          std::optional<std::string> busAddress) {
    Bus bus = openBus(busAddress);
    if (!bus) return std::nullopt;
    sd_bus_set_method_call_timeout(bus.get(), 500'000);
    return readSetting(bus.get(), settingsNamespace.c_str(), key.c_str()).text;
}

// The three closures share one watcher, so it lives until the last of them, in any copy of the
// settings, is destroyed; that destruction joins the thread.
AppearanceSettings portalAppearanceSettings(std::optional<std::string> busAddress) {
    auto watch = std::make_shared<PortalWatch>(std::move(busAddress));
    AppearanceSettings settings;
    settings.colorScheme = [watch] { return watch->colorScheme(); };
    settings.animationsEnabled = [watch] { return watch->animationsEnabled(); };
    settings.waitForFirstReading = [watch](double seconds) { return watch->waitForFirstReading(seconds); };
    return settings;
}

}  // namespace tarnwick
