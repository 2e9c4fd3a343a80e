// The service's published preferences: their reading at construction (no
// setter runs), their setters, the language broadcast to the iMacs and the
// one-time display-sleep migration.
#include <cmath>
#include <cstdlib>

#include "pairing/PairingPolicy.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/SessionSelection.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tiles/TileTunables.hpp"

namespace tarnwick {

namespace {

// Keeps the published preferences, the defaults store and the running sessions in step. Values are
// read once by loadPreferences, which sets the published fields directly and clamps the numeric
// ones. After that a setter publishes the new value and stores it under the shared key prefix;
// some setters also push it into the sessions or tell a port or the link manager. The link type,
// the USB preference and the link mode are tied together: their setters call one another, and the
// checks for an unchanged value end that circle.
std::string key(const char* name) { return std::string("app.tarnwick.preferences.") + name; }

// A missing value, NaN or an infinity becomes 0. NaN has to be caught here, since std::clamp
// compares with less-than and would hand NaN straight through.
double finiteOrZero(std::optional<double> value) { return value && std::isfinite(*value) ? *value : 0.0; }

// The whole text as a C-locale decimal number; none with leading blanks or trailing characters.
std::optional<double> wholeDecimal(const std::optional<std::string>& text) {
    // strtod skips leading blanks by itself, so they are refused beforehand. The cast matters
    // because isspace is undefined for negative char values.
    if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front()))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    // The end pointer must reach the end of the string: "0.3x" stops at the x and "abc" stops at
    // the start, so both give none.
    if (end != text->c_str() + text->size()) return std::nullopt;
    return value;
}

TarnUSBLinkMode modeOf(PreferredLinkType type) {
    switch (type) {
        case PreferredLinkType::automatic: return TarnUSBLinkMode::automatic;
        case PreferredLinkType::thunderbolt: return TarnUSBLinkMode::thunderboltOnly;
        case PreferredLinkType::usbSuperSpeed: return TarnUSBLinkMode::usbSuperSpeed;
    }
    // Reached only with a value outside the enum; it falls back to automatic.
    return TarnUSBLinkMode::automatic;
}

}  // namespace

