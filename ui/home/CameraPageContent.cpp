/*
 * Works out which situation the camera page is in and turns that situation into finished texts and
 * flags. Control runs in two steps: cameraPageState reduces the activation, the session and the
 * iMac's report to one state, then build maps that state to a content value in one language.
 * Neither step keeps anything between calls, so a page calls them again after a change. A separate
 * feed supplies a fixed state in place of the live one.
 */
#include "ui/home/CameraPageContent.hpp"

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {
namespace {

// build handles otherCopy and notRunning itself before it asks for a key here. The otherCopy text
// also takes a path argument, which a lookup by key alone does not fill in.
const char* failureKey(CameraInstallFailure reason) {
    switch (reason) {
        case CameraInstallFailure::thisCopy: return "sender.camera.failed_this_copy";
        case CameraInstallFailure::blockedBySystem: return "sender.camera.failed_blocked";
        case CameraInstallFailure::stopped: return "sender.camera.failed_stopped";
        case CameraInstallFailure::needsPermission: return "sender.camera.failed_permission";
        case CameraInstallFailure::other: return "sender.camera.failed_other";
        case CameraInstallFailure::otherCopy: return "sender.camera.other_copy_text";
        case CameraInstallFailure::notRunning: return "sender.camera.not_running_text";
    }
    return "sender.camera.failed_other";
}

}  // namespace

std::string otherCopyText(const std::string& servedBy, DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    // Without a known path the other wording is used, so the sentence is not shown with an empty
    // place in it.
    if (servedBy.empty()) return store.text("sender.camera.other_copy_unknown", language);
    return store.text("sender.camera.other_copy_text", language, {{"path", servedBy}});
}

CameraPageState cameraPageState(const CameraActivationState& activation, bool hasSession,
                                const std::optional<IMacCameraState>& iMacCamera) {
    using A = CameraActivationState::Case;
    using P = CameraPageState::Case;
    // The activation is judged first, and each case but "on" settles the page at once. A missing
    // extension approval is therefore shown even when no iMac is connected.
    switch (activation.state) {
        case A::failed: return CameraPageState::failed(activation.failure, activation.servedBy);
        case A::unavailable:
        case A::notInstalled: return CameraPageState::of(P::off);
        case A::notInApplications: return CameraPageState::of(P::notInApplications);
        case A::waitingForApproval: return CameraPageState::of(P::extensionNotAllowed);
        case A::on: break;
    }
    // Tested before the camera report, so a report left over from an ended session cannot make the
    // page read ready.
    if (!hasSession) return CameraPageState::of(P::noIMac);
    if (!iMacCamera) return CameraPageState::of(P::ready);
    switch (*iMacCamera) {
        case IMacCameraState::allowed:
        // A permission not yet asked for is no obstacle here; only a refusal leads to the denied
        // state.
        case IMacCameraState::notAsked: return CameraPageState::of(P::ready);
        case IMacCameraState::refused: return CameraPageState::of(P::iMacDenied);
        case IMacCameraState::noCamera: return CameraPageState::of(P::noIMacCamera);
    }
    return CameraPageState::of(P::ready);
}

CameraPageContent CameraPageContent::build(const CameraPageState& state, DisplaySenderLanguage language,
                                           bool extensionInstalled, bool showOnIMac) {
    using P = CameraPageState::Case;
    auto t = [language](const char* key, const LocalizationArguments& args = {}) {
        return LocalizationStore::shared().text(key, language, args);
    };
    CameraPageContent c;
    c.title = t("sender.camera.title");
    c.detail = t("sender.camera.detail");
    c.showsSwitch = extensionInstalled;
    // An extension that ended leaves the camera on, as the person chose it
    // (it starts again at the next login): the switch still turns it off.
    const bool ended = state.kind == P::extensionFailed && state.reason == CameraInstallFailure::notRunning;
    // The switch stays on in states that still need setup, such as a missing approval, so the
    // person can turn the camera off from there. Failures show it off, except notRunning: a
    // failure with otherCopy gives false, one with notRunning gives true.
    c.switchOn = state.kind != P::off && (state.kind != P::extensionFailed || ended);
    if (state.kind == P::off) {
        c.offNote = t("sender.camera.off_note");
        // Returns before the details are built, so an "off" page has a note but neither status
        // rows nor an error line.
        return c;
    }
    // The dot starts as a ring. The two cases without a usable iMac camera leave it so, while the
    // others set ok or amber.
    Details d;
    d.header = t("sender.camera.header");
    d.statusLabel = t("sender.camera.status");
    d.nameLabel = t("sender.camera.name_in_apps");
    d.nameNote = t("sender.camera.name_in_apps_note");
    d.nameValue = t("sender.camera.name_value");
    d.pictureLabel = t("sender.camera.picture");
    d.pictureValue = t("sender.camera.picture_value");
    d.footer = t("sender.camera.on_footer");
    const std::string needsSetup = t("sender.camera.status_needs_setup");
    switch (state.kind) {
        case P::inUse:
            d.statusText = t("sender.camera.status_in_use", {{"app", state.app}});
            d.dot = Dot::ok;
            break;
        case P::extensionFailed:
            d.dot = Dot::amber;
            // The two special failures come first and leave the switch with their own status and
            // text. Falling through to the general lines below would replace these with the "needs
            // setup" status.
            if (state.reason == CameraInstallFailure::otherCopy) {
                // Served, but by another copy: which one, and that this one cannot turn it off.
                d.statusText = t("sender.camera.status_other_copy");
                c.error = ErrorLine{t("sender.camera.other_copy_lead"), otherCopyText(state.servedBy, language),
                                    t("sender.camera.try_again")};
                break;
            }
            if (ended) {
                d.statusText = t("sender.camera.status_not_running");
                c.error = ErrorLine{t("sender.camera.not_running_lead"), t("sender.camera.not_running_text"),
                                    t("sender.camera.try_again")};
                break;
            }
            d.statusText = needsSetup;
            // A failure that lies with this copy offers a way to get the app, where the other
            // failures here offer another try.
            c.error = ErrorLine{t("sender.camera.failed_lead"), t(failureKey(state.reason)),
                                t(state.reason == CameraInstallFailure::thisCopy ? "sender.camera.get_tarnwick"
                                                                                 : "sender.camera.try_again")};
            break;
        case P::ready:
            d.statusText = t("sender.camera.status_ready");
            d.dot = Dot::ok;
            break;
        case P::noIMac:
            d.statusText = t("sender.camera.status_unavailable");
            d.connectNote = t("sender.camera.connect_imac");
            break;
        case P::noIMacCamera: d.statusText = t("sender.camera.status_unavailable"); break;
        case P::extensionNotAllowed:
            d.statusText = needsSetup;
            d.dot = Dot::amber;
            c.error = ErrorLine{t("sender.camera.extension_lead"), t("sender.camera.extension_text"),
                                t("sender.camera.open_system_settings")};
            break;
        case P::iMacDenied:
            d.statusText = needsSetup;
            d.dot = Dot::amber;
            // The empty button text tells the page to draw the line without a button, as there is
            // nothing to open when the iMac cannot show its settings.
            c.error = ErrorLine{t("sender.camera.imac_denied_lead"), t("sender.camera.imac_denied_text"),
                                showOnIMac ? t("sender.camera.show_on_imac") : std::string()};
            break;
        case P::notInApplications:
            d.statusText = needsSetup;
            d.dot = Dot::amber;
            c.error = ErrorLine{t("sender.camera.applications_lead"), t("sender.camera.applications_text"),
                                t("sender.camera.move_to_applications")};
            break;
        // Already answered by the early return above; listed so that the switch names this state
        // too.
        case P::off: break;
    }
    c.details = std::move(d);
    return c;
}

HomeCameraPageFeed homeCameraPictureFeed(CameraPageState state, std::function<DisplaySenderLanguage()> language) {
    HomeCameraPageFeed feed;
    // The state is captured by value, so the picture stays the same whatever the caller does with
    // its own copy afterwards.
    feed.state = [state] { return state; };
    // The language is asked for on each call, so the texts can follow a change although the state
    // is fixed. An empty function falls back to English instead of throwing when called.
    feed.language = [language] { return language ? language() : DisplaySenderLanguage::english; };
    feed.extensionInstalled = [] { return true; };
    feed.showOnIMac = [] { return true; };
    // switchAction, errorAction, refresh and watch stay empty. Calling an empty std::function
    // throws std::bad_function_call, so code that uses a feed has to test them first.
    return feed;
}

}  // namespace tarnwick
