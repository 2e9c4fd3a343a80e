#pragma once
// What a screen reader sees of an app, for tests of the running `tarnwick`:
// the desktop's accessibility bus started on a private session bus and
// switched on (as a desktop does when a screen reader runs), then the app's
// accessible objects read over AT-SPI: role, name, description (a tooltip's
// text), place on the screen and focus, and their actions done as a screen
// reader's user asks. Start it before the app, which then joins.

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BusAt.hpp"

namespace tarnwick::testing {

// A menu's or a menu item's title as a screen reader says it: the marker of
// its mnemonic ("&Help") left out, a doubled one ("&&") said as one.
inline std::string saidMenuTitle(const std::string& title) {
    std::string said;
    for (size_t i = 0; i < title.size(); ++i) {
        if (title[i] == '&' && i + 1 < title.size()) ++i;
        said += title[i];
    }
    return said;
}

class AccessibleTree {
public:
    struct Node {
        std::string bus;   // the owner's unique name
        std::string path;  // the object's path: the same object keeps it
        std::string role;  // "filler", "tool tip", "menu item", …
        std::string name;
        std::string description;
        int x = 0, y = 0, width = 0, height = 0;  // on the screen
        bool showing = false;                     // on the screen now (a closed menu's items are not)
        bool focused = false;                     // it has the keyboard focus
        int parent = -1;                          // index in the tree, -1 for the app
        int centreX() const { return x + width / 2; }
        int centreY() const { return y + height / 2; }
    };

    AccessibleTree() = default;
    ~AccessibleTree() {
        if (a11y_) sd_bus_flush_close_unref(a11y_);
    }
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // Starts the accessibility bus of the session bus at `address` and turns
    // accessibility on. Empty when it runs, otherwise why not.
    std::string start(const std::string& address) {
        sd_bus* session = busAt(address);
        if (!session) return "the private session bus cannot be reached";
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string why;
        const char* a11yAddress = nullptr;
        if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply, "") <
                0 ||
            sd_bus_message_read(reply, "s", &a11yAddress) < 0)
            why = std::string("no accessibility bus (at-spi2-core): ") + (error.message ? error.message : "no answer");
        else if (sd_bus_set_property(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled", &error, "b",
                                     1) < 0)
            why = std::string("accessibility cannot be turned on: ") + (error.message ? error.message : "");
        else if (!(a11y_ = busAt(a11yAddress)))
            why = "the accessibility bus cannot be reached";
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(session);
        return why;
    }

    // The accessible objects of the app whose name is `app`, walked now from
    // its root (empty when it has not joined); an object that goes while it is
    // read is left out with what hangs below it.
    std::vector<Node> walk(const std::string& app) {
        std::vector<Node> nodes;
        for (const auto& [bus, path] : children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))
            if (text(bus, path, "Name") == app) {
                read(bus, path, -1, nodes);
                break;
            }
        return nodes;
    }

    // Walks until `pick` finds a node; its index, or none within `limit`.
    std::optional<size_t> waitFor(const std::string& app, std::vector<Node>& nodes,
                                  const std::function<bool(const Node&)>& pick, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            nodes = walk(app);
            for (size_t i = 0; i < nodes.size(); ++i)
                if (pick(nodes[i])) return i;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    // The names of the node's actions, as a screen reader lists them.
    std::vector<std::string> actions(const Node& node) {
        std::vector<std::string> names;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(a11y_, node.bus.c_str(), node.path.c_str(), "org.a11y.atspi.Action", "GetActions", nullptr,
                               &reply, "") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "(sss)") >= 0) {
            const char* name = nullptr;
            const char* description = nullptr;
            const char* keys = nullptr;
            while (sd_bus_message_read(reply, "(sss)", &name, &description, &keys) > 0) names.push_back(name ? name : "");
        }
        sd_bus_message_unref(reply);
        return names;
    }

    // Does the node's action named `action` as a screen reader's user asks
    // it; false when the node has no such action or it was not done.
    bool act(const Node& node, const std::string& action) {
        const auto names = actions(node);
        const auto at = std::find(names.begin(), names.end(), action);
        if (at == names.end()) return false;
        sd_bus_message* reply = nullptr;
        int done = 0;
        const bool called = sd_bus_call_method(a11y_, node.bus.c_str(), node.path.c_str(), "org.a11y.atspi.Action",
                                               "DoAction", nullptr, &reply, "i", static_cast<int>(at - names.begin())) >= 0 &&
                            sd_bus_message_read(reply, "b", &done) > 0;
        sd_bus_message_unref(reply);
        return called && done;
    }

private:
    static constexpr unsigned kShowingBit = 25;  // of the first word of an object's states
    static constexpr unsigned kFocusedBit = 12;

    std::vector<std::pair<std::string, std::string>> children(const std::string& bus, const std::string& path) {
        std::vector<std::pair<std::string, std::string>> out;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(a11y_, bus.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetChildren", nullptr, &reply,
                               "") < 0)
            return out;
        if (sd_bus_message_enter_container(reply, 'a', "(so)") >= 0) {
            const char* name = nullptr;
            const char* object = nullptr;
            while (sd_bus_message_read(reply, "(so)", &name, &object) > 0) out.emplace_back(name, object);
        }
        sd_bus_message_unref(reply);
        return out;
    }

    std::string text(const std::string& bus, const std::string& path, const char* property) {
        char* value = nullptr;
        if (sd_bus_get_property_string(a11y_, bus.c_str(), path.c_str(), "org.a11y.atspi.Accessible", property, nullptr,
                                       &value) < 0)
            return {};
        std::string out = value ? value : "";
        free(value);
        return out;
    }

    bool read(const std::string& bus, const std::string& path, int parent, std::vector<Node>& nodes) {
        Node node;
        node.bus = bus;
        node.path = path;
        node.parent = parent;
        sd_bus_message* reply = nullptr;
        const char* role = nullptr;
        if (sd_bus_call_method(a11y_, bus.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetRoleName", nullptr, &reply,
                               "") < 0 ||
            sd_bus_message_read(reply, "s", &role) < 0) {
            sd_bus_message_unref(reply);
            return false;  // gone meanwhile
        }
        node.role = role;
        sd_bus_message_unref(reply);
        reply = nullptr;
        node.name = text(bus, path, "Name");
        node.description = text(bus, path, "Description");
        if (sd_bus_call_method(a11y_, bus.c_str(), path.c_str(), "org.a11y.atspi.Component", "GetExtents", nullptr, &reply,
                               "u", 0u) >= 0)
            sd_bus_message_read(reply, "(iiii)", &node.x, &node.y, &node.width, &node.height);
        sd_bus_message_unref(reply);
        reply = nullptr;
        if (sd_bus_call_method(a11y_, bus.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetState", nullptr, &reply,
                               "") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "u") >= 0) {
            uint32_t low = 0;
            if (sd_bus_message_read(reply, "u", &low) > 0) {
                node.showing = (low >> kShowingBit) & 1u;
                node.focused = (low >> kFocusedBit) & 1u;
            }
        }
        sd_bus_message_unref(reply);
        const int index = static_cast<int>(nodes.size());
        nodes.push_back(std::move(node));
        for (const auto& [childBus, childPath] : children(bus, path)) read(childBus, childPath, index, nodes);
        return true;
    }

    sd_bus* a11y_ = nullptr;
};

}  // namespace tarnwick::testing