// Publishes straight into the fields instead of calling the setters, so nothing is written back
// and no port or session is told. Where the default is on, storedBool with value_or(true) is used,
// because a missing key has to be told apart from a stored false.
void DisplaySenderService::loadPreferences() {
    const auto& d = *defaults_;
    auto& p = preferences;
    auto preferred = preferredLanguages_.empty() ? DisplaySenderLanguages::systemPreferredLanguages() : preferredLanguages_;
    p.language.set(DisplaySenderLanguages::resolve(d.stringForKey(kLanguageDefaultsKey), preferred));
    p.largeCursor.set(d.boolForKey(key("largeCursor")));
    p.preventDisplaySleep.set(d.boolForKey(key("preventDisplaySleep")));
    // The service's store first, then the standard store, then on.
    p.sleepWithMac.set(d.storedBool(key("sleepWithMac")).value_or(standardDefaults_->storedBool(key("sleepWithMac")).value_or(true)));
    p.autoRestartOnWake.set(d.storedBool(key("autoRestartOnWake")).value_or(true));
    p.autoConnectOnCable.set(d.storedBool(key("autoConnectOnCable")).value_or(true));
    p.reverseTrackpadScrolling.set(d.boolForKey(key("reverseTrackpadScrolling.v2")));
    // Only the stored text "thunderbolt" is recognised; a missing key or other text loads as
    // automatic. The USB preference starts off and the link mode follows the same flag, so the
    // three fields agree from the start.
    const bool thunderbolt = d.stringForKey(key("preferredLinkType")) == std::optional<std::string>("thunderbolt");
    p.preferredLinkType.set(thunderbolt ? PreferredLinkType::thunderbolt : PreferredLinkType::automatic);
    p.preferUSBSuperSpeed.set(false);
    p.usbLinkMode.set(thunderbolt ? TarnUSBLinkMode::thunderboltOnly : TarnUSBLinkMode::automatic);
    p.halvaneWarmth.set(d.boolForKey(key("halvaneWarmth")));
    const auto strength = d.storedDouble(key("nightShiftStrength"));
    // A missing or non-finite strength becomes 0.5 and the rest is held to 0 to 1, so a stored 1.7
    // loads as 1.0.
    p.manualNightShiftStrength = std::clamp(strength && std::isfinite(*strength) ? *strength : 0.5, 0.0, 1.0);
    // Asked of the login item itself, not of the store, so the switch shows what the system has.
    p.openAtLogin.set(ports_.loginItem.isEnabled());
    p.momentumPacing.set(d.storedBool(key("momentumPacing")).value_or(true));
    // A readable number in the environment wins over the stored phase; text that is not wholly a
    // number is ignored and the stored one counts.
    auto phase = wholeDecimal(Environment::get("TK_MOMENTUM_PHASE"));
    double release = phase ? *phase : d.storedDouble(key("momentumPacingPhase")).value_or(0.0);
    release = std::isfinite(release) ? release : 0.0;
    // Zero and negative phases become 0 and the upper end is 0.9: -0.2 gives 0, 0.4 stays, 1.5
    // gives 0.9.
    p.momentumReleasePhase = release <= 0 ? 0.0 : std::min(release, 0.9);
    p.momentumEarlyMs = std::clamp(finiteOrZero(d.storedDouble(key("momentumEarlyMs"))), 0.0, 8.0);
    const double grid = finiteOrZero(d.storedDouble(key("momentumGridOffsetMs")));
    // Zero means no offset and must stay zero, so only positive values are clamped: 0.2 rises to
    // 0.5, 20 drops to 12, and -3 gives 0.
    p.momentumGridOffsetMs = grid > 0 ? std::clamp(grid, 0.5, 12.0) : 0.0;
    p.gpuStagingPath.set(gpuStagingPathEnabled(d));
    p.builtinRefresh60WhileStreaming.set(d.boolForKey(key("builtinRefresh60WhileStreaming")));
    p.verboseDisplayLogging.set(d.boolForKey(key("verboseDisplayLogging")));
    p.audioEnabled.set(d.storedBool(key("audioEnabled")).value_or(true));
    p.showsMenuBarIcon.set(true);
}

// Stores the value and hands it to each current session through `push`. It does not touch the
// published field, which the caller sets; sessions made later take their value from that field in
// makeSession.
void DisplaySenderService::storeBoolPreference(bool value, const char* name,
                                               const std::function<void(DisplaySenderSession&, bool)>& push) {
    defaults_->set(key(name), value);
    for (const auto& s : sessions.get()) push(*s, value);
}

void DisplaySenderService::setLargeCursor(bool value) {
    preferences.largeCursor.set(value);
    storeBoolPreference(value, "largeCursor", [](DisplaySenderSession& s, bool v) { s.pointer.largeCursor.set(v); });
}

void DisplaySenderService::setPreventDisplaySleep(bool value) {
    preferences.preventDisplaySleep.set(value);
    storeBoolPreference(value, "preventDisplaySleep",
                        [](DisplaySenderSession& s, bool v) { s.capture.preventDisplaySleep.set(v); });
}

void DisplaySenderService::setAutoRestartOnWake(bool value) {
    preferences.autoRestartOnWake.set(value);
    storeBoolPreference(value, "autoRestartOnWake",
                        [](DisplaySenderSession& s, bool v) { s.capture.autoRestartOnWake.set(v); });
}

// The stored key carries the suffix ".v2", the same one loadPreferences reads; the two must stay
// the same or the choice is lost at the next launch.
void DisplaySenderService::setReverseTrackpadScrolling(bool value) {
    preferences.reverseTrackpadScrolling.set(value);
    storeBoolPreference(value, "reverseTrackpadScrolling.v2",
                        [](DisplaySenderSession& s, bool v) { s.pointer.reverseTrackpadScrolling.set(v); });
}

