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

    // `xvfbArguments`: more of the X server's options, as DesktopRig takes them.
    explicit ReadAloudRig(std::string pictures, const std::string& xvfbArguments = "")
        : DesktopRig(std::move(pictures), xvfbArguments) {}
    // The app's log is kept beside the pictures, named after the test.
    ~ReadAloudRig() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (app && test) std::ofstream(testArtifacts(pictures) / (std::string(test->name()) + ".log")) << app->standardError();
    }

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

    // Reads `window` aloud as `name` and checks it says `shown`. A window's
    // parts arrive after it maps and a page's after its title, so its tree is
    // read again until it says everything or `limit` passes; then its picture
    // and its tree are kept side by side (name.png, name.txt).
    void hear(xcb_window_t window, const std::string& name, const std::vector<ShownText>& shown,
              std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::vector<std::string> problems;
        std::string described;
        for (const auto deadline = std::chrono::steady_clock::now() + limit;;) {
            problems.clear();
            described.clear();
            if (const auto tree = windowTree(window)) {
                describeTree(*tree, 0, described);
                problemsOf(*tree, shown, problems);
            } else {
                problems.push_back("no window of that title in the tree of " + person->titles());
            }
            if (problems.empty() || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(shoot(window, name + ".png").isNull()) << name;
        std::ofstream(testArtifacts(pictures) / (name + ".txt")) << described;
        for (const auto& problem : problems) ADD_FAILURE() << name << ": " << problem << "; the tree:\n" << described;
    }

private:
    static void problemsOf(const AccessibleNode& tree, const std::vector<ShownText>& shown,
                           std::vector<std::string>& problems) {
        std::vector<const AccessibleNode*> said;
        collectNodes(tree, [](const AccessibleNode& n) { return n.showing && !n.name.empty(); }, said);
        for (const ShownText& text : shown) {
            const std::string words = spokenForm(text.text);
            const bool heard = std::any_of(said.begin(), said.end(), [&](const AccessibleNode* n) {
                const std::string spoken = spokenForm(n->name);
                return text.within ? spoken.find(words) != std::string::npos : spoken == words;
            });
            if (!heard) problems.push_back("it does not say \"" + words + "\"");
        }
        namesOrderAndLabels(tree, problems);
    }

    // Whether a screen reader says anything of `node` or its parts.
    static bool saysSomething(const AccessibleNode& node) {
        if (!node.showing) return false;
        if (!node.name.empty() || node.role != "filler") return true;
        return std::any_of(node.children.begin(), node.children.end(), saysSomething);
    }

    static std::string where(const AccessibleNode& node) {
        return "the " + node.role + " \"" + node.name + "\" at " + std::to_string(node.x) + "," + std::to_string(node.y);
    }

    static void namesOrderAndLabels(const AccessibleNode& node, std::vector<std::string>& problems) {
        if (!node.showing) return;
        if (isStaticText(node) && node.name.empty()) problems.push_back("a static text says nothing: " + where(node));
        static const std::vector<std::string> controls{"check box", "slider", "push button", "radio button",
                                                       "toggle button", "text"};
        if (std::find(controls.begin(), controls.end(), node.role) != controls.end() && node.name.empty() &&
            node.labelledBy.empty())
            problems.push_back("a control without a name: " + where(node));
        if (node.role == "combo box" && node.labelledBy.empty())
            problems.push_back("a menu without its row's title: " + where(node));
        // Texts and controls alike are read in the order they are seen; a
        // part that says nothing (a drawing, a spacer) is not read at all.
        const AccessibleNode* before = nullptr;
        for (const auto& child : node.children) {
            if (child.height == 0 || child.width == 0 || !saysSomething(child)) continue;
            if (before && !readsAfter({before->x, before->y, before->width, before->height},
                                      {child.x, child.y, child.width, child.height}))
                problems.push_back(where(child) + " is read after " + where(*before) + ", which it stands before");
            before = &child;
        }
        for (const auto& child : node.children) namesOrderAndLabels(child, problems);
    }
};

}  // namespace tarnwick::testing
