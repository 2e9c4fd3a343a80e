/*
 * Starts the accessibility bus launcher in a process group of its own, polls the session bus until
 * it names the accessibility bus, then reads other programs' widget trees over that bus. The
 * queries share only the stored address: they open their own connections and close them on return.
 * A tree is a snapshot, but its nodes keep their bus name and object path, by which reread,
 * actions and doAction reach the live object again. Calls that go unanswered give empty values,
 * not errors.
 */
#include "tests/support/AccessibilityBus.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace tarnwick::testing {
namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr uint32_t kStateShowing = 25;     // ATSPI_STATE_SHOWING
constexpr uint32_t kRelationLabelledBy = 2;  // ATSPI_RELATION_LABELLED_BY

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

// Null when the address is refused or the connection cannot be started.
Bus connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Owned before the set-up calls, so that a return on failure frees the half-made connection
    // too.
    Bus owned(bus);
    // Being a bus client makes sd-bus say Hello to the daemon, which is needed before calls can be
    // routed to other peers.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
        return nullptr;
    // In microseconds: an app that hangs holds up one call for 5 seconds at most.
    sd_bus_set_method_call_timeout(bus, 5'000'000);
    return owned;
}

// One reply of a call, freed with it.
struct Reply {
    sd_bus_message* message = nullptr;
    ~Reply() { sd_bus_message_unref(message); }
};

bool call(sd_bus* bus, const std::string& peer, const std::string& path, const char* interface, const char* method,
          Reply& reply, const char* signature = nullptr, uint32_t argument = 0) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = signature ? sd_bus_call_method(bus, peer.c_str(), path.c_str(), interface, method, &error,
                                                 &reply.message, signature, argument)
                            : sd_bus_call_method(bus, peer.c_str(), path.c_str(), interface, method, &error,
                                                 &reply.message, nullptr);
    sd_bus_error_free(&error);
    return r >= 0;
}

// A failed read and an empty property both give an empty string. sd-bus allocates the value, so it
// is copied and then freed here; free accepts the null left by a failure.
std::string stringProperty(sd_bus* bus, const std::string& peer, const std::string& path, const char* member) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    const int r = sd_bus_get_property_string(bus, peer.c_str(), path.c_str(), kAccessible, member, &error, &value);
    sd_bus_error_free(&error);
    std::string out = r >= 0 && value ? value : "";
    free(value);
    return out;
}

using Reference = std::pair<std::string, std::string>;  // bus name, object path

std::vector<Reference> children(sd_bus* bus, const Reference& node) {
    Reply reply;
    std::vector<Reference> out;
    if (!call(bus, node.first, node.second, kAccessible, "GetChildren", reply)) return out;
    if (sd_bus_message_enter_container(reply.message, 'a', "(so)") < 0) return out;
    const char* peer = nullptr;
    const char* path = nullptr;
    while (sd_bus_message_read(reply.message, "(so)", &peer, &path) > 0) out.emplace_back(peer, path);
    return out;
}

uint64_t states(sd_bus* bus, const Reference& node) {
    Reply reply;
    if (!call(bus, node.first, node.second, kAccessible, "GetState", reply)) return 0;
    if (sd_bus_message_enter_container(reply.message, 'a', "u") < 0) return 0;
    // Words the reply does not hold stay 0, so a short state set reads as states not set.
    uint32_t words[2] = {0, 0};
    for (uint32_t& word : words)
        if (sd_bus_message_read(reply.message, "u", &word) <= 0) break;
    // The second word is widened before the shift, as shifting 32 bits by 32 is undefined. State
    // 41 (checkable) is bit 9 of the second word, and 9 + 32 = 41.
    return uint64_t(words[0]) | uint64_t(words[1]) << 32;
}

std::vector<std::string> labelledBy(sd_bus* bus, const Reference& node) {
    Reply reply;
    std::vector<std::string> names;
    if (!call(bus, node.first, node.second, kAccessible, "GetRelationSet", reply)) return names;
    if (sd_bus_message_enter_container(reply.message, 'a', "(ua(so))") < 0) return names;
    while (sd_bus_message_enter_container(reply.message, 'r', "ua(so)") > 0) {
        uint32_t type = 0;
        sd_bus_message_read(reply.message, "u", &type);
        sd_bus_message_enter_container(reply.message, 'a', "(so)");
        const char* peer = nullptr;
        const char* path = nullptr;
        // Targets of other relation types are read too and dropped: sd-bus refuses to leave an
        // array that has not been read to its end.
        while (sd_bus_message_read(reply.message, "(so)", &peer, &path) > 0)
            if (type == kRelationLabelledBy) names.push_back(stringProperty(bus, peer, path, "Name"));
        // Leaves the array of targets and then the relation's struct, so that the loop can enter
        // the next relation.
        sd_bus_message_exit_container(reply.message);
        sd_bus_message_exit_container(reply.message);
    }
    return names;
}

// A node that does not answer for its extents keeps the zero rectangle it was made with.
void place(sd_bus* bus, const Reference& node, AccessibleNode& out) {
    Reply reply;
    if (!call(bus, node.first, node.second, "org.a11y.atspi.Component", "GetExtents", reply, "u", 0)) return;
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (sd_bus_message_read(reply.message, "(iiii)", &x, &y, &w, &h) < 0) return;
    out.x = x, out.y = y, out.width = w, out.height = h;
}

std::string roleName(sd_bus* bus, const Reference& node) {
    Reply reply;
    const char* role = nullptr;
    if (!call(bus, node.first, node.second, kAccessible, "GetRoleName", reply)) return {};
    return sd_bus_message_read(reply.message, "s", &role) > 0 && role ? role : "";
}

