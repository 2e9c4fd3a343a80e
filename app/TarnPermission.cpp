/*
 * Works out which permissions the features in use require, reads their states through replaceable
 * probes, and orders the result for display. currentStates() fills a map, statusList() joins it
 * with the need rules, and firstBlocking() walks that list, so the display order also decides
 * which problem is reported first. The settings functions are fixed answers for this system, and
 * parseStatusOutput() separately reads the status line printed by another run of the app. Nothing
 * is cached between calls apart from the constant list in all().
 */
#include "app/TarnPermission.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::TarnPermissions {

namespace {

constexpr std::array<TarnPermission, 6> kDeclarationOrder{
    TarnPermission::screenRecording, TarnPermission::accessibility, TarnPermission::inputMonitoring,
    TarnPermission::microphone,      TarnPermission::automation,    TarnPermission::localNetwork};

// Changing this order changes both the rows shown and which blocked permission firstBlocking()
// picks. A permission left out here would vanish from the status list.
constexpr std::array<TarnPermission, 6> kListingOrder{TarnPermission::screenRecording, TarnPermission::accessibility,
                                                      TarnPermission::microphone,      TarnPermission::localNetwork,
                                                      TarnPermission::inputMonitoring, TarnPermission::automation};

// One feature can require several permissions: iMacInput alone asks for accessibility, input
// monitoring and automation. Local network depends on the system version instead, so 14 gives
// false and 15 gives true.
bool isNeeded(TarnPermission permission, const Features& f, int osMajorVersion) {
    switch (permission) {
        case TarnPermission::screenRecording:
            return true;
        case TarnPermission::accessibility:
            return f.iMacInput || f.smoothScrolling;
        case TarnPermission::microphone:
            return f.sound;
        case TarnPermission::localNetwork:
            return osMajorVersion > 14;
        case TarnPermission::inputMonitoring:
            return f.iMacInput;
        case TarnPermission::automation:
            return f.iMacInput;
    }
    return false;
}

}  // namespace

Probes Probes::linux() {
    auto granted = [] { return State::granted; };
    // The values fill the struct by position, one for each probe in its declared order; a new
    // probe field needs its own entry here, or it stays empty and throws when called.
    return {granted, granted, granted, granted, granted};
}

const std::vector<TarnPermission>& all() {
    static const std::vector<TarnPermission> list = [] {
        return std::vector<TarnPermission>(kDeclarationOrder.begin(), kDeclarationOrder.end());
    }();
    return list;
}

std::optional<TarnPermission> fromString(std::string_view name) { return tarnPermissionFromString(name); }

// Probes run just for the requested permissions, and the others get no entry, which statusList()
// later shows as unknown. A requested permission's probe must hold a function, since calling an
// empty one throws.
States currentStates(const std::set<TarnPermission>& needed, const Probes& probes) {
    States states;
    for (TarnPermission p : all()) {
        if (!needed.contains(p)) continue;
        switch (p) {
            case TarnPermission::screenRecording:
                states[p] = probes.screenRecording();
                break;
            case TarnPermission::accessibility:
                states[p] = probes.accessibility();
                break;
            case TarnPermission::inputMonitoring:
                states[p] = probes.inputMonitoring();
                break;
            case TarnPermission::microphone:
                states[p] = probes.microphone();
                break;
            case TarnPermission::automation:
                states[p] = probes.automation();
                break;
            case TarnPermission::localNetwork:
                // Local network has no probe, so a request for it records unknown.
                states[p] = State::unknown;
                break;
        }
    }
    return states;
}

// Two passes' worth of sorting is done in one by filling two lists and joining them. With
// iMacInput alone on version 14, the rows are screen recording, accessibility, input monitoring,
// automation, then microphone and local network as not needed.
std::vector<PermissionStatus> statusList(const States& states, const Features& features, int osMajorVersion) {
    std::vector<PermissionStatus> needed, others;
    for (TarnPermission p : kListingOrder) {
        auto found = states.find(p);
        PermissionStatus row{p, found == states.end() ? State::unknown : found->second,
                             isNeeded(p, features, osMajorVersion)};
        (row.needed ? needed : others).push_back(row);
    }
    needed.insert(needed.end(), others.begin(), others.end());
    return needed;
}

std::optional<std::pair<TarnPermission, State>> firstBlocking(const States& states, const Features& features,
                                                              int osMajorVersion) {
    for (const auto& row : statusList(states, features, osMajorVersion)) {
        // An unknown state does not block either, so a permission that was not read lets the
        // search go on to the next row.
        if (!row.needed || row.permission == TarnPermission::localNetwork) continue;
        if (row.state == State::denied || row.state == State::notGranted) return std::pair{row.permission, row.state};
    }
    return std::nullopt;
}

std::optional<std::string> settingsURL(TarnPermission) { return std::nullopt; }

void openSettings(TarnPermission) {}  // no page to open on this system

State automationStateForSystemEvents() { return State::granted; }

// The key follows the shared permission name, so renaming a permission there also changes the text
// looked up for its title and detail.
std::string titleKey(TarnPermission permission) {
    return "sender.permission." + std::string(toString(permission)) + ".title";
}
std::string detailKey(TarnPermission permission) {
    return "sender.permission." + std::string(toString(permission)) + ".detail";
}

// Takes the first line that starts with the prefix and ignores the rest, so other output may
// surround it. A line ending in "screen_recording=1:microphone=0:x" gives true for the first key,
// false for the second and skips "x". Without such a line the map is empty.
std::map<std::string, bool> parseStatusOutput(std::string_view text) {
    static constexpr std::string_view kPrefix = "TK_PERMISSION_STATUS:";
    std::map<std::string, bool> out;
    std::optional<std::string_view> statusLine;
    while (!text.empty() && !statusLine) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // With no line feed left, the remainder is the last line; emptying `text` then ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.starts_with(kPrefix)) statusLine = line.substr(kPrefix.size());
    }
    if (!statusLine) return out;
    std::string_view rest = *statusLine;
    while (!rest.empty()) {
        const auto end = rest.find(':');
        const std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const auto eq = piece.find('=');
        // Pieces lacking "=", a name or a value are skipped without spoiling their neighbours.
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == piece.size()) continue;
        // Any value other than exactly "1" counts as false, and a repeated name takes its last
        // value.
        out[std::string(piece.substr(0, eq))] = piece.substr(eq + 1) == "1";
    }
    return out;
}

}  // namespace tarnwick::TarnPermissions

namespace tarnwick {

LocalNetworkProbe& LocalNetworkProbe::shared() {
    static LocalNetworkProbe probe;
    return probe;
}

}  // namespace tarnwick
