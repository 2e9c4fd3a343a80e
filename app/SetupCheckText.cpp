/*
 * Turns the facts of one session into the set-up check list, as text, as rows or as a count. All
 * three go through rowsOf, which copies the facts into a snapshot and lets SetupCheckSnapshot
 * derive the rows, so they rest on the same list.
 */
#include "app/SetupCheckText.hpp"

#include "app/HelpCommands.hpp"
#include "autoconfig/ConfigurationCheck.hpp"

namespace tarnwick {

namespace {

std::vector<ConfigurationCheck> rowsOf(const SetupCheckFacts& f) {
    // A fact added to SetupCheckFacts has to be copied here too; otherwise it never reaches the
    // checks, and the build does not complain.
    SetupCheckSnapshot s;
    s.screenRecordingGranted = f.screenRecordingGranted;
    s.pictureNeedsHEVC = f.pictureNeedsHEVC;
    s.path.expectsThunderbolt = f.expectsThunderbolt;
    s.path.interface = f.interface;
    s.path.measuredRate = f.measuredRate;
    s.path.refusedByPolicy = f.refusedByPolicy;
    s.path.vpn = f.vpn;
    s.receiver.address = f.receiverAddress;
    s.receiver.profileKnown = f.profileKnown;
    s.receiver.decodesHEVC = f.decodesHEVC;
    s.receiver.openPaneVersion = f.openPaneVersion;
    s.receiver.openedPanes = f.openedPanes;
    // `given` passes as an optional, so an unset answer stays apart from a refusal.
    const auto grant = [](const SetupCheckFacts::Grant& g) { return SetupCheckSnapshot::Grant{g.needed, g.given}; };
    s.senderInputMonitoring = grant(f.senderInputMonitoring);
    s.senderAccessibility = grant(f.senderAccessibility);
    s.receiverInputMonitoring = grant(f.receiverInputMonitoring);
    s.receiverAccessibility = grant(f.receiverAccessibility);
    return SetupCheckSnapshot::checks(s);
}

}  // namespace

std::string setupCheckText(const SetupCheckFacts& facts, DisplaySenderLanguage language) {
    return HelpCommands::diagnosticsText(rowsOf(facts), language);
}

std::vector<ConfigurationCheck> setupCheckList(const SetupCheckFacts& facts) { return rowsOf(facts); }

size_t setupCheckRowCount(const SetupCheckFacts& facts) { return rowsOf(facts).size(); }

}  // namespace tarnwick