// The node and, when it shows, what lies inside it (a hidden part's own parts cannot show).
AccessibleNode readNode(sd_bus* bus, const Reference& node, int depth) {
    AccessibleNode out;
    out.role = roleName(bus, node);
    out.name = stringProperty(bus, node.first, node.second, "Name");
    out.description = stringProperty(bus, node.first, node.second, "Description");
    out.states = states(bus, node);
    // Shifts bit 25 down to bit 0 and keeps that alone.
    out.showing = (out.states >> kStateShowing) & 1u;
    out.bus = node.first;
    out.path = node.second;
    out.labelledBy = labelledBy(bus, node);
    place(bus, node, out);
    // The node asked for is opened even when it is not showing itself, since what lies inside it
    // may be. The depth limit ends the recursion should a tree be endless or refer back to itself:
    // nodes at depth 64 are read without their children.
    if ((out.showing || depth == 0) && depth < 64)
        for (const auto& child : children(bus, node)) out.children.push_back(readNode(bus, child, depth + 1));
    return out;
}

// Empty while the session bus or the launcher's service does not answer yet, which the constructor
// takes as a reason to try again.
std::string accessibilityAddress(const std::string& sessionBus) {
    Bus bus = connect(sessionBus);
    if (!bus) return {};
    Reply reply;
    if (!call(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", reply)) return {};
    const char* address = nullptr;
    return sd_bus_message_read(reply.message, "s", &address) > 0 && address ? address : "";
}

}  // namespace

AccessibilityBus::AccessibilityBus(const std::string& sessionBus, const std::string& display,
                                   const std::filesystem::path& runtime) {
    if (access(kLauncher, X_OK) != 0) {
        failure_ = std::string(kLauncher) + " is missing (at-spi2-core is not installed)";
        return;
    }
    std::filesystem::create_directories(runtime);
    launcher_ = fork();
    if (launcher_ == 0) {
        // Both the child and the parent set the group, so it exists whichever of them runs first
        // after the fork.
        setpgid(0, 0);  // the launcher, its bus and the registry end together
        setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        execl(kLauncher, kLauncher, "--launch-immediately", static_cast<char*>(nullptr));
        // Reached only when the launcher could not be run. _exit leaves without running the exit
        // handlers copied from the test program.
        _exit(127);
    }
    if (launcher_ < 0) {
        failure_ = "cannot start at-spi-bus-launcher";
        return;
    }
    setpgid(launcher_, launcher_);
    // The address is asked for before the clock is looked at, so there is at least one try, and
    // the last one may run past the 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((address_ = accessibilityAddress(sessionBus)).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (address_.empty()) failure_ = "at-spi-bus-launcher gave no accessibility bus";
}

AccessibilityBus::~AccessibilityBus() {
    // Nothing was started. With launcher_ at -1 the kill below would be aimed at process 1.
    if (launcher_ <= 0) return;
    kill(-launcher_, SIGTERM);
    int status = 0;
    // Waits up to 50 × 20 ms, one second, for the launcher to end, and reaps it as soon as it has.
    for (int i = 0; i < 50 && waitpid(launcher_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sent even when the launcher has ended, for members of its group that outlived it.
    kill(-launcher_, SIGKILL);
    waitpid(launcher_, &status, WNOHANG);
}

std::optional<AccessibleNode> AccessibilityBus::application(const std::string& name) const {
    if (address_.empty()) return std::nullopt;
    Bus bus = connect(address_);
    if (!bus) return std::nullopt;
    const Reference desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    // The registry's root has the running applications as its children; the first one with the
    // name is taken.
    for (const auto& app : children(bus.get(), desktop))
        if (stringProperty(bus.get(), app.first, app.second, "Name") == name) return readNode(bus.get(), app, 0);
    return std::nullopt;
}

std::optional<AccessibleNode> AccessibilityBus::reread(const AccessibleNode& node) const {
    Bus bus = address_.empty() ? nullptr : connect(address_);
    const Reference at{node.bus, node.path};
    // An empty role name is the sign that the object has gone, since a failed call gives the same.
    if (!bus || roleName(bus.get(), at).empty()) return std::nullopt;
    return readNode(bus.get(), at, 0);
}

std::vector<std::string> AccessibilityBus::actions(const AccessibleNode& node) const {
    // Nameless actions are kept as empty strings, so that a position here is also the action's
    // index in the app.
    std::vector<std::string> names;
    Bus bus = address_.empty() ? nullptr : connect(address_);
    Reply reply;
    if (!bus || !call(bus.get(), node.bus, node.path, kAction, "GetActions", reply)) return names;
    if (sd_bus_message_enter_container(reply.message, 'a', "(sss)") < 0) return names;
    const char* name = nullptr;
    const char* description = nullptr;
    const char* keys = nullptr;
    while (sd_bus_message_read(reply.message, "(sss)", &name, &description, &keys) > 0) names.emplace_back(name ? name : "");
    return names;
}

bool AccessibilityBus::doAction(const AccessibleNode& node, const std::string& action) const {
    // AT-SPI runs an action by index, so the name is looked up in a fresh list: for the second of
    // two names, 1 is sent.
    const auto names = actions(node);
    const auto at = std::find(names.begin(), names.end(), action);
    if (at == names.end()) return false;
    Bus bus = connect(address_);
    Reply reply;
    // An int, not a bool, because sd-bus writes a D-Bus boolean as an int.
    int done = 0;
    return bus && call(bus.get(), node.bus, node.path, kAction, "DoAction", reply, "i", uint32_t(at - names.begin())) &&
           sd_bus_message_read(reply.message, "b", &done) > 0 && done;
}

}  // namespace tarnwick::testing
