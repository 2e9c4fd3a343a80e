/*
 * Turns a snapshot of set-up facts into the ordered rows of a check list, reading nothing but its
 * arguments. checks() asks one helper per topic, and each helper picks a detail key and a state
 * from the facts through row(). Missing knowledge is kept apart from failure in several rows: a
 * fact not yet reported gives pending, a known problem gives attention. The policy row and the
 * permission rows appear only when they apply, so the list holds from five to ten rows.
 */
#include "autoconfig/ConfigurationCheck.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwick {

namespace {

using State = ConfigurationCheckState;
using Snapshot = SetupCheckSnapshot;
constexpr std::string_view prefix = "sender.diagnostics.";

ConfigurationCheck row(std::string id, std::string titleKey, std::string detailKey, State state) {
    ConfigurationCheck check;
    check.id = std::move(id);
    check.titleKey = std::move(titleKey);
    check.detailKey = std::move(detailKey);
    check.state = state;
    return check;
}

std::string key(std::string_view name) { return std::string(prefix) + std::string(name); }

ConfigurationCheck screenRecording(const Snapshot& s) {
    auto check = s.screenRecordingGranted
                     ? row("screen_recording", key("screen_recording"), key("granted"), State::passed)
                     : row("screen_recording", key("screen_recording"), key("screen_recording_missing"), State::attention);
    // Set in both states, so a granted row still names its permission.
    check.permission = TarnPermission::screenRecording;
    return check;
}

ConfigurationCheck localLink(const Snapshot& s) {
    const auto& name = s.path.interface;
    if (!name || name->empty()) return row("local_link", key("local_link"), key("local_link_missing"), State::attention);
    // The lower-case copy serves the comparison only; the row shows the name as it was given. The
    // unsigned char parameter matters because std::tolower is undefined for negative values.
    std::string lower = *name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    ConfigurationCheck check;
    // Without an expected Thunderbolt link any named interface passes. With one, the name must
    // begin with "bridge": "Bridge0" passes, while "en0" gives attention.
    if (!s.path.expectsThunderbolt)
        check = row("local_link", key("local_link"), key("network_link_selected"), State::passed);
    else if (lower.rfind("bridge", 0) == 0)
        check = row("local_link", key("local_link"), key("thunderbolt_link_ready"), State::passed);
    else
        check = row("local_link", key("local_link"), key("thunderbolt_link_unexpected"), State::attention);
    // Filled in after the branches because each of them replaces the whole check.
    check.values = {{"interface", *name}};
    return check;
}

std::optional<ConfigurationCheck> networkPolicy(const Snapshot& s, const std::string& appName) {
    // The refusal decides whether there is a row: a VPN that is detected while nothing is refused
    // adds none.
    if (!s.path.refusedByPolicy) return std::nullopt;
    if (s.path.vpn) {
        auto check = row("vpn_policy", key("vpn_policy"), s.path.vpn->settingKey, State::attention);
        check.values = {{"vpn", s.path.vpn->name}};
        return check;
    }
    // Shares the id "vpn_policy" with the VPN case, so the title and the values tell the two
    // apart, not the id.
    auto check = row("vpn_policy", key("local_network"), "sender.cable.localNetworkDenied", State::attention);
    check.values = {{"brand", appName}};
    return check;
}

ConfigurationCheck receiverAddress(const Snapshot& s) {
    return s.receiver.address.empty()
               ? row("receiver_address", key("receiver_address"), key("receiver_address_missing"), State::attention)
               : row("receiver_address", key("receiver_address"), key("receiver_address_ready"), State::passed);
}

ConfigurationCheck receiverProfile(const Snapshot& s) {
    // When the picture needs HEVC, the decoder answer takes over the "receiver_profile" row and
    // profileKnown is not looked at.
    if (s.pictureNeedsHEVC) {
        const auto& hevc = s.receiver.decodesHEVC;
        if (!hevc) return row("receiver_profile", key("hevc"), key("hevc_pending"), State::pending);
        return *hevc ? row("receiver_profile", key("hevc"), key("hevc_ready"), State::passed)
                     : row("receiver_profile", key("hevc"), key("hevc_missing"), State::attention);
    }
    return s.receiver.profileKnown
               ? row("receiver_profile", key("receiver_profile"), key("receiver_profile_ready"), State::passed)
               : row("receiver_profile", key("receiver_profile"), key("receiver_profile_pending"), State::pending);
}

ConfigurationCheck cable(const Snapshot& s) {
    // This row has no attention state: it waits for a measurement and then passes with any rate,
    // shown to two decimals, so 22.456 reads "22.46".
    if (!s.path.measuredRate) return row("cable", key("cable"), key("cable_pending"), State::pending);
    auto check = row("cable", key("cable"), key("cable_ready"), State::passed);
    check.values = {{"rate", fmt::format("{:.2f}", *s.path.measuredRate)}};
    return check;
}

ConfigurationCheck permissionRow(const std::string& id, const Snapshot::Grant& grant, TarnPermission permission,
                                 bool onIMac, const Snapshot& s) {
    // The empty detail key is only a start; each branch below sets one.
    ConfigurationCheck check = row(id, key(id), "", State::pending);
    check.permission = permission;
    check.onIMac = onIMac;
    // Comparing the optional with true holds only for a known grant; both false and unknown go on
    // to the branches below.
    if (grant.given == true) {
        check.detailKey = key("granted");
        check.state = State::passed;
    } else if (!onIMac) {
        check.detailKey = key(permission == TarnPermission::inputMonitoring ? "input_monitoring_missing"
                                                                            : "accessibility_missing");
        check.state = State::attention;
    } else if (!grant.given) {
        check.detailKey = key("receiver_permission_pending");
        // Leaves before canOpenOnIMac is worked out, so a row still waiting for the iMac's report
        // does not offer to open a pane there.
        return check;
    } else {
        // Having opened the pane changes the text only; the state stays at attention until the
        // grant itself is reported.
        check.detailKey = s.receiver.openedPanes.contains(permission)
                              ? "sender.permission.imac.opened"
                              : "sender.permission.imac." + std::string(toString(permission)) + ".missing";
        check.state = State::attention;
    }
    // An absent version counts as 0, and a version of 1 or more turns the offer on, for granted
    // rows as well.
    if (onIMac) check.canOpenOnIMac = s.receiver.openPaneVersion.value_or(0) > 0;
    return check;
}

}  // namespace

