#pragma once
// The accessibility bus a screen reader listens on, for integration tests:
// at-spi-bus-launcher on a private session bus starts the accessibility bus
// and its registry (at-spi2-registryd), as a desktop session does; an app on
// that session bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (what a screen
// reader sets) publishes its tree there. `application` reads an app's tree
// from outside the app, over AT-SPI's D-Bus interfaces, as Orca does.
// Check ok() and skip with failure() otherwise.

#include <sys/types.h>

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// AT-SPI's states, as numbered in its state set (two words of 32 bits).
enum class AccessibleState : unsigned {
    checked = 4,
    enabled = 8,
    expandable = 9,
    expanded = 10,
    focusable = 11,
    focused = 12,
    pressed = 20,
    selectable = 22,
    selected = 23,
    showing = 25,
    checkable = 41,
};

struct AccessibleNode {
    std::string role;  // AT-SPI's role name: "label", "push button", "combo box"…
    std::string name;
    std::string description;
    bool showing = false;  // on screen, as far as its toolkit knows
    uint64_t states = 0;   // bit n: the AT-SPI state numbered n
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
    std::vector<std::string> labelledBy;  // the names of what labels it
    std::vector<AccessibleNode> children;
    std::string bus, path;  // where the object lives, for its actions

    bool has(AccessibleState state) const { return (states >> static_cast<unsigned>(state)) & 1u; }
};

class AccessibilityBus {
public:
    // `sessionBus`: the private session bus's address; `display`: the X
    // display the launcher marks as having one; `runtime`: a private folder for its socket.
    AccessibilityBus(const std::string& sessionBus, const std::string& display, const std::filesystem::path& runtime);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool ok() const { return !address_.empty(); }
    const std::string& failure() const { return failure_; }
    // The accessibility bus's own address.
    const std::string& address() const { return address_; }

    // The tree of the application of that name (its windows are its
    // children), read now; none while no such application is registered.
    std::optional<AccessibleNode> application(const std::string& name) const;

    // `node` and what hangs below it, read again now (a window's tree without
    // the app's other windows); none once it has gone.
    std::optional<AccessibleNode> reread(const AccessibleNode& node) const;

    // The names of `node`'s actions, in the order a screen reader offers them
    // (the first is the one it does on Enter); none when it has no actions.
    std::vector<std::string> actions(const AccessibleNode& node) const;
    // Does `node`'s action named `action`, as a screen reader does; false when
    // it has no such action or the app did not answer.
    bool doAction(const AccessibleNode& node, const std::string& action) const;

private:
    pid_t launcher_ = -1;
    std::string address_;
    std::string failure_;
};

// Every node of `root`'s tree that `take` answers true for, in tree order.
template <class Take>
void collectNodes(const AccessibleNode& root, const Take& take, std::vector<const AccessibleNode*>& out) {
    if (take(root)) out.push_back(&root);
    for (const auto& child : root.children) collectNodes(child, take, out);
}

}  // namespace tarnwick::testing
