/*
 * Runs python3-dbusmock as a child process and steers it over D-Bus. The constructor only spawns
 * it, so ready() has to succeed before the other requests can be relied on. Each request opens its
 * own connection to address_ through busAt(), sends its message to busName_ and closes the
 * connection again, so nothing but the address, the name and the pid is kept between calls. Some
 * requests use the mocked service's own interface, others org.freedesktop.DBus.Mock, through which
 * the mock is changed and its record of calls is read.
 */
#include "tests/support/SystemBusMock.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/BusAt.hpp"

namespace tarnwick::testing {

namespace {

// An absolute path, because posix_spawn() does not search PATH. hasDBusMock() tests the import
// with the same interpreter that the constructor starts.
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

bool hasDBusMock() { return std::system((std::string(kPython) + " -c 'import dbusmock' 2>/dev/null").c_str()) == 0; }

SystemBusMock::SystemBusMock(const std::string& busAddress, const std::string& templateName,
                             const std::string& busName, const std::string& parameters)
    : address_(busAddress), busName_(busName) {
    // The child's whole environment is this one variable. It makes --system mean the private bus
    // and not the machine's own.
    std::string env = "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress;
    std::vector<std::string> args{kPython, "-m", "dbusmock", "--system", "--template", templateName, "-p", parameters};
    // argv points into the strings of `args`, which must not change before the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {env.data(), nullptr};
    // -1 marks a mock that did not start: ready() then returns false at once and the destructor
    // signals nothing.
    if (::posix_spawn(&pid_, kPython, nullptr, nullptr, argv.data(), envp) != 0) pid_ = -1;
}

SystemBusMock::~SystemBusMock() {
    // The waitpid() reaps the child, so no zombie is left behind in the test program.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool SystemBusMock::ready() const {
    if (pid_ <= 0) return false;
    sd_bus* bus = busAt(address_);
    if (!bus) return false;
    bool owned = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!owned && std::chrono::steady_clock::now() < deadline) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // sd-bus writes a "b" as an int, so reading into a bool would overrun it.
        int has = 0;
        // The question goes to the bus daemon, not to the mock, so it gets an answer while Python
        // is still loading. A failed call leaves `has` at 0 and counts as not owned yet.
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", busName_.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &has);
        // Both cleanup calls accept what a failed call leaves, a null reply included, so there is
        // no separate error path.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        owned = has != 0;
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    sd_bus_flush_close_unref(bus);
    return owned;
}

namespace {

// The pack is interface, property name, type and value, such as "b" and 1, which is how sd-bus
// takes an "ssv". Set is tried first. When it fails, as for a property the object does not have,
// AddProperty gets the same arguments, because its signature is the same.
template <class... A>
bool setProperty(const std::string& address, const std::string& busName, const std::string& path,
                 A... interfaceNameValue) {
    sd_bus* bus = busAt(address);
    if (!bus) return false;
    bool ok = false;
    const std::pair<const char*, const char*> ways[] = {{"org.freedesktop.DBus.Properties", "Set"},
                                                        {"org.freedesktop.DBus.Mock", "AddProperty"}};
    for (const auto& [interface, method] : ways) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // `ok` holds the result of the last way tried, so false means that both failed.
        ok = sd_bus_call_method(bus, busName.c_str(), path.c_str(), interface, method, &error, nullptr, "ssv",
                                interfaceNameValue...) >= 0;
        sd_bus_error_free(&error);
        if (ok) break;
    }
    sd_bus_flush_close_unref(bus);
    return ok;
}

}  // namespace

bool SystemBusMock::setBool(const std::string& path, const std::string& interface, const std::string& name,
                            bool value) const {
    // The value travels through C varargs, where sd-bus expects an int for "b".
    return setProperty(address_, busName_, path, interface.c_str(), name.c_str(), "b", static_cast<int>(value));
}

