#pragma once
// What a screen reader's user and a person without a mouse do in the running
// `tarnwick`: a control found in a window's tree by its role and name is
// pressed through its first accessible action (the one a screen reader does
// on Enter); the keys are pressed in the window as the X server gets them
// (XTest, as xdotool does) and the control that has the focus is read back
// from the tree; the ring the focus wears is found in the window's picture.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ReadAloudSteps.hpp"

namespace tarnwick::testing {

using NodeTest = std::function<bool(const AccessibleNode&)>;

inline NodeTest named(const std::string& role, const std::string& name) {
    return [role, name](const AccessibleNode& n) { return n.role == role && n.name == name; };
}

inline std::string said(const AccessibleNode& node) { return "[" + node.role + "] " + node.name; }

// `window`'s tree, read now. The window's frame is found among the app's
// windows once; later reads take that frame's tree alone.
inline std::optional<AccessibleNode> treeOf(ReadAloudRig& rig, xcb_window_t window) {
    static std::map<xcb_window_t, AccessibleNode> frames;
    if (const auto known = frames.find(window); known != frames.end())
        if (auto tree = rig.reader->reread(known->second); tree && tree->showing && !tree->children.empty()) return tree;
    auto tree = rig.windowTree(window);
    if (tree) frames[window] = *tree;
    return tree;
}

// The showing nodes of `window`'s tree that `take` answers, in tree order.
inline std::vector<AccessibleNode> nodesIn(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take) {
    std::vector<AccessibleNode> out;
    const auto tree = treeOf(rig, window);
    if (!tree) return out;
    std::vector<const AccessibleNode*> found;
    collectNodes(*tree, [&](const AccessibleNode& n) { return n.showing && take(n); }, found);
    for (const auto* node : found) out.push_back(*node);
    return out;
}

// The first showing node that `take` answers, once there is one (within `limit`).
inline std::optional<AccessibleNode> nodeOnceShown(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<AccessibleNode> node;
    rig.waitFor(
        [&] {
            const auto found = nodesIn(rig, window, take);
            if (!found.empty()) node = found.front();
            return node.has_value();
        },
        limit);
    return node;
}

// Presses the node as a screen reader does: its first action. False when
// there is no such node or it has no action.
inline bool readerPress(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take) {
    const auto node = nodeOnceShown(rig, window, take);
    if (!node) return false;
    const auto actions = rig.reader->actions(*node);
    return !actions.empty() && rig.reader->doAction(*node, actions.front());
}

// Whether the node `take` finds comes to be in `state` (or out of it) within `limit`.
inline bool comesTo(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take, AccessibleState state, bool in = true,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return rig.waitFor(
        [&] {
            const auto found = nodesIn(rig, window, take);
            return !found.empty() && found.front().has(state) == in;
        },
        limit);
}

// The deepest showing node that has the focus (a row of choices and its choice: the choice).
inline std::optional<AccessibleNode> focusedIn(ReadAloudRig& rig, xcb_window_t window) {
    const auto focused = nodesIn(rig, window, [](const AccessibleNode& n) { return n.has(AccessibleState::focused); });
    if (focused.empty()) return std::nullopt;
    return focused.back();
}

// Presses `keysym` in the window (with Shift when `shift`) and waits until
// the focus has moved off `from` (at most `limit`); the node it is on then.
inline std::optional<AccessibleNode> pressAndRead(ReadAloudRig& rig, xcb_window_t window, uint32_t keysym, bool shift,
                                                  const std::optional<AccessibleNode>& from,
                                                  std::chrono::milliseconds limit = std::chrono::milliseconds(1500)) {
    if (shift) rig.person->pressWithShiftIn(window, keysym);
    else rig.person->pressIn(window, keysym);
    std::optional<AccessibleNode> now;
    rig.waitFor(
        [&] {
            now = focusedIn(rig, window);
            return now && (!from || now->path != from->path || now->name != from->name);
        },
        limit);
    return now;
}

// Presses Tab (Shift+Tab with `back`) until the focus is on a node `take`
// answers, at most `most` times; the nodes the focus came to, in turn.
inline std::vector<AccessibleNode> tabTo(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take, int most,
                                         bool back = false) {
    std::vector<AccessibleNode> visited;
    std::optional<AccessibleNode> at = focusedIn(rig, window);
    for (int i = 0; i < most; ++i) {
        at = pressAndRead(rig, window, XK_Tab, back, at);
        if (!at) continue;
        visited.push_back(*at);
        if (take(*at)) break;
    }
    return visited;
}

// Presses `keysym` in the window and gives the app a moment to answer it.
inline void pressKey(ReadAloudRig& rig, xcb_window_t window, uint32_t keysym) {
    rig.person->pressIn(window, keysym);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Tab (Shift+Tab with `back`) until the focus is on a node `take` answers,
// at most `most` times, no key when it is there already; the node, or none
// (a failure that names where the focus went) when Tab never reaches it.
inline std::optional<AccessibleNode> tabOnto(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take,
                                             const std::string& what, int most = 60, bool back = false) {
    if (const auto at = focusedIn(rig, window); at && take(*at)) return at;
    const auto visited = tabTo(rig, window, take, most, back);
    if (!visited.empty() && take(visited.back())) return visited.back();
    std::string walk;
    for (const auto& node : visited) walk += "  " + said(node) + "\n";
    ADD_FAILURE() << "Tab never reaches " << what << "; it went to\n" << walk;
    return std::nullopt;
}

// The controls of `window` that the keys should reach: the showing, enabled,
// focusable ones; containers, texts (a label one may select words of) and a
// list's items (the arrows go from item to item) aside.
inline std::vector<AccessibleNode> keyControls(ReadAloudRig& rig, xcb_window_t window) {
    static const std::vector<std::string> containers{
        "scroll pane", "viewport", "filler", "panel", "page tab list", "menu bar", "menu item", "tool bar", "layered pane",
        "split pane",  "frame",    "dialog", "scroll bar", "label",  "static", "list item", "table cell", "tree item"};
    return nodesIn(rig, window, [](const AccessibleNode& n) {
        return n.has(AccessibleState::focusable) && n.has(AccessibleState::enabled) &&
               std::find(containers.begin(), containers.end(), n.role) == containers.end();
    });
}

// Walks the window with Tab once round (one press more than it has controls)
// and checks that every control is reached once and in the order it is
// seen (each below the one before, right of it on its line, or in a column
// to its right, until the focus comes round to the first again). The
// nodes the focus came to, in turn.
inline std::vector<AccessibleNode> tabRound(ReadAloudRig& rig, xcb_window_t window, const std::string& name) {
    const auto controls = keyControls(rig, window);
    std::vector<AccessibleNode> visited;
    std::optional<AccessibleNode> at = focusedIn(rig, window);
    for (size_t i = 0; i < controls.size() + 1; ++i) {
        at = pressAndRead(rig, window, XK_Tab, false, at);
        if (at) visited.push_back(*at);
    }
    std::string walk;
    for (const auto& node : visited) walk += "  " + said(node) + "\n";
    for (const auto& control : controls) {
        const QRect area(control.x, control.y, control.width, control.height);
        const bool reached = std::any_of(visited.begin(), visited.end(), [&](const AccessibleNode& n) {
            // A list is reached where the focus is on one of its items.
            const bool inList = control.role == "list" && n.role == "list item" && area.contains(n.x, n.y);
            // A page built afresh meanwhile shows the same control, made anew, where it stood.
            const bool remade = n.role == control.role && n.name == control.name && n.x == control.x && n.y == control.y;
            return n.path == control.path || inList || remade;
        });
        EXPECT_TRUE(reached) << name << ": Tab never reaches " << said(control) << "; it went to\n" << walk;
    }
    // In the order seen, from the first control (the one after the window's last) round.
    size_t first = 0;
    for (size_t i = 1; i < visited.size(); ++i)
        if (!readsAfter({visited[i - 1].x, visited[i - 1].y, visited[i - 1].width, visited[i - 1].height},
                        {visited[i].x, visited[i].y, visited[i].width, visited[i].height})) {
            first = i;  // where it came round
            break;
        }
    for (size_t i = first + 1; i < visited.size() && i < first + controls.size(); ++i)
        EXPECT_TRUE(readsAfter({visited[i - 1].x, visited[i - 1].y, visited[i - 1].width, visited[i - 1].height},
                               {visited[i].x, visited[i].y, visited[i].width, visited[i].height}))
            << name << ": Tab goes from " << said(visited[i - 1]) << " to " << said(visited[i])
            << ", which stands before it; the walk:\n" << walk;
    return visited;
}

// Pixels of the band `margin` wide around `node` (in the window) that differ
// between two pictures of the window: the ring drawn around it in one of them.
inline int changedAround(const QImage& a, const QImage& b, const AccessibleNode& node, int windowX, int windowY,
                         int margin = 4) {
    const QRect inner(node.x - windowX, node.y - windowY, node.width, node.height);
    const QRect outer = inner.adjusted(-margin, -margin, margin, margin).intersected(a.rect()).intersected(b.rect());
    int count = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            count += !inner.contains(x, y) && a.pixel(x, y) != b.pixel(x, y);
    return count;
}

}  // namespace tarnwick::testing
