#pragma once
// The desktop of DesktopRig with a screen reader's view of it: the
// accessibility bus and its registry on the rig's session bus, and `tarnwick`
// started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as a screen reader sets it.
// `hear` reads a window's tree over AT-SPI from outside the app and checks
// it against the texts the window shows: each is said whole; no static text
// is said without words; the parts of a container, texts and controls, come
// in reading order (top to bottom, a line or a column left to right); every control has a name and
// every menu is labelled by its row's title. The window's picture and its tree are kept side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/DesktopRig.hpp"
#include "tests/support/AccessibilityBus.hpp"
#include "tests/support/ReadingOrder.hpp"

namespace tarnwick::testing {

// A text the window shows: said as a name of its own, or (`within`) inside
// a longer one (a line of links, a row read as one).
struct ShownText {
    std::string text;
    bool within = false;
};

// Words as a screen reader gets them: hard line breaks, no-break spaces and
// runs of spaces as one space.
inline std::string spokenForm(std::string text) {
    for (size_t at; (at = text.find("\u00A0")) != std::string::npos;) text.replace(at, 2, " ");
    std::string out;
    for (char c : text) {
        const bool space = c == '\n' || c == ' ' || c == '\t';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

inline void describeTree(const AccessibleNode& node, int depth, std::string& out) {
    if (!node.showing && depth > 1) return;
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + "[" + node.role + "] \"" + node.name + "\"";
    if (!node.labelledBy.empty()) out += " labelled by \"" + node.labelledBy.front() + "\"";
    out += " @" + std::to_string(node.x) + "," + std::to_string(node.y) + " " + std::to_string(node.width) + "x" +
           std::to_string(node.height) + (node.showing ? "" : " (hidden)") + "\n";
    for (const auto& child : node.children) describeTree(child, depth + 1, out);
}

inline bool isStaticText(const AccessibleNode& node) { return node.role == "label" || node.role == "static"; }

struct ReadAloudRig : DesktopRig {
    std::unique_ptr<AccessibilityBus> reader;

    explicit ReadAloudRig(std::string pictures) : DesktopRig(std::move(pictures)) {}

    std::string skipReason() {
        if (auto why = DesktopRig::skipReason(); !why.empty()) return why;
        if (!reader) reader = std::make_unique<AccessibilityBus>(bus.address(), xvfb.display(), folder.path() / "run");
        return reader->ok() ? std::string() : reader->failure();
    }

    void startReadApp(std::vector<std::string> arguments = {}, std::map<std::string, std::string> environment = {}) {
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        startApp(std::move(arguments), std::move(environment));
    }

    // Hands `url` to the running app, as a second copy does.
    void open(const std::string& url) {
        AppProcess copy(folder.path(), {url},
                        {{"DISPLAY", xvfb.display()},
                         {"QT_QPA_PLATFORM", "xcb"},
                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                        appBinary());
        EXPECT_TRUE(copy.waitForExit(std::chrono::seconds(20))) << url << " was not handed over";
    }

    // The app's showing window that the X window `window` is (the frame of its title).
    std::optional<AccessibleNode> windowTree(xcb_window_t window) {
        const std::string title = person->title(window);
        const auto size = person->sizeOf(window);
        std::optional<AccessibleNode> found;
        waitFor(
            [&] {
                auto app = reader->application("tarnwick");
                if (!app) return false;
                for (const auto& frame : app->children) {
                    if (!frame.showing) continue;
                    const bool named = !title.empty() && frame.name == title;
                    const bool sized = title.empty() && size && frame.width == size->first && frame.height == size->second;
                    if (named || sized) {
                        found = frame;
                        return !frame.children.empty();
                    }
                }
                return false;
            },
            std::chrono::seconds(10));
        return found;
    }

    // Reads `window` aloud as `name` (its picture and its tree are kept as
    // name.png and name.txt) and checks it says `shown`.
    void hear(xcb_window_t window, const std::string& name, const std::vector<ShownText>& shown) {
        const QImage picture = shoot(window, name + ".png");
        EXPECT_FALSE(picture.isNull()) << name;
        const auto tree = windowTree(window);
        ASSERT_TRUE(tree) << name << ": no window of that title in the tree of " << person->titles();
        std::string described;
        describeTree(*tree, 0, described);
        std::ofstream(testArtifacts(pictures) / (name + ".txt")) << described;

        std::vector<const AccessibleNode*> said;
        collectNodes(*tree, [](const AccessibleNode& n) { return n.showing && !n.name.empty(); }, said);
        for (const ShownText& text : shown) {
            const std::string words = spokenForm(text.text);
            const bool heard = std::any_of(said.begin(), said.end(), [&](const AccessibleNode* n) {
                const std::string spoken = spokenForm(n->name);
                return text.within ? spoken.find(words) != std::string::npos : spoken == words;
            });
            EXPECT_TRUE(heard) << name << " does not say \"" << words << "\"; it says:\n" << described;
        }
        checkNamesOrderAndLabels(*tree, name, described);
    }

private:
    void checkNamesOrderAndLabels(const AccessibleNode& node, const std::string& name, const std::string& described) {
        if (!node.showing) return;
        if (isStaticText(node)) {
            EXPECT_FALSE(node.name.empty()) << name << ": a static text says nothing at " << node.x << "," << node.y;
        }
        static const std::vector<std::string> controls{"check box", "slider", "push button", "radio button",
                                                       "toggle button", "text"};
        if (std::find(controls.begin(), controls.end(), node.role) != controls.end()) {
            EXPECT_TRUE(!node.name.empty() || !node.labelledBy.empty())
                << name << ": a " << node.role << " without a name at " << node.x << "," << node.y;
        }
        if (node.role == "combo box") {
            EXPECT_FALSE(node.labelledBy.empty()) << name << ": the menu showing \"" << node.name
                                                  << "\" has no title; the tree:\n" << described;
        }
        // Texts and controls alike are read in the order they are seen.
        const AccessibleNode* before = nullptr;
        for (const auto& child : node.children) {
            if (!child.showing || child.height == 0 || child.width == 0) continue;
            if (before) {
                EXPECT_TRUE(readsAfter({before->x, before->y, before->width, before->height},
                                       {child.x, child.y, child.width, child.height}))
                    << name << ": the " << child.role << " \"" << child.name << "\" is read after the " << before->role
                    << " \"" << before->name << "\", which it stands before; the tree:\n" << described;
            }
            before = &child;
        }
        for (const auto& child : node.children) checkNamesOrderAndLabels(child, name, described);
    }
};

}  // namespace tarnwick::testing
