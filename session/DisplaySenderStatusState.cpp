/*
 * Describes a session status and turns it into text for a view. The state is a case plus the few
 * fields that case uses; the factories fill those fields and the comparison looks only at them.
 * One table, indexed by the enum's value, gives each case its name and text key. statusText asks
 * localizedText for the key and its arguments, then has the store resolve both in the same
 * language. The table and carriesText both depend on the declaration order of the enum.
 */
#include "session/DisplaySenderStatusState.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwick {

namespace {

using Case = DisplaySenderStatusState::Case;

struct CaseRow {
    Case kind;
    std::string_view name;
    std::string_view key;
};

// Name and text key of every case, in declaration order.
constexpr std::array<CaseRow, 22> kRows{{
    {Case::connecting, "connecting", "sender.status.connecting"},
    {Case::connectionFailed, "connectionFailed", "sender.status.connection_failed"},
    {Case::connectionClosed, "connectionClosed", "sender.status.connection_closed"},
    {Case::startingCapture, "startingCapture", "sender.status.starting_capture"},
    {Case::captureActive, "captureActive", "sender.status.capture_active"},
    {Case::captureError, "captureError", "sender.status.capture_error"},
    {Case::captureDesktopError, "captureDesktopError", "sender.status.capture_desktop_error"},
    {Case::noShareableDisplay, "noShareableDisplay", "sender.status.no_shareable_display"},
    {Case::vpnBlocked, "vpnBlocked", "sender.status.vpn_blocked"},
    {Case::ready, "ready", "sender.status.ready"},
    {Case::waitingDisplayProfile, "waitingDisplayProfile", "sender.status.waiting_display_profile"},
    {Case::stopped, "stopped", "sender.status.stopped"},
    {Case::receiverClosedDuringCapture, "receiverClosedDuringCapture", "sender.status.receiver_closed_during_capture"},
    {Case::receiverClosedConnection, "receiverClosedConnection", "sender.status.receiver_closed_connection"},
    {Case::receiverTerminatedSession, "receiverTerminatedSession", "sender.status.receiver_terminated_session"},
    {Case::creatingVirtualDisplay, "creatingVirtualDisplay", "sender.status.creating_virtual_display"},
    {Case::virtualDisplayCreationFailed, "virtualDisplayCreationFailed", "sender.status.virtual_display_creation_failed"},
    {Case::captureStartedWaitingFirstFrame, "captureStartedWaitingFirstFrame",
     "sender.status.capture_started_waiting_first_frame"},
    {Case::hevcNoFrames, "hevcNoFrames", "sender.status.hevc_no_frames"},
    {Case::noFirstFrame, "noFirstFrame", "sender.status.no_first_frame"},
    {Case::testingCable, "testingCable", "sender.status.testing_cable"},
    {Case::waitingForKeyring, "waitingForKeyring", "sender.status.waiting_for_keyring"},
}};

// The enum's value is the index, with no bounds check, so rows and enum must be kept in the same
// order and number. A row missing from the table would still compile, leaving an empty name and
// key at the end.
const CaseRow& row(Case kind) { return kRows[static_cast<size_t>(kind)]; }

// True for the cases declared from connecting to vpnBlocked, the ones whose text goes into the
// message. A new case with text belongs before vpnBlocked, or equality would ignore its text.
bool carriesText(Case kind) { return static_cast<int>(kind) <= static_cast<int>(Case::vpnBlocked); }

// Works on its own copy. The unsigned char parameter matters: a UTF-8 byte above 127 could be
// negative as a plain char, which tolower does not accept.
std::string lowerCased(std::string text) {
    // Only ASCII letters change; the labels of the other scripts stay as they are.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

DisplaySenderStatusState DisplaySenderStatusState::startingCapture(std::string resolution, DisplayCaptureSource source) {
    auto s = withText(Case::startingCapture, std::move(resolution));
    s.source = source;
    return s;
}

DisplaySenderStatusState DisplaySenderStatusState::captureActive(std::string resolution, std::string codec,
                                                                 DisplayCaptureSource source) {
    auto s = withText(Case::captureActive, std::move(resolution));
    s.codec = std::move(codec);
    s.source = source;
    return s;
}

// An empty vpn is allowed and selects a different message in localizedText.
DisplaySenderStatusState DisplaySenderStatusState::vpnBlocked(std::string vpn, std::string setting) {
    auto s = withText(Case::vpnBlocked, std::move(vpn));
    s.setting = std::move(setting);
    return s;
}

// Compares just what the case uses: two ready states are equal whatever their text holds, and two
// captureActive states differ when only the codec does.
bool DisplaySenderStatusState::operator==(const DisplaySenderStatusState& other) const {
    if (kind != other.kind) return false;
    if (!carriesText(kind)) return true;
    if (text != other.text) return false;
    switch (kind) {
        case Case::startingCapture: return source == other.source;
        case Case::captureActive: return source == other.source && codec == other.codec;
        case Case::vpnBlocked: return setting == other.setting;
        default: return true;
    }
}

std::string_view toString(DisplaySenderStatusState::Case kind) { return row(kind).name; }

std::string captureSourceTitle(DisplayCaptureSource source, DisplaySenderLanguage language, LocalizationStore& store) {
    return store.text(source == DisplayCaptureSource::extendedDesktop ? "sender.source.extended_desktop"
                                                                      : "sender.source.desktop_mirror",
                      language);
}

StatusTextKey localizedText(DisplaySenderLanguage language, const DisplaySenderStatusState& status,
                            LocalizationStore& store) {
    StatusTextKey out{std::string(row(status.kind).key), {}};
    switch (status.kind) {
        case Case::connecting: out.arguments["ip"] = status.text; break;
        case Case::connectionFailed:
        case Case::connectionClosed:
        case Case::captureError:
        case Case::captureDesktopError: out.arguments["error"] = status.text; break;
        case Case::noShareableDisplay: out.arguments["details"] = status.text; break;
        case Case::startingCapture: {
            std::string label = captureSourceTitle(status.source, language, store);
            out.arguments["resolution"] = status.text;
            // The title is put in lower case for this message, except in German, where nouns keep
            // their capital: an English title Desktop Mirror would become desktop mirror.
            out.arguments["source"] = language == DisplaySenderLanguage::german ? label : lowerCased(label);
            break;
        }
        case Case::captureActive:
            out.arguments["resolution"] = status.text;
            out.arguments["codec"] = status.codec;
            out.arguments["source"] = captureSourceTitle(status.source, language, store);
            break;
        case Case::vpnBlocked:
            // One case serves two messages. With a VPN name, the table's key takes the name and
            // the setting; with an empty one, the key is replaced by the local network message,
            // which names the app instead.
            if (status.text.empty()) {
                out.key = "sender.status.local_network_denied";
                out.arguments["brand"] = store.text("common.app_name", language);
            } else {
                out.arguments["vpn"] = status.text;
                out.arguments["setting"] = status.setting;
            }
            break;
        // The remaining cases pass no arguments, so the table's key alone is enough.
        default: break;
    }
    return out;
}

std::string statusText(DisplaySenderLanguage language, const DisplaySenderStatusState& status, LocalizationStore& store) {
    auto key = localizedText(language, status, store);
    return store.text(key.key, language, key.arguments);
}

}  // namespace tarnwick
