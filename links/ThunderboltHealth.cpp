/*
 * Turns each hardware snapshot into a health verdict, using timers kept between calls. Port widths
 * first pass through modeHold, so a port that briefly drops out can still count as being in
 * Thunderbolt mode. A peer link then takes precedence over adapter checks, and each branch clears
 * the timers that do not apply to it. Calls must come in time order.
 */
#include "links/ThunderboltHealth.hpp"

#include <algorithm>
#include <array>

namespace tarnwick {

namespace ThunderboltHealth {

namespace {
// Indexed by the enum's value, so the order must match State.
constexpr std::array<std::string_view, 4> kNames{"absent", "ok", "linkedWithoutIP", "adapterNotResponding"};
}

std::string_view toString(State state) { return kNames[size_t(state)]; }

std::optional<State> fromString(std::string_view text) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) return State(i);
    return std::nullopt;
}

}  // namespace ThunderboltHealth

ThunderboltHealth::State ThunderboltHealthTracker::update(const ThunderboltSnapshot& snapshot, double now) {
    using ThunderboltHealth::State;

    ThunderboltModeHold::Widths widths;
    for (const auto& port : snapshot.ports) {
        const bool cio = std::find(port.transportsActive.begin(), port.transportsActive.end(), "CIO") != port.transportsActive.end();
        // Active "CIO" with an unknown width still counts as width 1.
        const int width = (cio || port.socketLinkWidth >= 1) ? std::max(port.socketLinkWidth, 1) : 0;
        auto [it, inserted] = widths.emplace(port.number, width);
        if (!inserted) it->second = std::max(it->second, width);
    }
    const auto held = modeHold.update(widths, now);
    auto inThunderboltMode = [&](int number) {
        auto it = held.find(number);
        return it != held.end() && it->second > 0;
    };
    auto clearQuiet = [this] {
        quietPort.reset();
        quietSince.reset();
    };

    State verdict;
    if (snapshot.hasPeerLink) {
        if (snapshot.bridgeActive) {
            deadBridgeSince.reset();
            verdict = State::ok;
        } else {
            if (!deadBridgeSince) deadBridgeSince = now;
            // A bridge first seen down at 10 s stays ok until 18 s.
            verdict = now - *deadBridgeSince >= deadBridgeSeconds ? State::linkedWithoutIP : State::ok;
        }
        clearQuiet();
    } else {
        deadBridgeSince.reset();
        const ThunderboltSnapshot::Port* first = nullptr;
        for (const auto& port : snapshot.ports) {
            if (inThunderboltMode(port.number)) {
                first = &port;
                break;
            }
        }
        if (snapshot.treeDepth && *snapshot.treeDepth >= 1) {
            verdict = State::ok;
            clearQuiet();
        } else if (!first) {
            verdict = State::absent;
            clearQuiet();
        } else if (!snapshot.treeDepth) {
            // With the tree depth unknown, silence behind the adapter cannot be established, so no
            // timer runs.
            verdict = State::ok;
            clearQuiet();
        } else {
            // The quiet time belongs to one port; if another becomes first, the 5 s start again.
            if (!quietPort || *quietPort != first->number || !quietSince) {
                quietPort = first->number;
                quietSince = now;
            }
            verdict = now - *quietSince >= quietAdapterSeconds ? State::adapterNotResponding : State::ok;
        }
    }
    state = verdict;
    return verdict;
}

}  // namespace tarnwick