void DisplaySenderService::setVerboseDisplayLogging(bool value) {
    preferences.verboseDisplayLogging.set(value);
    storeBoolPreference(value, "verboseDisplayLogging",
                        [](DisplaySenderSession& s, bool v) { s.capture.verboseDisplayLogging.set(v); });
}

// Written to the service's own store, which loadPreferences asks before the standard one, so a
// choice made here outranks a value in the standard store.
void DisplaySenderService::setSleepWithMac(bool value) {
    preferences.sleepWithMac.set(value);
    defaults_->set(key("sleepWithMac"), value);
}

void DisplaySenderService::setMomentumPacing(bool value) {
    preferences.momentumPacing.set(value);
    defaults_->set(key("momentumPacing"), value);
}

void DisplaySenderService::setAudioEnabled(bool value) {
    preferences.audioEnabled.set(value);
    defaults_->set(key("audioEnabled"), value);
}

// The person's explicit setting is the only thing that turns sealing off. The
// sessions read it when they dial, so a connected one reconnects to take it;
// an override in the environment that hides the change reconnects nothing.
void DisplaySenderService::setEncryption(bool value) {
    // The effective settings are compared before and after the write, not the raw stored value,
    // which is how an unchanged outcome is noticed. The key lives in the standard store, not in
    // the service's own.
    const auto before = PairingSettings::current(*standardDefaults_, true);
    standardDefaults_->set(kPairingDefaultsKey, value);
    const auto after = PairingSettings::current(*standardDefaults_, true);
    if (before == after) return;
    serviceLog().info("sealed links turned {} by the person: connected sessions reconnect to apply it",
                      after.pairing ? "on" : "off");
    for (const auto& s : sessions.get()) s->scheduleApplySettings();
}

// Stores only on a real change, so setting the present value again writes nothing.
void DisplaySenderService::setHalvaneWarmth(bool value) {
    if (preferences.halvaneWarmth.setIfChanged(value)) defaults_->set(key("halvaneWarmth"), value);
}

void DisplaySenderService::setGPUStagingPath(bool value) {
    if (preferences.gpuStagingPath.setIfChanged(value)) defaults_->set(key("gpuStagingPath"), value);
}

void DisplaySenderService::setAutoConnectOnCable(bool value) {
    preferences.autoConnectOnCable.set(value);
    defaults_->set(key("autoConnectOnCable"), value);
    ports_.setAutoConnectEnabled(value);
}

// The port needs both facts, so the present streaming state goes along with the new switch value.
void DisplaySenderService::setBuiltinRefresh60WhileStreaming(bool value) {
    preferences.builtinRefresh60WhileStreaming.set(value);
    defaults_->set(key("builtinRefresh60WhileStreaming"), value);
    ports_.builtinRefresh(isAnySessionStreaming(), value);
}

// An unchanged language ends here, so the iMacs are not sent a needless packet.
void DisplaySenderService::setLanguage(DisplaySenderLanguage language) {
    if (!preferences.language.setIfChanged(language)) return;
    DisplaySenderLanguages::store(*defaults_, language);
    for (const auto& s : sessions.get()) {
        s->capture.language.set(language);
        // The status state itself does not change; it is set again after the session's language,
        // so this call already runs with the new one.
        s->setStatus(s->link.statusState);
    }
    broadcastLanguage();
}

