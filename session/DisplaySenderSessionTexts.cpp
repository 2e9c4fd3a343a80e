// The session's texts for the views: its status, the stream summary, the
// receiver panel and virtual display lines, and the captured-display texts,
// rebuilt when the language changes without losing texts that name real
// displays. The panel's retry counter follows the status and the first
// picture; the stream snapshot timer follows verbose display logging.

#include "DisplayShared/LocalizationStore.hpp"
#include "links/ConnectionPaths.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionTexts.hpp"
#include "session/StreamSnapshot.hpp"

namespace tarnwick {

namespace {

constexpr double kSnapshotPeriod = 60.0;
// relocalisedPlaceholder compares a text with its placeholder in each language here; a language
// left out would have its placeholder taken for a real display's text and kept after a switch.
constexpr DisplaySenderLanguage kLanguages[] = {DisplaySenderLanguage::italian, DisplaySenderLanguage::english,
                                                DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                                                DisplaySenderLanguage::chinese};

}  // namespace

std::string presetDescription(DisplayCapturePreset preset) {
    const auto p = parameters(preset);
    return std::to_string(p.width) + " \u00D7 " + std::to_string(p.height);
}

// The codec is the running route's label when there is one. Without it the preset decides by its
// place in the enum, so the order of DisplayCapturePreset matters: everything up to smooth1800p60
// reads H.264, everything after it HEVC.
std::string streamSummaryText(LocalizationStore& store, DisplaySenderLanguage language, DisplayCaptureSource source,
                              DisplayCapturePreset preset, const std::optional<std::string>& routeLabel) {
    const std::string codec = routeLabel                                        ? *routeLabel
                              : preset <= DisplayCapturePreset::smooth1800p60 ? "H.264"
                                                                              : "HEVC";
    return store.text("sender.stream_summary", language,
                      {{"source", captureSourceTitle(source, language, store)},
                       {"description", presetDescription(preset)},
                       {"preset", presetTitle(preset, language, store)},
                       {"codec", codec}});
}

// The statuses that count as a failed panel retry. Others, such as stopped, vpnBlocked or
// receiverClosedConnection, fall to the default and leave a pending retry pending, as would a case
// added to the enum later.
bool isVirtualDisplayFailure(const DisplaySenderStatusState& status) {
    using Case = DisplaySenderStatusState::Case;
    switch (status.kind) {
        case Case::connectionFailed:
        case Case::connectionClosed:
        case Case::receiverClosedDuringCapture:
        case Case::virtualDisplayCreationFailed:
        case Case::captureError:
        case Case::captureDesktopError:
        case Case::hevcNoFrames:
        case Case::noFirstFrame: return true;
        default: return false;
    }
}

// Tells a placeholder from a real text by comparing it with the key's text in every listed
// language. An Italian placeholder with German asked for comes back in German, an empty text
// becomes the placeholder, and a text naming display 5 matches none and comes back unchanged, in
// its old language.
std::string relocalisedPlaceholder(const std::string& current, const char* key, DisplaySenderLanguage language,
                                   LocalizationStore& store) {
    if (current.empty()) return store.text(key, language);
    for (DisplaySenderLanguage each : kLanguages)
        if (current == store.text(key, each)) return store.text(key, language);
    return current;
}

void DisplaySenderSession::updateStatusText(DisplaySenderLanguage language) {
    auto& store = *host_.localization;
    // Setting this text runs statusTextDidChange, which reads link.statusState, so the new state
    // must be stored before this method is called.
    link.statusText.set(statusText(language, link.statusState, store));
    std::optional<std::string> route;
    if (capture.activeRoute) route = capture.activeRoute->second;
    link.streamResolutionText.set(
        tarnwick::streamSummaryText(store, language, capture.captureSource.get(), capture.capturePreset.get(), route));
    const auto& profile = receiver.activeProfile;
    link.receiverPanelText.set(
        profile ? store.text("sender.receiver_summary", language,
                             {{"name", profile->receiverName},
                              {"panelWidth", std::to_string(profile->panelWidth)},
                              {"panelHeight", std::to_string(profile->panelHeight)},
                              {"modeWidth", std::to_string(profile->modeWidth)},
                              {"modeHeight", std::to_string(profile->modeHeight)}})
                : store.text("sender.waiting_receiver_profile", language));
    // An ID of zero means no virtual display. The summary also needs a name, so a display whose
    // receiver has no name reads as not created.
    const uint32_t displayID = host_.neighbours.streaming.virtualDisplayID();
    const std::string name = receiverDisplayName();
    link.virtualDisplayText.set(displayID != 0 && !name.empty()
                                    ? store.text("sender.virtual_display_summary", language,
                                                 {{"name", name}, {"id", std::to_string(displayID)}})
                                    : store.text("sender.virtual_display_not_created", language));
    link.captureDisplayText.set(
        relocalisedPlaceholder(link.captureDisplayText.get(), "sender.capture_display.na", language, store));
    link.displayStateText.set(
        relocalisedPlaceholder(link.displayStateText.get(), "sender.display_state.na", language, store));
}

// Records the ID and writes a text naming it in the current language; a later language change
// leaves that text alone, because it is no placeholder.
void DisplaySenderSession::setCaptureDisplay(uint32_t displayID, bool viaDisplayStream) {
    capture.capturedDisplayID = displayID;
    const char* key = viaDisplayStream ? "sender.capture_display.cgdisplaystream" : "sender.capture_display.scdisplay";
    link.captureDisplayText.set(
        host_.localization->text(key, capture.language.get(), {{"id", std::to_string(displayID)}}));
    ConnectionDiagnostics::connectionLog().info("capture: {}", link.captureDisplayText.get());
}

// No route is passed before a capture runs, so the codec shown is the one the preset implies.
void DisplaySenderSession::refreshStreamSummary(DisplayCaptureSource source, DisplayCapturePreset preset) {
    if (link.isStreaming.get()) return;  // the capture start shows the running route
    link.streamResolutionText.set(
        tarnwick::streamSummaryText(*host_.localization, capture.language.get(), source, preset, std::nullopt));
}

// Counts a pending retry as failed once. With one failure counted and a retry pending, a
// captureError status makes it two and clears isPending, so a following connectionClosed for the
// same attempt adds nothing.
void DisplaySenderSession::statusTextDidChange() {
    PanelRetryState retry = link.panelRetryState.get();
    if (!retry.isPending || !isVirtualDisplayFailure(link.statusState)) return;
    retry.failedRetries += 1;
    retry.isPending = false;
    link.panelRetryState.set(retry);
}

// Clears the pending retry without touching failedRetries. An empty time means no picture and
// leaves the retry pending.
void DisplaySenderSession::firstPictureDidChange(const std::optional<double>& at) {
    PanelRetryState retry = link.panelRetryState.get();
    if (!retry.isPending || !at) return;
    retry.isPending = false;  // the retry worked
    link.panelRetryState.set(retry);
}

// Stops the old timer before anything else, so turning logging on twice leaves one timer and
// turning it off leaves none.
void DisplaySenderSession::startStreamSnapshotTimer(bool verbose) {
    if (link.timers.streamSnapshots) link.timers.streamSnapshots->cancel();
    link.timers.streamSnapshots.reset();
    if (!verbose) return;
    link.timers.streamSnapshots = std::make_shared<DispatchTimer>(host_.mainQueue);
    // The session holds the timer and the timer its handler, so a strong pointer here would keep
    // the session alive through its own timer.
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    link.timers.streamSnapshots->scheduleRepeating(kSnapshotPeriod, kSnapshotPeriod, [weak] {
        auto self = weak.lock();
        // Reads the setting again, so a tick already queued when logging is turned off writes
        // nothing.
        if (self && self->capture.verboseDisplayLogging.get()) self->logStreamSnapshot();
    });
    logStreamSnapshot();
}

// Subscribers hear a change before the value holds it: each handler works
// from the value it is given.
// Did-sets: each runs once its property holds the new value, so observers of
// the texts it refreshes read the new value back.
void DisplaySenderSession::observeTextChanges() {
    // A language change rebuilds every text updateStatusText covers, while source and preset
    // changes touch only the summary. Install these once: a second call would add each handler
    // again.
    capture.language.addDidSet([this](const DisplaySenderLanguage&) { updateStatusText(capture.language.get()); });
    capture.captureSource.addDidSet([this](const DisplayCaptureSource&) {
        refreshStreamSummary(capture.captureSource.get(), capture.capturePreset.get());
    });
    capture.capturePreset.addDidSet([this](const DisplayCapturePreset&) {
        refreshStreamSummary(capture.captureSource.get(), capture.capturePreset.get());
    });
    link.statusText.addDidSet([this](const std::string&) { statusTextDidChange(); });
    capture.firstPictureAt.addDidSet([this](const std::optional<double>&) {
        firstPictureDidChange(capture.firstPictureAt.get());
    });
    capture.verboseDisplayLogging.addDidSet([this](const bool&) {
        startStreamSnapshotTimer(capture.verboseDisplayLogging.get());
    });
}

}  // namespace tarnwick