bool SystemBusMock::setString(const std::string& path, const std::string& interface, const std::string& name,
                              const std::string& value) const {
    return setProperty(address_, busName_, path, interface.c_str(), name.c_str(), "s", value.c_str());
}

bool SystemBusMock::call(const std::string& path, const std::string& interface, const std::string& method,
                         const std::vector<Argument>& arguments) const {
    sd_bus* bus = busAt(address_);
    if (!bus) return false;
    sd_bus_message* m = nullptr;
    // From here on a negative r skips every later step, and the cleanup at the end runs in any
    // case, with m still null if the message could not be made.
    int r = sd_bus_message_new_method_call(bus, &m, busName_.c_str(), path.c_str(), interface.c_str(), method.c_str());
    for (const auto& argument : arguments) {
        if (r < 0) break;
        // Each argument adds its own type to the message, so {"hci0", 5} is sent with the
        // signature "si". The method called must take just these types in this order.
        if (const auto* text = std::get_if<std::string>(&argument)) r = sd_bus_message_append(m, "s", text->c_str());
        else r = sd_bus_message_append(m, "i", std::get<int32_t>(argument));
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // A timeout of 0 stands for sd-bus's default, not for no waiting.
    if (r >= 0) r = sd_bus_call(bus, m, 0, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(m);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

bool SystemBusMock::addLoginSession(const std::string& id) const {
    sd_bus* bus = busAt(address_);
    if (!bus) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // In "ssusb" the uid is a "u" and must be passed as 32 unsigned bits, and the last 1 is the
    // Boolean that makes the session active.
    const int r = sd_bus_call_method(bus, busName_.c_str(), "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                     "AddSession", &error, nullptr, "ssusb", id.c_str(), "seat0", uint32_t{1000},
                                     "person", 1);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

bool SystemBusMock::lockLoginSession(const std::string& id, bool locked) const {
    // The id becomes the last part of the object path, so "c1" is locked at
    // /org/freedesktop/login1/session/c1. The session has to exist there already, for example from
    // addLoginSession().
    return call("/org/freedesktop/login1/session/" + id, "org.freedesktop.login1.Session", locked ? "Lock" : "Unlock",
                {});
}

bool SystemBusMock::prepareForSleep(bool sleeping) const {
    sd_bus* bus = busAt(address_);
    if (!bus) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // "b" appears twice for a reason: the first is the signal's signature, then comes an array
    // ("av") of 1 element, a variant of type "b" with the value.
    const int r = sd_bus_call_method(bus, busName_.c_str(), "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                     "EmitSignal", &error, nullptr, "sssav", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", 1, "b", int{sleeping});
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

int SystemBusMock::methodCalls(const std::string& path, const std::string& method) const {
    sd_bus* bus = busAt(address_);
    if (!bus) return -1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int count = -1;
    if (sd_bus_call_method(bus, busName_.c_str(), path.c_str(), "org.freedesktop.DBus.Mock", "GetMethodCalls", &error,
                           &reply, "s", method.c_str()) >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(tav)") >= 0) {
        // Set only once the array is open, so 0 means that the mock answered and has no such call,
        // while -1 means that it gave no usable answer. The entries are skipped unread, as only
        // their number matters.
        count = 0;
        while (sd_bus_message_skip(reply, "(tav)") > 0) ++count;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return count;
}

namespace {

// One argument of a recorded call, inside its variant.
std::string variantText(sd_bus_message* reply) {
    // The reply must stand at a variant. Its content type is peeked at first, because entering the
    // variant needs that type.
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(reply, &type, &contents) <= 0 || type != 'v' || !contents) return "?";
    if (sd_bus_message_enter_container(reply, 'v', contents) < 0) return "?";
    std::string text = "?";
    if (contents == std::string("s")) {
        const char* value = nullptr;
        // `value` points into the reply, so the text is copied here, before the caller frees the
        // message.
        if (sd_bus_message_read(reply, "s", &value) >= 0 && value) text = value;
    } else if (contents == std::string("u")) {
        uint32_t value = 0;
        if (sd_bus_message_read(reply, "u", &value) >= 0) text = std::to_string(value);
    } else if (contents == std::string("i")) {
        int32_t value = 0;
        if (sd_bus_message_read(reply, "i", &value) >= 0) text = std::to_string(value);
    } else {
        // A container can be left only when its content is used up, so a value of another type is
        // skipped and the text stays "?".
        sd_bus_message_skip(reply, contents);
    }
    sd_bus_message_exit_container(reply);
    return text;
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> SystemBusMock::methodCallArguments(const std::string& path,
                                                                                         const std::string& method) const {
    sd_bus* bus = busAt(address_);
    if (!bus) return std::nullopt;
    std::optional<std::vector<std::vector<std::string>>> calls;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, busName_.c_str(), path.c_str(), "org.freedesktop.DBus.Mock", "GetMethodCalls", &error,
                           &reply, "s", method.c_str()) >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(tav)") >= 0) {
        // From here an empty list means no calls, as opposed to nullopt for a mock that could not
        // be asked.
        calls.emplace();
        // Each entry is a struct of a time and an array of variants. A call with "hci0" and 5
        // becomes {"hci0", "5"}.
        while (sd_bus_message_enter_container(reply, 'r', "tav") > 0) {
            uint64_t when = 0;
            // The time is not used but has to be read, since the arguments come after it.
            sd_bus_message_read(reply, "t", &when);
            std::vector<std::string> arguments;
            if (sd_bus_message_enter_container(reply, 'a', "v") > 0) {
                while (!sd_bus_message_at_end(reply, 0)) arguments.push_back(variantText(reply));
                // Left from the inside out, the argument array and then the struct, so that the
                // loop stands at the next call.
                sd_bus_message_exit_container(reply);
            }
            sd_bus_message_exit_container(reply);
            calls->push_back(std::move(arguments));
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return calls;
}

bool SystemBusMock::addObject(const std::string& mainPath, const std::string& path, const std::string& interface,
                              const std::vector<Method>& methods) const {
    // The message is put together in the order AddObject takes it: path, interface, properties,
    // methods. As in call(), a negative r skips the remaining steps.
    sd_bus* bus = busAt(address_);
    if (!bus) return false;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, busName_.c_str(), mainPath.c_str(), "org.freedesktop.DBus.Mock",
                                           "AddObject");
    if (r >= 0) r = sd_bus_message_append(m, "ss", path.c_str(), interface.c_str());
    // The 0 is the number of entries: an empty property dictionary, which still has to be sent.
    if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
    // Opened by hand because the number of methods is known only at run time. Without methods an
    // empty array is sent.
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(ssss)");
    for (const auto& method : methods) {
        if (r < 0) break;
        r = sd_bus_message_append(m, "(ssss)", method.name.c_str(), method.inSignature.c_str(),
                                  method.outSignature.c_str(), method.code.c_str());
    }
    // An array still open would make the message incomplete, so it is closed before the call.
    if (r >= 0) r = sd_bus_message_close_container(m);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(bus, m, 0, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(m);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

int SystemBusMock::inhibitorCount() const {
    const auto all = inhibitors();
    // 0 means that no lock is held, -1 that the mock could not be asked.
    return all ? int(all->size()) : -1;
}

std::optional<std::vector<std::string>> SystemBusMock::inhibitors() const {
    std::optional<std::vector<std::string>> out;
    sd_bus* bus = busAt(address_);
    if (!bus) return out;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, busName_.c_str(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "ListInhibitors", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
        out.emplace();
        // These point into the reply, so the strings are built before it is freed.
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        uint32_t uid = 0, pid = 0;
        // All six fields are read, though two are used, because the struct has to be taken as a
        // whole. A lock on "sleep" in the mode "block" gives "sleep block".
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
            out->push_back(std::string(what) + " " + mode);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return out;
}

}  // namespace tarnwick::testing