// Builds one packet and sends it to the discovered receivers, whether or not a session uses them.
// If the packet cannot be built, nothing is sent and the language stays changed here.
void DisplaySenderService::broadcastLanguage() {
    Bytes packet;
    try {
        const MonitorUILanguageUpdate update{std::string(languageCode(preferences.language.get()))};
        packet = makeMonitorPacket(MonitorPacketType::uiLanguage, update.toJson());
    } catch (const std::exception&) {
        return;
    }
    std::vector<std::string> addresses;
    for (const auto& r : discoveredReceivers.get()) {
        // A receiver gets the packet at one address at most: the first that is not blank, in the
        // order preferred, Thunderbolt, network. With a blank preferred address the Thunderbolt
        // one is taken; with all three blank the receiver is passed over.
        for (const auto* address : {&r.preferredIP, &r.thunderboltIP, &r.networkIP}) {
            if (trimmedText(*address).empty()) continue;
            addresses.push_back(*address);
            break;
        }
    }
    if (addresses.empty()) return;
    ports_.sendToReceivers(std::move(addresses), std::move(packet));
}

// The new type is published before it is applied, because applyPreferredLinkType reads it from the
// field and the nested setters compare against it.
void DisplaySenderService::setPreferredLinkType(PreferredLinkType type) {
    const auto previous = preferences.preferredLinkType.get();
    if (previous == type) return;
    preferences.preferredLinkType.set(type);
    applyPreferredLinkType(previous);
}

// Carries the published type over to the stored keys, the USB flag, the link mode and the link
// manager. The call to setPreferUSBSuperSpeed may call back into setPreferredLinkType, which
// returns at once since the type is already published.
void DisplaySenderService::applyPreferredLinkType(PreferredLinkType) {
    const auto type = preferences.preferredLinkType.get();
    storePreferredLinkType(*defaults_, type);
    const bool usb = type == PreferredLinkType::usbSuperSpeed;
    setPreferUSBSuperSpeed(usb);
    defaults_->set("preferUSB", usb);
    defaults_->set("PreferUSBSuperSpeed", usb);
    setUSBLinkMode(modeOf(type));
    linkManager_->setPreferUSBSuperSpeed(usb);
}

// Works in both directions. Turning it on selects the USB type; turning it off goes back to
// automatic only if USB was selected, so a change from USB to Thunderbolt is not overwritten when
// this flag drops.
void DisplaySenderService::setPreferUSBSuperSpeed(bool value) {
    if (!preferences.preferUSBSuperSpeed.setIfChanged(value)) return;
    if (value) setPreferredLinkType(PreferredLinkType::usbSuperSpeed);
    else if (preferences.preferredLinkType.get() == PreferredLinkType::usbSuperSpeed)
        setPreferredLinkType(PreferredLinkType::automatic);
}

void DisplaySenderService::setUSBLinkMode(TarnUSBLinkMode mode) {
    if (!preferences.usbLinkMode.setIfChanged(mode)) return;
    defaults_->set(key("usbLinkMode"), std::string(toString(mode)));
    linkManager_->setRequestedMode(mode);
}

void DisplaySenderService::setOpenAtLogin(bool value) {
    preferences.openAtLogin.set(value);
    // Nothing is written when the system already agrees with the switch.
    if (ports_.loginItem.isEnabled() == value) return;
    // The port returns the reason on failure and an empty optional on success, so entering this
    // branch means it failed.
    if (auto failure = ports_.loginItem.setEnabled(value)) {
        serviceLog().error("open at login failed: {}", *failure);
        // The switch springs back to what the system now reports.
        preferences.openAtLogin.set(ports_.loginItem.isEnabled());
        return;
    }
    serviceLog().info("{}", value ? "open at login on" : "open at login off");
}

// Runs once per store: the marker is checked first and then set. It turns the preference off even
// where it was stored as on; a later choice by the person survives, since the next run stops at
// the marker.
void DisplaySenderService::migrateDisplaySleepPreference() {
    if (defaults_->boolForKey(key("displaySleepFollows"))) return;
    defaults_->set(key("displaySleepFollows"), true);
    defaults_->set(key("preventDisplaySleep"), false);
    preferences.preventDisplaySleep.set(false);
    storeBoolPreference(false, "preventDisplaySleep",
                        [](DisplaySenderSession& s, bool v) { s.capture.preventDisplaySleep.set(v); });
}

}  // namespace tarnwick
