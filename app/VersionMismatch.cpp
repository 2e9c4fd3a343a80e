/*
 * Compares the pairing version a receiver offers with the one required and, when it is too old,
 * arranges one update alert. `checkReceiver` filters and marks the gate busy, then queues
 * `present`, which looks at the attempt again, runs the alert and releases the gate. The gate
 * remembers each version text whose alert was closed, so the same text does not raise a second
 * one.
 */
#include "app/VersionMismatch.hpp"
#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/TextTrim.hpp"
#include "pairing/PairingPolicy.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/OutsideText.hpp"

namespace tarnwick {

namespace {

const Log kConnectionLog("connection");

nlohmann::json parseProfile(ByteView profile) {
    return parseBoundedJsonOrDiscarded(profile);
}

}  // namespace

namespace VersionMismatch {

std::optional<std::string> profileAppVersion(ByteView profile) {
    auto json = parseProfile(profile);
    // A failed parse yields a discarded value, which is not an object either, so bad JSON ends
    // here too.
    if (!json.is_object()) return std::nullopt;
    auto it = json.find("appVersion");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return cleanOutsideText(it->get<std::string>());  // shown in the alert and logged: one line of plain text
}

bool profileUpdatesItself(ByteView profile) {
    auto json = parseProfile(profile);
    if (!json.is_object()) return false;
    auto it = json.find("selfUpdate");
    if (it == json.end() || !it->is_number_integer()) return false;
    // Only the integer 1 counts: `true`, `"1"` and `1.0` all give false.
    return it->get<int64_t>() == 1;
}

std::optional<std::string> versionLabel(std::string_view versionText) {
    // Cuts the build part: "2.4.1+318" becomes "2.4.1", a text without a plus is kept whole, and
    // "+318" leaves nothing and so gives no label.
    auto label = trimWhitespace(versionText.substr(0, versionText.find('+')));
    if (label.empty()) return std::nullopt;
    return std::string(label);
}

// The profile's own version wins unless it is missing or blank; then the discovered one is used,
// and failing both the text is empty. The build part is kept.
std::string versionText(ByteView profile, const std::optional<std::string>& discoveredVersion) {
    if (auto own = profileAppVersion(profile)) {
        auto trimmed = trimWhitespace(*own);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    if (discoveredVersion) return std::string(trimWhitespace(*discoveredVersion));
    return {};
}

AppAlert makeVersionAlert(const std::optional<std::string>& label, bool updatesItself, bool offerUpdateNow,
                          DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    std::string body;
    // Update Now takes precedence over the receiver's own menu. For example, a receiver that
    // updates itself, with no offer and no label, ends with
    // "sender.alert.version_body_menu_no_version".
    if (offerUpdateNow) body = "sender.alert.version_body_update_now";
    else if (updatesItself) body = "sender.alert.version_body_menu";
    else body = "sender.alert.version_body";
    if (!label) body += "_no_version";
    LocalizationArguments args;
    if (label) args["version"] = *label;
    std::vector<std::string> buttons;
    // Update Now has to stay first, because the `choose` callback takes result 0 as consent.
    if (offerUpdateNow)
        buttons = {store.text("sender.alert.update_now", language), store.text("sender.alert.not_now", language)};
    else
        buttons = {store.text("receiver.pair.ok", language)};
    return makeAppAlert(store.text("sender.alert.version_title", language), store.text(body, language, args),
                        std::move(buttons));
}

void checkReceiver(ByteView profile, const std::shared_ptr<VersionMismatchAttempt>& attempt,
                   const std::shared_ptr<VersionMismatchAlert>& alert) {
    if (!alert) return;
    const uint32_t offered = helloPairingVersion(profile);
    // A receiver that is new enough raises no alert, but `updateNow` is told, with no key if there
    // is no attempt.
    if (offered >= kRequiredPairing) {
        if (alert->updateNow && alert->updateNow->newEnough)
            alert->updateNow->newEnough(attempt ? attempt->receiverIdentityKey() : std::nullopt);
        return;
    }
    if (!alert->show || !alert->later) return;
    const std::string text = versionText(profile, attempt ? attempt->discoveredVersion() : std::nullopt);
    if (attempt && !attempt->negotiatesPairing()) {
        // Pairing off, or on with this receiver not pinned (the attempt then goes on with pairing optional).
        kConnectionLog.notice("version: Tarnwick Display {} offers pairing {}, this Mac needs {} to pair: no pairing is "
                              "asked of this link, so the link goes on unpaired",
                              text, offered, kRequiredPairing);
        return;
    }
    // One alert at a time, and none for a text already closed. The key includes the build, so
    // "2.4.1+318" and "2.4.1+319" are asked about separately although their labels match.
    if (alert->gate.busy || alert->gate.closed.count(text)) return;
    alert->gate.busy = true;
    const bool updatesItself = profileUpdatesItself(profile);
    kConnectionLog.notice(
        "version: Tarnwick Display {} offers pairing {}, this Mac needs {}: the attempt is refused and the update "
        "alert follows (it {})",
        text, offered, kRequiredPairing,
        updatesItself ? "updates itself: its menu" : "does not update itself: the site");
    std::weak_ptr<VersionMismatchAlert> weakAlert = alert;
    std::weak_ptr<VersionMismatchAttempt> weakAttempt = attempt;
    // Weak references let the attempt end while the block waits; `present` then just frees the
    // gate.
    alert->later([weakAlert, weakAttempt, text, updatesItself] {
        if (auto self = weakAlert.lock()) self->present(weakAttempt, text, updatesItself);
    });
}

}  // namespace VersionMismatch

std::shared_ptr<VersionMismatchAlert> VersionMismatchAlert::makeForApp(std::shared_ptr<AppAlerts> alerts) {
    auto gate = make();
    gate->later = [](std::function<void()> work) { MainQueue::get()->async(std::move(work)); };
    // Under a test host `show` stays unset, which makes `checkReceiver` stop before it touches the
    // gate.
    if (!isRunningUnderTestHost() && alerts)
        gate->show = [alerts](const AppAlert& alert) { alerts->runModal(alert); };
    return gate;
}

void VersionMismatchAlert::present(const std::weak_ptr<VersionMismatchAttempt>& weakAttempt,
                                   const std::string& versionText, bool updatesItself) {
    auto attempt = weakAttempt.lock();
    // The attempt may have ended or connected since the block was queued. The version is not
    // marked closed here, so a later refusal can still raise the alert.
    if (!attempt || attempt->isConnected() || attempt->isStreaming() || !show) {
        gate.busy = false;
        return;
    }
    const auto language = attempt->language();
    const auto label = VersionMismatch::versionLabel(versionText);
    const auto key = attempt->receiverIdentityKey();
    if (updateNow && key && updateNow->canAsk && updateNow->canAsk(*key)) {
        auto alert = VersionMismatch::makeVersionAlert(label, updatesItself, true, language);
        // The gate is still busy while the alert is open, so another refusal in that time queues
        // nothing.
        const bool chose = updateNow->choose && updateNow->choose(alert);
        gate.busy = false;
        gate.closed.insert(versionText);
        kConnectionLog.notice("version: the Update Now alert for Tarnwick Display {} was closed with {}", versionText,
                              chose ? "Update Now" : "Not Now");
        // Starts after the gate is settled. Without a label the full version text is passed
        // instead.
        if (chose && updateNow->start) updateNow->start(*key, label.value_or(versionText), language);
        return;
    }
    show(VersionMismatch::makeVersionAlert(label, updatesItself, false, language));
    gate.busy = false;
    gate.closed.insert(versionText);
    kConnectionLog.notice("version: the update alert for Tarnwick Display {} was closed; quiet for that version until Tarnwick quits",
                          versionText);
}

}  // namespace tarnwick
