/*
 * Works out what the connection page shows, as small functions from facts to text keys, rows and
 * meter positions. The connected time, the link rate, the cable and the set-up check each have
 * their own functions, with texts looked up only where a finished string is returned. The one
 * function with effects is `pairAgain`, which runs its steps through ports in a fixed order.
 */
#include "ui/home/HomeConnectionPage.hpp"

#include <algorithm>
#include <cmath>

#include "kit/KitTokens.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/home/HomeStatusLines.hpp"

#include <fmt/format.h>

namespace tarnwick {

ConnectedFor connectedFor(double seconds) {
    // Written as a negated comparison so that NaN also counts as just connected.
    if (!(seconds >= 60)) return {"sender.home.just_connected", 0, 0};
    const auto m = int64_t(seconds / 60);
    // 3540 s is 59 minutes and uses the minutes text; 3725 s is 62 minutes and gives 1 hour 2
    // minutes.
    return {m < 60 ? "sender.home.duration_m" : "sender.home.duration_hm", m / 60, m % 60};
}

std::string connectedForText(DisplaySenderLanguage language, double seconds) {
    auto& store = LocalizationStore::shared();
    const ConnectedFor f = connectedFor(seconds);
    if (f.key == "sender.home.just_connected") return store.text(f.key, language);
    const std::string duration =
        store.text(f.key, language, {{"hours", std::to_string(f.hours)}, {"minutes", std::to_string(f.minutes)}});
    return store.text("sender.home.connected_for", language, {{"duration", duration}});
}

std::string linkRoomText(std::optional<double> rate, DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    if (rate && std::isfinite(*rate) && *rate > 0)
        return store.text("sender.home.link_measured", language, {{"rate", fmt::format("{:.1f}", *rate)}});
    return store.text("sender.home.link_unmeasured", language);
}

std::optional<LinkMeter> linkMeter(std::optional<double> rate, bool testing) {
    if (testing || !rate || !std::isfinite(*rate) || *rate <= 0) return std::nullopt;
    // The scale leaves room above the larger of the rate and 4. A rate of 2 gives a scale of 4.6,
    // with the rate at about 0.43 and the mark at 0.87; a rate of 8 gives 9.2 and swaps the two
    // positions.
    const double scale = std::max(4.0, *rate) * 1.15;
    return LinkMeter{*rate / scale, 4 / scale};
}

CableRowKeys cableRowKeys(TarnHomeCable cable) {
    const std::string note = homeCableLabelKey(cable);
    switch (cable) {
        case TarnHomeCable::usbA: return {"sender.connection.usb_short", note};
        case TarnHomeCable::thunderbolt2: return {"sender.home.cable_title_thunderbolt2", note};
        case TarnHomeCable::thunderbolt3: return {"sender.home.cable_title_thunderbolt3", note};
        // The link's own name is the title; the note says what carries it.
        case TarnHomeCable::network: return {"sender.home.cable_title_network", "sender.home.cable_network_note"};
    }
    return {"sender.home.cable_title_thunderbolt3", note};
}

SetupCheckSummaryRow setupCheckSummaryRow(const std::vector<ConfigurationCheck>& shown, bool ran,
                                          const HomePresentation* presentation) {
    SetupCheckSummaryRow row;
    const bool presentedPass = presentation && presentation->checksPassed;
    // The first check that needs attention names the pill, and it wins even over a presentation
    // that says the checks passed.
    const auto attention = std::find_if(shown.begin(), shown.end(), [](const ConfigurationCheck& c) {
        return c.state == ConfigurationCheckState::attention;
    });
    if (attention != shown.end()) {
        row.pillKey = attention->titleKey;
    } else if (presentedPass || !shown.empty()) {
        row.pillKey = "sender.settings.all_checks_passed";
        row.pillOK = true;
    }
    // With no check shown and no presented pass, the pill stays unset and only the button is
    // filled in.
    row.buttonKey = ran || presentedPass ? "sender.settings.run_again" : "sender.v4.run_check";
    return row;
}

std::vector<ConfigurationCheck> setupCheckRows(const std::vector<ConfigurationCheck>& shown) {
    std::vector<ConfigurationCheck> rows;
    for (const auto& c : shown)
        if (c.state != ConfigurationCheckState::passed) rows.push_back(c);
    return rows;
}

// A button needs both an attention state and a permission to open. For a permission on the iMac it
// also needs an iMac that can open the panel, otherwise the row has none.
CheckRowButton checkRowButton(const ConfigurationCheck& check) {
    if (check.state != ConfigurationCheckState::attention || !check.permission) return CheckRowButton::none;
    if (!check.onIMac) return CheckRowButton::openSettings;
    return check.canOpenOnIMac ? CheckRowButton::openOnIMac : CheckRowButton::none;
}

}  // namespace tarnwick

namespace tarnwick {

void pairAgain(const PairAgainPorts& ports) {
    // The key is read before the teardown and stored after it, so what is kept is the key from
    // before the connection went down. It is passed on even when there is none. A port that isn't
    // set skips its step.
    const std::optional<Bytes> key = ports.currentPairedKey ? ports.currentPairedKey() : std::nullopt;
    if (ports.holdsConnectionOrStreams && ports.holdsConnectionOrStreams() && ports.teardown) ports.teardown();
    if (ports.storeExpectedKey) ports.storeExpectedKey(key);
    if (ports.writeFirstRunStep) ports.writeFirstRunStep(kPairingFirstRunStep);
    if (ports.openSetupAtPairing) ports.openSetupAtPairing();
}

double meterRoll(double elapsedMs, bool presentation, bool reduceMotion, bool streamedWindow) {
    // A non-finite time ends the roll at once; NaN would otherwise fail both comparisons below and
    // reach the curve.
    if (presentation || reduceMotion || streamedWindow || !std::isfinite(elapsedMs)) return 1;
    if (elapsedMs <= 0) return 0;
    if (elapsedMs >= kMeterRollMs) return 1;
    return bezierTimingValue(elapsedMs / kMeterRollMs, 0.2, 0.8, 0.2, 1.0);
}

}  // namespace tarnwick
