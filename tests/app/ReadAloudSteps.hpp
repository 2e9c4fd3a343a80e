#pragma once
// The steps of the read-aloud tests through `tarnwick`: the words a window
// shows, from the localisation tables and the walk's page model; finding a
// window by its role or title; and doing what a screen reader's user does,
// finding a control by its role and name in the tree and clicking it.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/ReadAloudRig.hpp"
#include "ui/setup/SetupPageModel.hpp"

namespace tarnwick::testing {

inline constexpr auto kReadLanguage = DisplaySenderLanguage::english;

inline std::string say(std::string_view key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, kReadLanguage, args);
}

inline std::vector<ShownText> keysShown(std::initializer_list<const char*> keys) {
    std::vector<ShownText> out;
    for (const char* key : keys) out.push_back({say(key)});
    return out;
}

inline std::string pageText(const SetupPageText& text) { return text.made ? *text.made : say(text.key, text.args); }

// The last capture of `pattern` in the app's log since `from`, empty when none.
inline std::string lastInLog(const std::string& log, size_t from, const std::regex& pattern) {
    std::string found;
    const std::string tail = log.substr(std::min(from, log.size()));
    for (auto it = std::sregex_iterator(tail.begin(), tail.end(), pattern); it != std::sregex_iterator(); ++it)
        found = (*it)[1];
    return found;
}

// What the walk's page shows in `state`, from the walk's page model: its
// title, body, the pill or the finish's line under it and its buttons.
inline std::vector<ShownText> setupStateShown(const SetupPageState& state) {
    std::vector<ShownText> shown{{pageText(setupStepTitle(state))}};
    if (auto body = setupStepBody(state)) shown.push_back({pageText(*body)});
    if (const auto status = setupStatusPart(state); status.pill && !status.pill->key.empty())
        shown.push_back({say(status.pill->key)});
    if (setupStatusPart(state).kind == SetupPageStatus::Kind::finish)
        if (auto caption = setupFinishCaption(state)) shown.push_back({pageText(*caption), true});
    for (const auto& button : setupButtonRow(state)) shown.push_back({say(button.key)});
    return shown;
}

// What the walk's page says: the title it reads (the walk's log names its
// key) and, from the walk's page model, the body and buttons of the step
// whose title that is.
inline std::vector<ShownText> setupPageShown(const std::string& titleKey, int step) {
    if (step < 0) return {{say(titleKey)}};
    SetupPageState state;
    state.step = step;
    if (setupStepTitle(state).key != titleKey) return {{say(titleKey)}};  // a state of the step the model is not told of
    return setupStateShown(state);
}

inline xcb_window_t roleWindow(ReadAloudRig& rig, const std::string& role) {
    using namespace std::chrono_literals;
    const auto window = rig.waitForRole(role);
    EXPECT_TRUE(window) << "no " << role << " window: " << rig.person->titles() << "\n" << rig.tail();
    std::this_thread::sleep_for(700ms);  // the window's arrival is over
    return window.value_or(0);
}

inline xcb_window_t titledWindow(ReadAloudRig& rig, const std::string& title) {
    using namespace std::chrono_literals;
    std::optional<xcb_window_t> window;
    rig.waitFor([&] { return (window = rig.person->windowTitled(title)).has_value(); }, 20s);
    EXPECT_TRUE(window) << "no window titled " << title << ": " << rig.person->titles() << "\n" << rig.tail();
    std::this_thread::sleep_for(700ms);  // the window's arrival is over
    return window.value_or(0);
}

// Reads the walk's page once the walk's log names the title it reads after
// `from`; the title's key, empty when none came.
inline std::string hearWalkPage(ReadAloudRig& rig, xcb_window_t walk, size_t from, std::vector<ShownText> more = {},
                                const std::string& name = {}) {
    using namespace std::chrono_literals;
    static const std::regex opens(R"(\[setup\] the walk (?:opens on|shows) step (\d+))");
    static const std::regex reads(R"(\[setup\] the page reads ([a-z0-9_.]+))");
    std::string key;
    rig.waitFor([&] { return !(key = lastInLog(rig.app->standardError(), from, reads)).empty(); }, 10s);
    EXPECT_FALSE(key.empty()) << "the walk names no page title\n" << rig.tail();
    if (key.empty()) return key;
    const std::string step = lastInLog(rig.app->standardError(), 0, opens);
    auto shown = setupPageShown(key, step.empty() ? -1 : std::stoi(step));
    shown.insert(shown.end(), more.begin(), more.end());
    rig.hear(walk, name.empty() ? "setup-" + key : name, shown);
    return key;
}

// The first showing node of `window`'s tree that `take` answers true for.
template <class Take>
std::optional<AccessibleNode> findNode(ReadAloudRig& rig, xcb_window_t window, const Take& take) {
    const auto tree = rig.windowTree(window);
    if (!tree) return std::nullopt;
    std::vector<const AccessibleNode*> found;
    collectNodes(*tree, [&](const AccessibleNode& n) { return n.showing && take(n); }, found);
    if (found.empty()) return std::nullopt;
    AccessibleNode node = *found.front();
    node.x -= tree->x;  // in the window
    node.y -= tree->y;
    return node;
}

// Clicks the middle of `node` (in the window's coordinates).
inline bool clickNode(ReadAloudRig& rig, xcb_window_t window, const AccessibleNode& node) {
    return rig.person->clickIn(window, node.x + node.width / 2, node.y + node.height / 2);
}

// Clicks the showing `role` named `name` in `window`, found in its tree as a
// screen reader's user finds it; false when the window shows none.
inline bool pressNamed(ReadAloudRig& rig, xcb_window_t window, const std::string& role, const std::string& name) {
    const auto node = findNode(rig, window, [&](const AccessibleNode& n) { return n.role == role && n.name == name; });
    return node && clickNode(rig, window, *node);
}

// The same once `window` shows it (within `limit`): clicked once.
inline bool pressNamedOnceShown(ReadAloudRig& rig, xcb_window_t window, const std::string& role, const std::string& name,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<AccessibleNode> node;
    rig.waitFor(
        [&] {
            return (node = findNode(rig, window, [&](const AccessibleNode& n) { return n.role == role && n.name == name; }))
                .has_value();
        },
        limit);
    return node && clickNode(rig, window, *node);
}

}  // namespace tarnwick::testing
