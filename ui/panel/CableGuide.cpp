/*
 * Diagnoses the cable from a snapshot and words the result. Snapshot::issue() goes through its
 * checks in a fixed order and returns the first that applies; text() and actionTitle() turn an
 * issue into a sentence and a button title, using the names and key endings in kRows. A VPN's
 * block is worded by DetectedVPN instead.
 */
#include "ui/panel/CableGuide.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "discovery/CableNudgeLines.hpp"

namespace tarnwick::CableGuide {
namespace {

struct Row {
    Issue issue;
    std::string_view name;
    std::string_view action;  // the button's key ends with it; empty for the VPN's own title
};

// Indexed by the enum's number, so the rows must keep the order of Issue: wrongInterface is 3 and
// must be the fourth row. A new issue needs a row here and a larger array size.
constexpr std::array<Row, 9> kRows{{
    {Issue::noPeer, "noPeer", "setupCheck"},
    {Issue::bridgeInactive, "bridgeInactive", "networkSettings"},
    {Issue::noAddress, "noAddress", "networkSettings"},
    {Issue::wrongInterface, "wrongInterface", "setupCheck"},
    {Issue::noReceiver, "noReceiver", "setupCheck"},
    {Issue::receiverUnavailable, "receiverUnavailable", "retry"},
    {Issue::sessionFailed, "sessionFailed", "retry"},
    {Issue::vpnBlocked, "vpnBlocked", ""},
    {Issue::localNetworkDenied, "localNetworkDenied", "privacySettings"},
}};

const Row& rowOf(Issue issue) { return kRows[static_cast<size_t>(issue)]; }

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

std::string_view toString(Issue issue) { return rowOf(issue).name; }

std::optional<Issue> issueFromString(std::string_view text) {
    for (const auto& row : kRows)
        if (row.name == text) return row.issue;
    return std::nullopt;
}

std::optional<Issue> Snapshot::issue() const {
    if (!configured || streaming || connecting) return std::nullopt;
    // Rules that refuse the path refuse it on every link; the rest is the cable's.
    if (policyDenied) return noVPNDetected ? Issue::localNetworkDenied : Issue::vpnBlocked;
    // From here on only a selected Thunderbolt link can have an issue.
    if (!thunderboltSelected) return std::nullopt;
    // Until things have settled, only a failed port or a session problem counts, so an untried
    // port with settled false gives no issue yet.
    if (port != Port::failed && !settled && !sessionProblem) return std::nullopt;
    if (cable.usesUSB()) return std::nullopt;
    // An empty peer list ends the checks either way; without a failed port it isn't called a
    // problem.
    if (cable.peers.empty()) return port == Port::failed ? std::optional(Issue::noPeer) : std::nullopt;
    // Each check below relies on the ones before it: the bridge is active, then has an address,
    // then localAddress is one of them. Only after that is the port's outcome looked at again.
    if (!cable.bridgeActive) return Issue::bridgeInactive;
    if (cable.bridgeIPs.empty()) return Issue::noAddress;
    if (!contains(cable.bridgeIPs, localAddress)) return Issue::wrongInterface;
    if (port == Port::failed) return Issue::receiverUnavailable;
    if (port == Port::answered && sessionProblem) return Issue::sessionFailed;
    if (port == Port::untried && !bonjourOnCable) return Issue::noReceiver;
    return std::nullopt;
}

std::string text(Issue issue, DisplaySenderLanguage language, const TextFacts& facts, LocalizationStore& store) {
    switch (issue) {
        case Issue::vpnBlocked: return DetectedVPN::settingText(facts.connectedVPN, language, store);
        case Issue::bridgeInactive:
            // The longer time is tested first: 320 seconds gives the reconnect text, 20 to 319 the
            // repairing text, and less the plain one.
            if (facts.cableRepairSeconds >= 320) return store.text("sender.cable.bridgeInactiveReconnect", language);
            if (facts.cableRepairSeconds >= 20) return store.text("sender.cable.bridgeInactiveRepairing", language);
            return store.text("sender.cable.bridgeInactive", language);
        default: break;
    }
    const std::string key = "sender.cable." + std::string(toString(issue));
    std::string sentence = store.text(key, language, {{"brand", store.text("common.app_name", language)}});
    // Nothing on the cable: the receiver has not seen it, and a short sleep wakes its port.
    if (issue == Issue::noPeer)
        sentence += " " + cableNudgeSleepHintLine(language, cableNudgeDeviceName(facts.receiverFamily));
    return sentence;
}

std::string actionTitle(Issue issue, DisplaySenderLanguage language, const TextFacts& facts, LocalizationStore& store) {
    // kRows has no action for vpnBlocked, so it must leave before the key is built.
    if (issue == Issue::vpnBlocked) return DetectedVPN::openActionTitle(facts.connectedVPN, language, store);
    return store.text("sender.cable.action." + std::string(rowOf(issue).action), language);
}

}  // namespace tarnwick::CableGuide
