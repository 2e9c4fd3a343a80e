#pragma once
// The status of one sender session, and the localisation key and named
// arguments of the one-line text the person sees for it. Pure apart from the
// lookup in statusText(); safe on any thread.

#include <optional>
#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

struct DisplaySenderStatusState {
    // In declaration order; the first nine carry values.
    enum class Case {
        connecting,
        connectionFailed,
        connectionClosed,
        startingCapture,
        captureActive,
        captureError,
        captureDesktopError,
        noShareableDisplay,
        vpnBlocked,
        ready,
        waitingDisplayProfile,
        stopped,
        receiverClosedDuringCapture,
        receiverClosedConnection,
        receiverTerminatedSession,
        creatingVirtualDisplay,
        virtualDisplayCreationFailed,
        captureStartedWaitingFirstFrame,
        hevcNoFrames,
        noFirstFrame,
        testingCable,
        waitingForKeyring,  // a keychain call waits for the person at the keyring's prompt
    };

    Case kind = Case::ready;
    // connecting: the address; connectionFailed, connectionClosed, captureError,
    // captureDesktopError: the error; noShareableDisplay: the details;
    // startingCapture, captureActive: the resolution; vpnBlocked: the VPN name.
    std::string text;
    std::string codec;    // captureActive
    std::string setting;  // vpnBlocked: the guidance
    DisplayCaptureSource source = DisplayCaptureSource::desktopMirror;  // startingCapture, captureActive

    static DisplaySenderStatusState of(Case kind) { return {kind, {}, {}, {}, DisplayCaptureSource::desktopMirror}; }
    static DisplaySenderStatusState connecting(std::string address) { return withText(Case::connecting, std::move(address)); }
    static DisplaySenderStatusState connectionFailed(std::string error) { return withText(Case::connectionFailed, std::move(error)); }
    static DisplaySenderStatusState connectionClosed(std::string error) { return withText(Case::connectionClosed, std::move(error)); }
    static DisplaySenderStatusState captureError(std::string error) { return withText(Case::captureError, std::move(error)); }
    static DisplaySenderStatusState captureDesktopError(std::string error) { return withText(Case::captureDesktopError, std::move(error)); }
    static DisplaySenderStatusState noShareableDisplay(std::string details) { return withText(Case::noShareableDisplay, std::move(details)); }
    static DisplaySenderStatusState startingCapture(std::string resolution, DisplayCaptureSource source);
    static DisplaySenderStatusState captureActive(std::string resolution, std::string codec, DisplayCaptureSource source);
    static DisplaySenderStatusState vpnBlocked(std::string vpn, std::string setting);
    static DisplaySenderStatusState ready() { return of(Case::ready); }
    static DisplaySenderStatusState waitingDisplayProfile() { return of(Case::waitingDisplayProfile); }
    static DisplaySenderStatusState stopped() { return of(Case::stopped); }
    static DisplaySenderStatusState waitingForKeyring() { return of(Case::waitingForKeyring); }

    // Same case and equal values; fields a case does not carry are not compared.
    bool operator==(const DisplaySenderStatusState& other) const;

private:
    static DisplaySenderStatusState withText(Case kind, std::string text) {
        auto s = of(kind);
        s.text = std::move(text);
        return s;
    }
};

std::string_view toString(DisplaySenderStatusState::Case kind);

// The key and the named arguments of a status's text. Every text payload sits
// verbatim under its placeholder; the source label is looked up in `store`.
struct StatusTextKey {
    std::string key;
    LocalizationArguments arguments;
    bool operator==(const StatusTextKey&) const = default;
};
StatusTextKey localizedText(DisplaySenderLanguage language, const DisplaySenderStatusState& status,
                            LocalizationStore& store);
// The finished text: the key looked up with its arguments.
std::string statusText(DisplaySenderLanguage language, const DisplaySenderStatusState& status, LocalizationStore& store);
// The capture source's title ("sender.source.desktop_mirror" / ".extended_desktop").
std::string captureSourceTitle(DisplayCaptureSource source, DisplaySenderLanguage language, LocalizationStore& store);
// A capture preset's title: keyed titles are looked up, the sized ones are the
// same in every language.
std::string presetTitle(DisplayCapturePreset preset, DisplaySenderLanguage language, LocalizationStore& store);
// A new random UUID text, upper-case and hyphenated.
std::string sessionUUIDText();

}  // namespace tarnwick
