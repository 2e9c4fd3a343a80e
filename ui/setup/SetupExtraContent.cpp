#include "ui/setup/SetupExtraContent.hpp"

#include <cctype>

namespace tarnwick {
namespace {

using C = SetupExtraContent;
using P = SetupExtraContent::Primary;
using SK = SetupExtraContent::Status::Kind;

// The page's shared texts, and the lookups of one extra's own keys.
struct Say {
    const C::Text& text;
    std::string operator()(const std::string& key, const LocalizationArguments& args = {}) const {
        return text ? text(key, args) : key;
    }
    std::string extra(const std::string& rest, const LocalizationArguments& args = {}) const {
        return (*this)("sender.setup.extra." + rest, args);
    }
};

struct Row {
    std::string title;
    std::optional<std::string> line;
    std::optional<C::Status> status;
    std::optional<std::string> primary;
    std::optional<P> action;
    bool ghost = true;
};

C::Status status(SK kind, std::string text) { return {kind, std::move(text)}; }

Row soundRow(SoundExtraFlow::State state, const Say& say, const std::string& done) {
    using S = SoundExtraFlow::State;
    switch (state) {
    // Shown while no sound server answers: there is nothing to install, the
    // set-up asks the sound server again.
    case S::notInstalled:
        return {say.extra("sound_title"), say.extra("sound_line"), {}, say("sender.setup.action.retry"), P::setUp, true};
    case S::installing:
        return {say.extra("sound_installing_title"), say.extra("sound_installing_line"),
                status(SK::waiting, say.extra("sound_installing_status")), {}, {}, false};
    case S::on: return {say.extra("sound_on_title"), {}, status(SK::ok, say.extra("status_on")), done, P::next, false};
    case S::failed:
        return {say.extra("sound_failed_title"), say.extra("sound_failed_line"), status(SK::bad, say.extra("sound_failed_status")),
                say("sender.setup.action.retry"), P::tryAgain, true};
    }
    return {};
}

std::string cameraFailureLine(CameraInstallFailure failure, const std::string& servedBy, const Say& say) {
    switch (failure) {
    case CameraInstallFailure::otherCopy:
        return say("sender.camera.other_copy_lead") + " " +
               (servedBy.empty() ? say("sender.camera.other_copy_unknown")
                                 : say("sender.camera.other_copy_text", {{"path", servedBy}}));
    case CameraInstallFailure::notRunning:
        return say("sender.camera.not_running_lead") + " " + say("sender.camera.not_running_text");
    case CameraInstallFailure::thisCopy: return say("sender.camera.failed_this_copy");
    case CameraInstallFailure::blockedBySystem: return say("sender.camera.failed_blocked");
    case CameraInstallFailure::stopped: return say("sender.camera.failed_stopped");
    case CameraInstallFailure::needsPermission: return say("sender.camera.failed_permission");
    case CameraInstallFailure::other: break;
    }
    return say.extra("camera_failed_line");
}

Row cameraRow(const CameraExtraState& state, const Say& say, const std::string& done, int macOSMajor, bool reachesApps) {
    using K = CameraExtraState::Case;
    // Without the desktop's media server the camera is served to no app yet.
    const char* ending = reachesApps ? "" : "_no_pipewire";
    switch (state.kind) {
    case K::notInstalled:
        return {say.extra("camera_title"), say.extra(std::string("camera_line") + ending), {}, say.extra("set_up"), P::setUp, true};
    case K::waitingForApproval:
        return {say.extra("camera_approval_title"),
                say.extra(macOSMajor >= 15 ? "camera_approval_line" : "camera_approval_line_sonoma"),
                status(SK::waiting, say.extra("camera_approval_status")), say("sender.setup.action.settings"),
                P::openSettings, true};
    case K::waitingForIMac:
        return {say.extra("camera_imac_title"), say.extra("camera_imac_line"),
                status(SK::waiting, say.extra("camera_imac_status")), {}, {}, true};
    case K::on:
        return {say.extra("camera_on_title"), say.extra(std::string("camera_on_line") + ending), status(SK::ok, say.extra("status_on")), done,
                P::next, false};
    case K::blocked:
        return {say.extra("camera_blocked_title"), say.extra("camera_blocked_line"),
                status(SK::bad, say.extra("camera_blocked_status")), say("sender.alert.move_confirm"), P::moveToApplications,
                true};
    case K::failed:
        return {say.extra("camera_failed_title"), cameraFailureLine(state.failure, state.servedBy, say),
                status(SK::bad, say.extra("camera_failed_status")),
                state.failure == CameraInstallFailure::thisCopy ? say("sender.camera.get_tarnwick")
                                                                : say("sender.setup.action.retry"),
                P::tryAgain, true};
    }
    return {};
}

Row foldersRow(const SetupFoldersShown& shown, const Say& say, const std::string& done, const C::Inputs& in) {
    using K = SetupFoldersShown::Case;
    const LocalizationArguments name{{"name", in.imacName}};
    switch (shown.kind) {
    case K::sharing: return {say.extra("folders_title"), say.extra("folders_line"), {}, say.extra("turned_on"), P::turnedItOn, true};
    case K::sharingOff: {
        const auto major = setupIMacMajorVersion(in.imacOS);
        const bool settings = major && *major > 12;
        return {say("sender.setup.error.file_sharing_off_title", name),
                say(std::string("sender.setup.error.file_sharing_off_") + (settings ? "line_settings" : "line")),
                status(SK::bad, say("sender.setup.error.file_sharing_off_status")),
                in.canShowOnIMac ? say("sender.drive.show_on_imac") : say("sender.setup.action.retry"),
                in.canShowOnIMac ? P::showOnIMac : P::turnedItOn, true};
    }
    case K::connecting:
        return {say.extra("folders_connecting_title", name), {}, status(SK::waiting, say.extra("folders_connecting_status")),
                {}, {}, true};
    case K::on:
        return {say.extra("folders_on_title", name), say.extra("folders_on_line"), status(SK::ok, say.extra("status_on")),
                done, P::next, false};
    case K::failed:
        return {say.extra("folders_failed_title"), say.extra("folders_failed_line"),
                status(SK::bad, say.extra("folders_failed_status")), say("sender.setup.action.retry"), P::tryAgain, true};
    case K::signIn:
        return {say.extra("folders_sign_in_title", name),
                shown.refused ? std::nullopt : std::optional<std::string>(say.extra("folders_sign_in_line")), {},
                say.extra("sign_in"), P::signIn, true};
    }
    return {};
}

}  // namespace

SetupExtra setupExtraOf(const SetupExtraShown& shown) {
    if (std::holds_alternative<SoundExtraFlow::State>(shown)) return SetupExtra::sound;
    if (std::holds_alternative<CameraExtraState>(shown)) return SetupExtra::camera;
    return SetupExtra::folders;
}

SetupExtraShown setupExtraShown(const SetupExtrasController& controller, SetupExtra extra) {
    switch (extra) {
    case SetupExtra::sound: return controller.sound.get().state;
    case SetupExtra::camera: return controller.camera.get().value_or(CameraExtraState{});
    case SetupExtra::folders: break;
    }
    using S = FoldersExtraFlow::Stage;
    using K = SetupFoldersShown::Case;
    const auto flow = controller.folders.get();
    switch (flow.stage) {
    case S::sharing: return SetupFoldersShown{flow.foundOff ? K::sharingOff : K::sharing, false};
    case S::signIn: return SetupFoldersShown{K::signIn, flow.refused};
    case S::checking:
    case S::mounting: return SetupFoldersShown{K::connecting, false};
    case S::done: return SetupFoldersShown{K::on, false};
    case S::failed: return SetupFoldersShown{K::failed, false};
    }
    return SetupFoldersShown{};
}

std::optional<int> setupIMacMajorVersion(const std::optional<std::string>& version) {
    if (!version) return std::nullopt;
    const std::string first = version->substr(0, version->find('.'));
    if (first.empty() || first.size() > 6) return std::nullopt;
    for (char c : first) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::stoi(first);
}

SetupExtraContent SetupExtraContent::make(const SetupExtraShown& shown, const Inputs& in, const Text& text) {
    const Say say{text};
    const SetupExtra extra = setupExtraOf(shown);
    const std::string done = say(in.standalone ? "sender.onboarding.done" : "sender.onboarding.continue");
    Row row;
    if (const auto* sound = std::get_if<SoundExtraFlow::State>(&shown)) row = soundRow(*sound, say, done);
    else if (const auto* camera = std::get_if<CameraExtraState>(&shown)) row = cameraRow(*camera, say, done, in.macOSMajor, in.cameraReachesApps);
    else row = foldersRow(std::get<SetupFoldersShown>(shown), say, done, in);

    SetupExtraContent c;
    c.footer = say.extra("footer", {{"n", std::to_string(static_cast<int>(extra))}, {"total", "3"}});
    c.standalone = in.standalone;
    c.title = row.title;
    c.line = row.line;
    c.status = row.status;
    if (row.ghost) c.ghost = say.extra(in.standalone ? "cancel" : "not_now");
    c.primaryTitle = row.primary;
    c.primaryAction = row.action;
    if (const auto* folders = std::get_if<SetupFoldersShown>(&shown)) {
        if (folders->kind == SetupFoldersShown::Case::sharing) {
            c.tall = true;
            c.steps = {{1, say.extra("folders_step1"), true}, {2, say.extra("folders_step2"), false}};
        } else if (folders->kind == SetupFoldersShown::Case::signIn) {
            c.tall = true;
            c.fields = Fields{say.extra("name"), say.extra("password"), in.account,
                              folders->refused ? std::optional<std::string>(say.extra("folders_refused")) : std::nullopt};
            if (!folders->refused) c.fine = say.extra("folders_sign_in_fine");
        }
    }
    return c;
}

}  // namespace tarnwick
