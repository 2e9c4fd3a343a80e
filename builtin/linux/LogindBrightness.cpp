/*
 * Sends one SetBrightness call to logind and sorts the outcome into set, refused or no session.
 * The function handed out keeps just the bus address, so calls share no connection or other state.
 * A failure is judged by its D-Bus error name, which decides between the last two kinds, and is
 * put into words for the answer's text.
 */
#include "builtin/linux/LogindBrightness.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "session/linux/SystemBus.hpp"

namespace tarnwick {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr uint64_t kAnswerMicroseconds = 1'000'000;

// Errors that say logind is not there to ask (absent, silent, or without a
// session of ours), as against a logind that looked at the call and said no.
bool meansNoSession(std::string_view name) {
    for (std::string_view absent :
         {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
          "org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownMethod",
          "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.NoReply",
          "org.freedesktop.DBus.Error.Timeout",
          "org.freedesktop.login1.NoSuchSession", "org.freedesktop.login1.NoSessionForPID"})
        if (name == absent) return true;
    return false;
}

// `status` is a negative errno as sd-bus returns it, hence the sign change for strerror. It
// supplies the text when the error carries no message; the D-Bus name follows in brackets if there
// is one.
std::string describe(const sd_bus_error& error, int status) {
    std::string text = error.message && *error.message ? error.message : std::strerror(-status);
    if (error.name) text += std::string(" (") + error.name + ")";
    return text;
}

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

SessionBrightnessAnswer setThroughLogind(const std::string& busAddress, const std::string& device, uint32_t value) {
    std::unique_ptr<sd_bus, BusCloser> bus(openSystemBus(busAddress));
    if (!bus) return {SessionBrightnessAnswer::Kind::noSession, "no system bus"};
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus.get(), &call, kLogind, kOwnSession, kSession, "SetBrightness");
    // "ssu" is the D-Bus signature, two strings and a uint32, and must match the arguments that
    // follow in number and type.
    if (r >= 0) r = sd_bus_message_append(call, "ssu", "backlight", device.c_str(), value);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(bus.get(), call, kAnswerMicroseconds, &error, nullptr);
    sd_bus_message_unref(call);
    SessionBrightnessAnswer answer{SessionBrightnessAnswer::Kind::set, {}};
    if (r < 0) {
        // An error without a name means that no D-Bus error was filled in, as when building the
        // message failed before the call. That counts as no session, not as a refusal.
        const bool absent = !error.name || meansNoSession(error.name);
        answer = {absent ? SessionBrightnessAnswer::Kind::noSession : SessionBrightnessAnswer::Kind::refused,
                  describe(error, r)};
    }
    // Freed after the answer is built, since describe() copies its text out of the error.
    sd_bus_error_free(&error);
    return answer;
}

}  // namespace

SessionBrightness logindSessionBrightness(std::string busAddress) {
    return [busAddress = std::move(busAddress)](const std::string& device, uint32_t value) {
        return setThroughLogind(busAddress, device, value);
    };
}

}  // namespace tarnwick
