/*
 * Turns one snapshot of session and receiver facts into notices. evaluate() hands each result of
 * decide() to the delivery, and decide() runs two deciders over the same snapshot: one compares a
 * session's transport with the one it last streamed over, the other looks for receivers that have
 * newly come within reach. Both deciders carry memory between calls, so the outcome depends on the
 * calls made before, and snapshots must arrive in time order with `now` on one steady clock.
 */
#include "app/TarnNotices.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/TextTrim.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {

namespace {

std::string trimmed(std::string_view text) { return std::string(trimWhitespace(text)); }

}  // namespace

// The memory is rebuilt from this call's observations, so a session absent from them is forgotten.
// A pause keeps the last transport, which lets a switch made during the pause show up on
// resumption; a stop by the person drops it, and the next stream starts with nothing to compare.
std::vector<TarnNotice> CableSwitchDecider::decide(const std::vector<Observation>& observations) {
    std::map<std::string, TransportKind> memory;
    std::vector<TarnNotice> notices;
    for (const auto& o : observations) {
        auto previous = lastStreamed.find(o.id);
        if (!o.isStreaming) {
            if (!o.stoppedByPerson && previous != lastStreamed.end()) memory[o.id] = previous->second;
            continue;
        }
        // Both ends must be cables. Going from one cable to the network and then to the other
        // gives no notice, because the network step has replaced the remembered cable by the time
        // the second cable appears.
        if (previous != lastStreamed.end() && o.transport != TransportKind::networkLink &&
            previous->second != TransportKind::networkLink && previous->second != o.transport) {
            notices.push_back(Notices::CableSwitch{o.transport == TransportKind::usbCable, o.name});
        }
        memory[o.id] = o.transport;
    }
    lastStreamed = std::move(memory);
    return notices;
}

std::vector<TarnNotice> IMacReadyDecider::decide(const std::vector<Receiver>& receivers, bool autoConnectOnCable,
                                                 bool busy, bool setupWindowShowing, double now) {
    std::set<std::string> present;
    for (const auto& r : receivers) present.insert(r.key);
    // Settle returning keys before looking for newcomers. With an absence noted at 100, a return
    // at 130 leaves the key in `seen` and stays quiet, while a return at 160 reaches the 60
    // seconds, drops it from `seen` and lets it count as new below.
    for (const auto& key : present) {
        auto gone = goneSince.find(key);
        if (gone == goneSince.end()) continue;
        if (now - gone->second >= kNewAgainAfter) seen.erase(key);
        goneSince.erase(gone);
    }
    for (const auto& key : seen) {
        // try_emplace keeps the first time the absence was noticed; overwriting it on each call
        // would restart the wait and the 60 seconds might not be reached.
        if (!present.contains(key)) goneSince.try_emplace(key, now);
    }
    // Leaving before `seen` is filled postpones newcomers: they are still unseen once the setup
    // window is gone.
    if (setupWindowShowing) return {};
    std::vector<const Receiver*> newcomers;
    for (const auto& r : receivers) {
        if (seen.insert(r.key).second) newcomers.push_back(&r);
    }
    // By now the newcomers are in `seen`, so being busy or having auto-connect on uses up their
    // notice instead of postponing it.
    if (autoConnectOnCable || busy || newcomers.empty()) return {};
    std::vector<TarnNotice> notices;
    for (const auto* r : newcomers) notices.push_back(Notices::IMacReady{r->name});
    return notices;
}

bool isAddressLiteral(std::string_view text) {
    // A zone suffix is cut off first, so "fe80::1%en0" is tested as "fe80::1". The copy supplies
    // the terminating null inet_pton needs, and 16 bytes hold the larger of the two address forms.
    const std::string address(text.substr(0, text.find('%')));
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, address.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

std::string imacDisplayName(const std::optional<std::string>& candidate, const std::optional<std::string>& modelFamily,
                            DisplaySenderLanguage language) {
    for (const auto* option : {&candidate, &modelFamily}) {
        if (!*option) continue;
        const std::string name = trimmed(**option);
        if (!name.empty() && !isAddressLiteral(name)) return name;
    }
    return LocalizationStore::shared().text("sender.diagnostics.receiver_profile", language);
}

TarnNotices::TarnNotices(std::shared_ptr<NoticeDelivery> delivery) : delivery_(std::move(delivery)) {}

void TarnNotices::start(std::function<void()> openPanel, std::function<void(const std::string& session)> watchOnIMac) {
    // Under a test host `started_` stays false. After a first start, later callbacks are ignored
    // and the first pair stays in place.
    if (isRunningUnderTestHost() || started_) return;
    started_ = true;
    delivery_->operations.openPanel = std::move(openPanel);
    delivery_->operations.watchOnIMac = std::move(watchOnIMac);
    delivery_->activate();
}

std::vector<IMacReadyDecider::Receiver> TarnNotices::readyReceivers(const NoticeFacts& facts) {
    std::vector<IMacReadyDecider::Receiver> out;
    for (const auto& s : facts.sessions) {
        // A session that is neither connected nor streaming still qualifies if it has an address,
        // but it must also match a discovered receiver below.
        const bool hasAddress = !trimmed(s.receiverIP).empty();
        if (!s.isConnected && !s.isStreaming && !hasAddress) continue;
        const auto match = std::find_if(
            facts.discoveredReceivers.begin(), facts.discoveredReceivers.end(), [&](const NoticeReceiverFacts& r) {
                if (s.selectedReceiverID && r.id == *s.selectedReceiverID) return true;
                // The empty check keeps a session without an address from matching a receiver
                // whose own address fields are empty. A selected id that matches nothing still
                // leaves the address comparison to decide.
                return !s.receiverIP.empty() && (s.receiverIP == r.preferredIP || s.receiverIP == r.thunderboltIP ||
                                                 s.receiverIP == r.networkIP);
            });
        if (match == facts.discoveredReceivers.end()) continue;
        out.push_back({s.id, imacDisplayName(s.candidateName, s.modelFamily, facts.language)});
    }
    return out;
}

std::vector<TarnNotice> TarnNotices::decide(const NoticeFacts& facts, double now) {
    std::vector<CableSwitchDecider::Observation> observations;
    for (const auto& s : facts.sessions) {
        observations.push_back({s.id, s.isStreaming, s.transport,
                                imacDisplayName(s.candidateName, s.modelFamily, facts.language),
                                facts.autoConnectWaitingForUser});
    }
    std::vector<TarnNotice> notices = cable.decide(observations);
    // Clearing covers cable notices alone; the iMac-ready notices added below are posted even with
    // the main window showing.
    if (facts.mainWindowShowing) notices.clear();  // the memory stays updated all the same
    const bool busy = std::any_of(facts.sessions.begin(), facts.sessions.end(), [](const NoticeSessionFacts& s) {
        return s.isStreaming || s.isConnected || s.isReconnecting;
    });
    auto readyNotices =
        ready.decide(readyReceivers(facts), facts.autoConnectOnCable, busy, facts.setupWindowShowing, now);
    notices.insert(notices.end(), readyNotices.begin(), readyNotices.end());
    return notices;
}

void TarnNotices::evaluate(const NoticeFacts& facts, double now) {
    for (const auto& notice : decide(facts, now)) delivery_->deliver(notice);
}

}  // namespace tarnwick
