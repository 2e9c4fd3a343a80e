#pragma once
// The accessibility bus a screen reader listens on, for integration tests:
// at-spi-bus-launcher on a private session bus starts the accessibility bus
// and its registry (at-spi2-registryd), as a desktop session does; an app on
// that session bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (what a screen
// reader sets) publishes its tree there. `application` reads an app's tree
// from outside the app, over AT-SPI's D-Bus interfaces, as Orca does.
// Check ok() and skip with failure() otherwise.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct AccessibleNode {
    std::string role;  // AT-SPI's role name: "label", "push button", "combo box"…
    std::string name;
    std::string description;
    bool showing = false;  // on screen, as far as its toolkit knows
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
    std::vector<std::string> labelledBy;  // the names of what labels it
    std::vector<AccessibleNode> children;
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
