/*
 * Decides which frame goes out for which window, and returns that decision as actions for the
 * caller to apply. offer sends a new frame at once, merges it with the frame held for the same
 * window, or holds it. decide runs when a window's timer fires and sends, merges or postpones the
 * front frame. Both rely on held staying sorted by window and on lastSentWindow marking the
 * windows already used up. Arm actions name the front of held, the window that decide then expects
 * back.
 */
#include "pipeline/DisplayTimePicker.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

int64_t FramePicker::SlotCounter::advance(double t, double p) {
    if (lastNs > 0 && t > lastNs) {
        // Rounding absorbs jitter in the display times: with a period of 10, a gap of 24 counts as
        // 2 slots, and a gap of 3 rounds to 0 but is raised to 1.
        const auto k = int64_t(std::round((t - lastNs) / p));
        lastSlot += std::max<int64_t>(k, 1);
    } else {
        lastSlot = 0;
    }
    lastNs = t;
    return lastSlot;
}

int64_t DisplayTimePicker::windowOf(double displayNs, double phaseNs, double periodNs) {
    // A time exactly on a boundary belongs to the window it ends: with phase 0 and period 10, time
    // 20 gives window 1 and time 21 gives window 2.
    return int64_t(std::ceil((displayNs - phaseNs) / periodNs)) - 1;
}

std::vector<DisplayTimePicker::Action> DisplayTimePicker::offer(int id, double displayNs, double phase, double period,
                                                                double nowNs) {
    int64_t window = windowOf(displayNs, phase, period);
    // A window already used takes no second frame: after window 7, a frame meant for window 5
    // moves to 8.
    if (lastSentWindow != noWindow && window <= lastSentWindow) window = lastSentWindow + 1;
    const auto nowWindow = int64_t(std::floor((nowNs - phase) / period));
    for (auto& entry : held) {
        if (entry.window != window) continue;
        if (entry.displayNs <= displayNs) {
            const int old = entry.id;
            entry = Held{id, displayNs, window};
            return {Action{Action::Kind::merge, old, id, 0, 0}};
        }
        return {Action{Action::Kind::merge, id, entry.id, 0, 0}};
    }
    // Nothing waits and at least one whole window went by unused, so holding the frame would only
    // add delay. With nowWindow 10, a last window of 8 sends at once, while 9 does not.
    if (held.empty() && (lastSentWindow == noWindow || lastSentWindow < nowWindow - 1)) {
        lastSentWindow = std::max(nowWindow, window);
        return {Action{Action::Kind::send, id, 0, 0, 0}};
    }
    // At most maxHeld frames wait: a frame for yet another window takes the
    // place of the one held for the latest window, keeping its regions.
    std::vector<Action> actions;
    if (held.size() >= maxHeld) {
        const int latest = held.back().id;
        held.pop_back();
        actions.push_back(Action{Action::Kind::merge, latest, id, 0, 0});
    }
    held.push_back(Held{id, displayNs, window});
    std::stable_sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.window < b.window; });
    // Only the front frame needs a timer; a frame sorted in behind it leaves the current one
    // valid.
    if (held.front().id == id) actions.push_back(Action{Action::Kind::arm, 0, 0, window, phase + period * double(window + 1)});
    return actions;
}

std::vector<DisplayTimePicker::Action> DisplayTimePicker::decide(int64_t window, bool skip, double phase, double period) {
    std::vector<Action> actions;
    // A timer whose window is no longer at the front is stale and changes nothing.
    if (held.empty() || held.front().window != window) return actions;
    const Held first = held.front();
    held.erase(held.begin());
    lastSentWindow = window;
    if (!skip) {
        actions.push_back(Action{Action::Kind::send, first.id, 0, 0, 0});
    } else if (!held.empty() && held.front().window == window + 1) {
        actions.push_back(Action{Action::Kind::merge, first.id, held.front().id, 0, 0});
    } else {
        // The next held frame, if any, is later than window + 1, so inserting at the front keeps
        // the order and one frame per window.
        held.insert(held.begin(), Held{first.id, first.displayNs, window + 1});
    }
    if (!held.empty()) {
        const int64_t f = held.front().window;
        actions.push_back(Action{Action::Kind::arm, 0, 0, f, phase + period * double(f + 1)});
    }
    return actions;
}

}  // namespace tarnwick
