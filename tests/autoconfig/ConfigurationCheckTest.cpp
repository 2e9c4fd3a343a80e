// The set-up check list rows for a snapshot of facts.

#include <gtest/gtest.h>

#include "autoconfig/ConfigurationCheck.hpp"

namespace tarnwick {
namespace {

using State = ConfigurationCheckState;
using Snapshot = SetupCheckSnapshot;

// Builds snapshots of facts by hand, passes them to Snapshot::checks and compares the rows that
// come back. A test starts from a default snapshot and changes a few fields, so a row's text key,
// state and values can be tied to those fields. Where the order of the rows matters they are read
// by index, otherwise by id through rowWithID. The tests share no state.
std::vector<std::string> ids(const std::vector<ConfigurationCheck>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}

// The result refers into the vector passed in. When that vector is a temporary, read the field in
// the same expression, because the row is gone at the end of it. An id without a row throws, so
// the test fails with the id in its message.
const ConfigurationCheck& rowWithID(const std::vector<ConfigurationCheck>& rows, const std::string& id) {
    for (const auto& row : rows)
        if (row.id == id) return row;
    throw std::runtime_error("no row " + id);
}

TEST(ConfigurationCheckTest, EmptySnapshotGivesFiveRowsInOrder) {
    auto rows = Snapshot::checks(Snapshot{});
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"screen_recording", "local_link", "receiver_address",
                                                   "receiver_profile", "cable"}));
    EXPECT_EQ(rows[0].detailKey, "sender.diagnostics.screen_recording_missing");
    EXPECT_EQ(rows[0].permission, TarnPermission::screenRecording);
    EXPECT_EQ(rows[1].detailKey, "sender.diagnostics.local_link_missing");
    EXPECT_EQ(rows[3].detailKey, "sender.diagnostics.receiver_profile_pending");
    EXPECT_EQ(rows[3].state, State::pending);
    EXPECT_EQ(rows[4].detailKey, "sender.diagnostics.cable_pending");
    // A second run on an equal snapshot must give equal rows, so nothing that varies between calls
    // may enter a row.
    EXPECT_EQ(Snapshot::checks(Snapshot{}), rows);
}

// Row 1 is the local link. "Bridge0" passes despite its capital, while "thebridge0" merely
// contains the name and gets attention, so a substring search would not do. "en5" is wrong only
// when Thunderbolt is expected, and an empty name counts as missing.
TEST(ConfigurationCheckTest, LocalLinkNamesTheBridgeInAnyCase) {
    struct Case {
        const char* name;
        bool thunderbolt;
        const char* detail;
        State state;
    } cases[] = {
        {"Bridge0", true, "sender.diagnostics.thunderbolt_link_ready", State::passed},
        {"en5", true, "sender.diagnostics.thunderbolt_link_unexpected", State::attention},
        {"thebridge0", true, "sender.diagnostics.thunderbolt_link_unexpected", State::attention},
        {"en5", false, "sender.diagnostics.network_link_selected", State::passed},
        {"", true, "sender.diagnostics.local_link_missing", State::attention},
    };
    for (const auto& c : cases) {
        Snapshot s;
        s.path.interface = c.name;
        s.path.expectsThunderbolt = c.thunderbolt;
        const auto row = Snapshot::checks(s)[1];
        EXPECT_EQ(row.detailKey, c.detail) << c.name;
        EXPECT_EQ(row.state, c.state) << c.name;
        // The empty name is left out because at() throws when the row has no "interface" value.
        if (*c.name) {
            EXPECT_EQ(row.values.at("interface"), c.name);
        }
    }
}

TEST(ConfigurationCheckTest, PolicyRowSitsBetweenLinkAndAddress) {
    Snapshot s;
    // The refusal adds a sixth row at index 2, which moves the receiver address from index 2 to 3.
    s.path.refusedByPolicy = true;
    s.path.vpn = DetectedVPN{KnownVPN::unknown, "NordVPN", std::nullopt, std::nullopt, "sender.vpn.nordvpn"};
    auto rows = Snapshot::checks(s);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2].id, "vpn_policy");
    EXPECT_EQ(rows[2].titleKey, "sender.diagnostics.vpn_policy");
    EXPECT_EQ(rows[2].detailKey, "sender.vpn.nordvpn");
    EXPECT_EQ(rows[2].values.at("vpn"), "NordVPN");
    // With no VPN to name, the same refusal is worded as a local network denial, and the value to
    // fill in changes from "vpn" to "brand".
    s.path.vpn.reset();
    auto withoutVPN = Snapshot::checks(s)[2];
    EXPECT_EQ(withoutVPN.titleKey, "sender.diagnostics.local_network");
    EXPECT_EQ(withoutVPN.detailKey, "sender.cable.localNetworkDenied");
    EXPECT_EQ(withoutVPN.values.at("brand"), "Tarnwick");
}

