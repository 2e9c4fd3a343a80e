#include "ui/setup/SetupExtras.hpp"

#include <algorithm>

#include "platform/SecretBytes.hpp"

namespace tarnwick {

const char* toString(SetupExtra extra) {
    switch (extra) {
        case SetupExtra::sound: return "sound";
        case SetupExtra::camera: return "camera";
        case SetupExtra::folders: return "folders";
    }
    return "sound";
}

std::optional<SetupExtra> setupExtraNamed(const std::string& name) {
    for (SetupExtra extra : kSetupExtras) {
        if (name == toString(extra)) return extra;
    }
    return std::nullopt;
}

std::optional<CameraExtraState> CameraExtraState::fromActivation(const CameraActivationState& activation) {
    using In = CameraActivationState::Case;
    switch (activation.state) {
        case In::failed: return CameraExtraState{Case::failed, activation.failure, activation.servedBy};
        case In::unavailable: return std::nullopt;
        case In::notInApplications: return CameraExtraState{Case::blocked, {}, {}};
        case In::notInstalled: return CameraExtraState{Case::notInstalled, {}, {}};
        case In::waitingForApproval: return CameraExtraState{Case::waitingForApproval, {}, {}};
        case In::on: return CameraExtraState{Case::on, {}, {}};
    }
    return std::nullopt;
}

namespace SetupExtras {

std::vector<SetupExtra> remainingExtras(const SetupExtrasFacts& facts) {
    std::vector<SetupExtra> extras;
    if (!facts.soundOn) extras.push_back(SetupExtra::sound);
    if (facts.cameraAvailable && !facts.cameraOn) extras.push_back(SetupExtra::camera);
    if (facts.hasIMac && !facts.foldersOn) extras.push_back(SetupExtra::folders);
    return extras;
}

std::vector<SetupDoneRow> doneRowsFromFacts(const SetupExtrasFacts& facts) {
    std::vector<SetupDoneRow> rows{{SetupExtra::sound, facts.soundOn}};
    if (facts.cameraAvailable) rows.push_back({SetupExtra::camera, facts.cameraOn});
    if (facts.hasIMac) rows.push_back({SetupExtra::folders, facts.foldersOn});
    return rows;
}

}  // namespace SetupExtras

namespace {
using Stage = FoldersExtraFlow::Stage;
using SoundState = SoundExtraFlow::State;
}  // namespace

std::shared_ptr<SetupExtrasController> SetupExtrasController::make(SetupExtrasHooks hooks) {
    std::shared_ptr<SetupExtrasController> controller(new SetupExtrasController(std::move(hooks)));
    controller->subscribe();
    return controller;
}

SetupExtrasController::SetupExtrasController(SetupExtrasHooks hooks) : hooks_(std::move(hooks)) {
    foldersAttempt_ = nextId_++;
    if (hooks_.camera) camera.set(CameraExtraState::fromActivation(hooks_.camera->activation.get().state));
    if (hooks_.drive && hooks_.driveKey) {
        drivePhase.set(hooks_.drive->phase(*hooks_.driveKey));
        const auto mounts = hooks_.drive->mounts.get();
        const auto found = mounts.find(*hooks_.driveKey);
        driveMounted.set(found != mounts.end() && !found->second.empty());
    }
}

SetupExtrasController::~SetupExtrasController() {
    subscriptions_.clear();
    // The iMac shows our picture again once the extras are gone.
    if (steppedAside_.value_or(false) && hooks_.stepAsideOnIMac) {
        auto stepAside = hooks_.stepAsideOnIMac;
        if (hooks_.schedule) {
            hooks_.schedule(0, [stepAside] { stepAside(false); });
        } else {
            stepAside(false);
        }
    }
}

void SetupExtrasController::subscribe() {
    std::weak_ptr<SetupExtrasController> weak = weak_from_this();
    if (hooks_.camera) {
        subscriptions_.add(hooks_.camera->activation.subscribe([weak](const CameraActivation& activation) {
            if (auto self = weak.lock()) self->camera.set(CameraExtraState::fromActivation(activation.state));
        }));
    }
    if (hooks_.drive && hooks_.driveKey) {
        const std::string key = *hooks_.driveKey;
        subscriptions_.add(hooks_.drive->phases.subscribe([weak, key](const auto& phases) {
            auto self = weak.lock();
            if (!self) return;
            const auto found = phases.find(key);
            self->drivePhase.set(found == phases.end() ? IMacDrive::Phase::idle : found->second);
            self->followDrive();
        }));
        subscriptions_.add(hooks_.drive->mounts.subscribe([weak, key](const auto& mounts) {
            auto self = weak.lock();
            if (!self) return;
            const auto found = mounts.find(key);
            self->driveMounted.set(found != mounts.end() && !found->second.empty());
            self->followDrive();
        }));
    }
    // Published values tell before they store: read the new values after the store.
    remaining.addDidSet([weak](const auto&) {
        if (auto self = weak.lock()) self->updateStepAside();
    });
    folders.addDidSet([weak](const auto&) {
        if (auto self = weak.lock()) self->updateStepAside();
    });
    updateStepAside();
}

void SetupExtrasController::updateStepAside() {
    const auto list = remaining.get();
    const Stage stage = folders.get().stage;
    const bool aside = !list.empty() && list.front() == SetupExtra::folders &&
                       (stage == Stage::sharing || stage == Stage::checking);
    if (steppedAside_ == aside) return;
    steppedAside_ = aside;
    if (hooks_.stepAsideOnIMac) hooks_.stepAsideOnIMac(aside);
}

void SetupExtrasController::start() {
    if (started.get()) return;
    started.set(true);
    const SetupExtrasFacts facts = hooks_.facts ? hooks_.facts() : SetupExtrasFacts{};
    doneFacts.set(facts);
    remaining.set(SetupExtras::remainingExtras(facts));
}

std::vector<SetupDoneRow> SetupExtrasController::doneRows() const {
    SetupExtrasFacts facts = doneFacts.get();
    facts.soundOn = facts.soundOn || sound.get().state == SoundState::on;
    const auto cameraState = camera.get();
    facts.cameraOn = facts.cameraOn || (cameraState && cameraState->kind == CameraExtraState::Case::on);
    facts.foldersOn = facts.foldersOn || folders.get().stage == Stage::done;
    return SetupExtras::doneRowsFromFacts(facts);
}

void SetupExtrasController::advance() {
    auto list = remaining.get();
    if (list.empty()) return;
    list.erase(list.begin());
    remaining.set(list);
    if (hooks_.facts) doneFacts.set(hooks_.facts());
}

void SetupExtrasController::skipCurrent() {
    auto list = remaining.get();
    if (list.empty()) return;
    const SetupExtra first = list.front();
    if (first == SetupExtra::folders) resetFoldersAttempt();
    auto skippedNow = skipped.get();
    skippedNow.insert(first);
    skipped.set(skippedNow);
    list.erase(list.begin());
    remaining.set(list);
    if (hooks_.facts) doneFacts.set(hooks_.facts());
}

// ---- sound

void SetupExtrasController::setUpSound() {
    sound.set({SoundState::installing, false});
    const uint64_t attempt = soundAttempt_ = nextId_++;
    std::weak_ptr<SetupExtrasController> weak = weak_from_this();
    if (hooks_.schedule) {
        hooks_.schedule(soundTimeoutSeconds, [weak, attempt] {
            if (auto self = weak.lock()) self->soundInstallEnded(attempt, false);
        });
    }
    if (!hooks_.startSoundInstall) {
        soundInstallEnded(attempt, false);
        return;
    }
    hooks_.startSoundInstall([weak, attempt](bool ok) {
        if (auto self = weak.lock()) self->soundInstallEnded(attempt, ok);
    });
}

void SetupExtrasController::soundInstallEnded(uint64_t attempt, bool ok) {
    // A completion or time-out of an earlier attempt, or after the flow ended, changes nothing.
    if (attempt != soundAttempt_ || ok) return;
    if (sound.get().state != SoundState::installing) return;
    soundAttempt_ = nextId_++;
    sound.set({SoundState::failed, sound.get().installerSeen});
}

void SetupExtrasController::pollSound() {
    SoundExtraFlow flow = sound.get();
    if (hooks_.soundInstalled && hooks_.soundInstalled()) {
        if (flow.state != SoundState::on) {
            soundAttempt_ = nextId_++;
            sound.set({SoundState::on, flow.installerSeen});
        }
        return;
    }
    if (flow.state != SoundState::installing) return;
    const bool running = hooks_.installerRunning && hooks_.installerRunning();
    if (running) {
        if (!flow.installerSeen) sound.set({SoundState::installing, true});
    } else if (flow.installerSeen) {
        soundAttempt_ = nextId_++;
        sound.set({SoundState::failed, true});
    }
}

// ---- camera

void SetupExtrasController::setUpCamera() {
    if (hooks_.camera) hooks_.camera->activate();
}

void SetupExtrasController::tryCameraAgain() {
    const auto state = camera.get();
    if (state && state->kind == CameraExtraState::Case::blocked) {
        if (hooks_.moveToApplications) hooks_.moveToApplications();
        return;
    }
    if (hooks_.camera) hooks_.camera->performNextStep();
}

// ---- folders

bool SetupExtrasController::awaitsSharingAutoAdvance() const {
    const auto flow = folders.get();
    return flow.stage == Stage::sharing && flow.autoAdvance;
}

void SetupExtrasController::armFoldersTimeout(double seconds) {
    const uint64_t attempt = foldersAttempt_ = nextId_++;
    if (!hooks_.schedule) return;
    std::weak_ptr<SetupExtrasController> weak = weak_from_this();
    hooks_.schedule(seconds, [weak, attempt] {
        auto self = weak.lock();
        if (!self || attempt != self->foldersAttempt_) return;
        const Stage stage = self->folders.get().stage;
        if (stage != Stage::checking && stage != Stage::mounting) return;
        self->resetFoldersAttempt();
        auto flow = self->folders.get();
        flow.stage = Stage::failed;
        self->folders.set(flow);
    });
}

void SetupExtrasController::fileSharingTurnedOn() {
    if (folders.get().stage != Stage::sharing) return;
    armFoldersTimeout(checkTimeoutSeconds);
    auto flow = folders.get();
    flow.stage = Stage::checking;
    folders.set(flow);
    checkFileSharing(foldersAttempt_, std::nullopt);
}

void SetupExtrasController::checkFileSharing(uint64_t attempt, std::optional<uint64_t> look) {
    const std::string host = hooks_.host.value_or("");
    auto probe = hooks_.drive ? hooks_.drive->services().probe : nullptr;
    if (!probe || host.empty()) {
        if (look) return;
        auto flow = folders.get();
        if (flow.stage == Stage::checking) {
            flow.stage = Stage::sharing;
            flow.foundOff = true;
            folders.set(flow);
        }
        return;
    }
    auto work = [probe, host] { return probe->answers(host); };
    std::weak_ptr<SetupExtrasController> weak = weak_from_this();
    auto answer = [weak, attempt, look](bool answered) {
        if (auto self = weak.lock()) self->fileSharingAnswered(attempt, look, answered);
    };
    if (hooks_.runOffMain) {
        hooks_.runOffMain(std::move(work), std::move(answer));
    } else if (!hooks_.drive->services().inlineWork && hooks_.drive->services().worker) {
        hooks_.drive->services().worker([work, answer] { answer(work()); });
    } else {
        answer(work());
    }
}

void SetupExtrasController::fileSharingAnswered(uint64_t attempt, std::optional<uint64_t> look, bool answered) {
    if (look) {
        if (fileSharingLook_ == look) fileSharingLook_.reset();
        if (attempt != foldersAttempt_ || !answered || !awaitsSharingAutoAdvance()) return;
        auto flow = folders.get();
        flow.stage = Stage::signIn;
        folders.set(flow);
        return;
    }
    if (attempt != foldersAttempt_ || folders.get().stage != Stage::checking) return;
    auto flow = folders.get();
    flow.stage = answered ? Stage::signIn : Stage::sharing;
    flow.foundOff = !answered;
    folders.set(flow);
}

void SetupExtrasController::showSharingOnIMac() {
    if (folders.get().stage != Stage::sharing || !hooks_.showOnIMac) return;
    if (!hooks_.showOnIMac()) return;
    auto flow = folders.get();
    flow.autoAdvance = true;
    folders.set(flow);
}

void SetupExtrasController::probeFileSharing() {
    if (!awaitsSharingAutoAdvance() || fileSharingLook_) return;
    if (!hooks_.drive || hooks_.host.value_or("").empty()) return;
    const uint64_t look = nextId_++;
    fileSharingLook_ = look;
    checkFileSharing(foldersAttempt_, look);
}

void SetupExtrasController::signIn(const std::string& name, const SecretBytes& password) {
    if (folders.get().stage != Stage::signIn) return;
    if (!hooks_.drive || !hooks_.driveKey || !hooks_.host || !hooks_.localAddress || !hooks_.chooseFolders) return;
    armFoldersTimeout(signInTimeoutSeconds);
    auto flow = folders.get();
    flow.stage = Stage::mounting;
    folders.set(flow);
    hooks_.chooseFolders(*hooks_.driveKey, *hooks_.host, *hooks_.localAddress, name, password);
}

void SetupExtrasController::followDrive() {
    auto flow = folders.get();
    if (flow.stage != Stage::mounting) return;
    using Phase = IMacDrive::Phase;
    switch (drivePhase.get()) {
        case Phase::idle:
            if (driveMounted.get()) {
                flow.stage = Stage::done;
            } else {
                flow.stage = Stage::signIn;
                flow.autoAdvance = false;
            }
            break;
        case Phase::connecting:
        case Phase::folderGone: return;
        case Phase::inFinder:
        case Phase::filesOpen: flow.stage = Stage::done; break;
        case Phase::signInRefused:
            flow.stage = Stage::signIn;
            flow.refused = true;
            break;
        case Phase::fileSharingOff:
            flow.stage = Stage::sharing;
            flow.foundOff = true;
            flow.autoAdvance = false;
            break;
        case Phase::notTheCable: flow.stage = Stage::failed; break;
    }
    folders.set(flow);
}

void SetupExtrasController::resetFoldersAttempt() {
    foldersAttempt_ = nextId_++;
    fileSharingLook_.reset();
    if (hooks_.drive && hooks_.driveKey) hooks_.drive->forgetWaitingWork(*hooks_.driveKey);
}

void SetupExtrasController::tryFoldersAgain() {
    resetFoldersAttempt();
    folders.set(FoldersExtraFlow{});
}

// ---- the pages' poll

bool SetupExtrasController::polls(SetupExtra extra) const {
    if (extra == SetupExtra::sound) return sound.get().state == SoundState::installing;
    if (extra == SetupExtra::folders) return awaitsSharingAutoAdvance();
    return false;
}

void SetupExtrasController::poll(SetupExtra extra) {
    if (!polls(extra)) return;
    if (extra == SetupExtra::sound) pollSound();
    if (extra == SetupExtra::folders) probeFileSharing();
}

}  // namespace tarnwick
