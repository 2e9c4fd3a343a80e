// Which discovered receiver the session means (by the identity the person
// picked, or by the address it dials), the keys its per-receiver preferences
// are kept under, and the colour profile chosen for it. Receiver-reported
// hints never outlive a change of iMac.
#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

constexpr const char* kReceiverIPKey = "app.tarnwick.preferences.receiverIP";

// An empty address names no receiver (a receiver without a Thunderbolt
// address would otherwise match a session that has none yet).
bool hasAddress(const DiscoveredReceiver& r, const std::string& address) {
    if (address.empty()) return false;
    return r.preferredIP == address || r.thunderboltIP == address || r.networkIP == address;
}

}  // namespace

void DisplaySenderSession::clearReceiverHints() {
    receiver.receiverSupportsHEVCDecodeHint.reset();
    receiver.receiverInputMonitoringTrustedHint.set(std::nullopt);
    receiver.receiverAccessibilityTrustedHint.set(std::nullopt);
}

void DisplaySenderSession::selectedReceiverIDDidChange() {
    if (link.selectedReceiverID.get().empty()) clearReceiverHints();
    resolveColourProfile();
}

void DisplaySenderSession::receiverIPDidChange(const std::string& oldAddress) {
    const std::string address = link.receiverIP.get();
    host_.defaults->set(kReceiverIPKey, address);
    if (address == oldAddress) return;
    clearReceiverHints();
    resolveColourProfile();
}

std::optional<DiscoveredReceiver> DisplaySenderSession::selectedDiscoveredReceiver() const {
    const std::string selection = link.selectedReceiverID.get();
    const std::string address = link.receiverIP.get();
    for (const auto& r : host_.neighbours.settings.discoveredReceivers())
        if (r.id() == selection || hasAddress(r, address)) return r;
    return std::nullopt;
}

std::optional<DiscoveredReceiver> DisplaySenderSession::matchingDiscoveredReceiver() const {
    const auto receivers = settings.colourProfileReceiverDiscovery ? settings.colourProfileReceiverDiscovery()
                                                                   : host_.neighbours.settings.discoveredReceivers();
    const std::string selection = link.selectedReceiverID.get();
    const std::string address = link.receiverIP.get();
    for (const auto& r : receivers) {
        if (!selection.empty() ? r.matchesIdentifier(selection) : hasAddress(r, address)) return r;
    }
    return std::nullopt;
}

std::vector<std::string> DisplaySenderSession::colourProfileReceiverKeys() const {
    if (const auto receiver = matchingDiscoveredReceiver()) {
        (void)migrateLegacyReceiverKeys(receiver->serviceName, receiver->receiverUUID, *host_.defaults);
        if (auto uuid = canonicalReceiverUUID(receiver->receiverUUID)) return {*uuid};
    }
    if (auto key = receiverSettingsKey(link.selectedReceiverID.get(), link.receiverIP.get())) return {*key};
    return {};
}

void DisplaySenderSession::chooseColourProfile(const ColourProfileChoice& choice) {
    const auto& port = host_.neighbours.settings;
    if (!port.colourProfileMenuEnabled(*host_.standardDefaults)) return;
    if (choice.kind == ColourProfileChoice::Kind::customise) return;
    const auto keys = colourProfileReceiverKeys();
    if (port.loadColourProfile(keys, *host_.defaults) == choice) return;
    settings.colourProfile.set(choice);
    capture.colourProfileChosen.set(true);
    port.storeColourProfile(choice, keys, *host_.defaults);
    scheduleApplySettings();
}

}  // namespace tarnwick