TEST(ConfigurationCheckTest, ReceiverProfileAndCableRows) {
    Snapshot s;
    s.pictureNeedsHEVC = true;
    // HEVC is needed but nothing is known yet about the receiver's decoder, so the row waits. A
    // known false on the next line turns it into attention.
    EXPECT_EQ(rowWithID(Snapshot::checks(s), "receiver_profile").detailKey, "sender.diagnostics.hevc_pending");
    s.receiver.decodesHEVC = false;
    EXPECT_EQ(rowWithID(Snapshot::checks(s), "receiver_profile").state, State::attention);
    // decodesHEVC stays false from here on, which no longer matters once the picture does not need
    // HEVC.
    s.pictureNeedsHEVC = false;
    s.receiver.profileKnown = true;
    s.receiver.address = "169.254.3.4";
    s.path.measuredRate = 9.4149;
    auto rows = Snapshot::checks(s);
    EXPECT_EQ(rowWithID(rows, "receiver_profile").detailKey, "sender.diagnostics.receiver_profile_ready");
    EXPECT_EQ(rowWithID(rows, "receiver_address").state, State::passed);
    // The rate is shown with two decimals, so 9.4149 becomes "9.41".
    EXPECT_EQ(rowWithID(rows, "cable").values.at("rate"), "9.41");
    EXPECT_EQ(rowWithID(rows, "cable").detailKey, "sender.diagnostics.cable_ready");
}

TEST(ConfigurationCheckTest, PermissionRowsOnBothMachines) {
    Snapshot s;
    s.senderInputMonitoring = {true, std::nullopt};
    s.senderAccessibility = {true, true};
    s.receiverInputMonitoring = {true, false};
    s.receiverAccessibility = {true, std::nullopt};
    s.receiver.openPaneVersion = 1;
    auto rows = Snapshot::checks(s);
    // Four permission rows follow the five basic ones: the sender's at 5 and 6, the receiver's at
    // 7 and 8.
    ASSERT_EQ(rows.size(), 9u);
    const auto& senderInput = rows[5];
    EXPECT_EQ(senderInput.id, "sender_input_monitoring");
    EXPECT_EQ(senderInput.titleKey, "sender.diagnostics.sender_input_monitoring");
    // An unknown answer on the sender reads as missing, whereas the same unknown on the receiver,
    // in row 8, is pending.
    EXPECT_EQ(senderInput.detailKey, "sender.diagnostics.input_monitoring_missing");
    EXPECT_FALSE(senderInput.canOpenOnIMac);
    EXPECT_EQ(rows[6].detailKey, "sender.diagnostics.granted");
    EXPECT_FALSE(rows[6].canOpenOnIMac);
    const auto& imacInput = rows[7];
    EXPECT_TRUE(imacInput.onIMac);
    EXPECT_EQ(imacInput.detailKey, "sender.permission.imac.inputMonitoring.missing");
    // The pane can be opened from here because the permission is known to be missing and
    // openPaneVersion is 1. Row 8 has the same version but a pending answer, so it makes no such
    // offer.
    EXPECT_TRUE(imacInput.canOpenOnIMac);
    const auto& imacAccess = rows[8];
    EXPECT_EQ(imacAccess.detailKey, "sender.diagnostics.receiver_permission_pending");
    EXPECT_EQ(imacAccess.state, State::pending);
    EXPECT_FALSE(imacAccess.canOpenOnIMac);

    s.receiver.openedPanes = {TarnPermission::inputMonitoring};
    s.receiver.openPaneVersion = 0;
    s.receiverAccessibility.given = true;
    // This assignment replaces the rows that senderInput, imacInput and imacAccess refer to, so
    // the checks below index rows again.
    rows = Snapshot::checks(s);
    EXPECT_EQ(rows[7].detailKey, "sender.permission.imac.opened");
    EXPECT_FALSE(rows[7].canOpenOnIMac);
    EXPECT_EQ(rows[8].state, State::passed);
}

}  // namespace
}  // namespace tarnwick