std::vector<ConfigurationCheck> SetupCheckSnapshot::checks(const Snapshot& s, const std::string& appName) {
    std::vector<ConfigurationCheck> rows{screenRecording(s), localLink(s)};
    if (auto policy = networkPolicy(s, appName)) rows.push_back(*policy);
    rows.push_back(receiverAddress(s));
    rows.push_back(receiverProfile(s));
    rows.push_back(cable(s));
    struct PermissionRow {
        const char* id;
        // Points into the snapshot, which outlives this local table.
        const Grant* grant;
        TarnPermission permission;
        bool onIMac;
    };
    const std::array<PermissionRow, 4> permissionRows = {{
        {"sender_input_monitoring", &s.senderInputMonitoring, TarnPermission::inputMonitoring, false},
        {"sender_accessibility", &s.senderAccessibility, TarnPermission::accessibility, false},
        {"receiver_input_monitoring", &s.receiverInputMonitoring, TarnPermission::inputMonitoring, true},
        {"receiver_accessibility", &s.receiverAccessibility, TarnPermission::accessibility, true},
    }};
    for (const auto& p : permissionRows)
        if (p.grant->needed) rows.push_back(permissionRow(p.id, *p.grant, p.permission, p.onIMac, s));
    return rows;
}

}  // namespace tarnwick
