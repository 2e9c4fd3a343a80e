#pragma once
// The optional extras offered after the setup walk and one at a time from the
// home window: the sound driver, the camera extension and the iMac's shared
// folders. `SetupExtrasController` holds which extras remain, the flow of each
// and the facts taken when the extras started; it reaches the app only
// through `SetupExtrasHooks`. Main queue only; answers that arrive late (a
// finished time-out, a newer attempt) are recognised by attempt ids and
// ignored.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drive/IMacDrive.hpp"
#include "platform/Published.hpp"
#include "relays/CameraExtensionController.hpp"

namespace tarnwick {

class SecretBytes;

enum class SetupExtra { sound = 1, camera = 2, folders = 3 };
const char* toString(SetupExtra extra);
std::optional<SetupExtra> setupExtraNamed(const std::string& name);
inline constexpr SetupExtra kSetupExtras[] = {SetupExtra::sound, SetupExtra::camera, SetupExtra::folders};

struct SetupExtrasFacts {
    bool soundOn = false;
    bool cameraAvailable = false;
    bool cameraOn = false;
    bool hasIMac = false;
    bool foldersOn = false;
    bool operator==(const SetupExtrasFacts&) const = default;
};

struct SetupDoneRow {
    SetupExtra extra = SetupExtra::sound;
    bool on = false;
    bool operator==(const SetupDoneRow&) const = default;
};

struct SoundExtraFlow {
    enum class State { notInstalled = 0, installing = 1, on = 2, failed = 3 };
    State state = State::notInstalled;
    bool installerSeen = false;
    bool operator==(const SoundExtraFlow&) const = default;
};

struct CameraExtraState {
    enum class Case { failed, notInstalled, waitingForApproval, waitingForIMac, on, blocked };
    Case kind = Case::notInstalled;
    CameraInstallFailure failure = CameraInstallFailure::other;  // only with `failed`
    std::string servedBy;  // only with `failed` for another copy: its executable, when known
    bool operator==(const CameraExtraState&) const = default;
    // None for an unavailable extension.
    static std::optional<CameraExtraState> fromActivation(const CameraActivationState& activation);
};

struct FoldersExtraFlow {
    enum class Stage { sharing = 0, checking = 1, signIn = 2, mounting = 3, done = 4, failed = 5 };
    Stage stage = Stage::sharing;
    bool refused = false;
    bool foundOff = false;
    bool autoAdvance = true;
    bool operator==(const FoldersExtraFlow&) const = default;
};

struct SetupExtrasHooks {
    std::function<SetupExtrasFacts()> facts;
    std::function<std::string()> imacName;
    std::function<std::optional<std::string>()> imacOS;
    std::function<bool()> soundInstalled;
    // Starts setting the driver up; the completion runs once on the main queue.
    std::function<void(std::function<void(bool ok)> completion)> startSoundInstall;
    std::function<bool()> installerRunning;
    CameraExtensionController* camera = nullptr;
    // Apps of this desktop can choose the camera (its media server answers);
    // none: they can.
    std::function<bool()> cameraReachesApps;
    IMacDrive* drive = nullptr;
    std::optional<std::string> driveKey;
    std::optional<std::string> host;
    std::optional<std::string> localAddress;
    std::function<void()> moveToApplications;
    std::function<void(bool)> stepAsideOnIMac;
    std::function<bool()> canShowOnIMac;
    std::function<bool()> showOnIMac;
    // Runs the drive's File Sharing probe off the main queue and hands its
    // answer back on the main queue. Without it the probe runs through the
    // drive's worker, else inline.
    std::function<void(std::function<bool()> work, std::function<void(bool)> answer)> runOffMain;
    // Hands the typed sign-in to the drive and mounts the chosen folders.
    std::function<void(const std::string& key, const std::string& host, const std::string& local,
                       const std::string& name, const SecretBytes& password)>
        chooseFolders;
    double pollSeconds = 1.0;
    std::function<void(double seconds, std::function<void()> action)> schedule;
    // Keeps what `camera` and `drive` point at alive as long as the hooks.
    std::shared_ptr<void> owner;
};

namespace SetupExtras {
std::vector<SetupExtra> remainingExtras(const SetupExtrasFacts& facts);
std::vector<SetupDoneRow> doneRowsFromFacts(const SetupExtrasFacts& facts);
}  // namespace SetupExtras

class SetupExtrasController : public std::enable_shared_from_this<SetupExtrasController> {
public:
    static constexpr double soundTimeoutSeconds = 60;
    static constexpr double checkTimeoutSeconds = 20;
    static constexpr double signInTimeoutSeconds = 600;

    static std::shared_ptr<SetupExtrasController> make(SetupExtrasHooks hooks);
    ~SetupExtrasController();

    const SetupExtrasHooks& hooks() const { return hooks_; }
    bool standalone = false;

    Published<bool> started{false};
    Published<std::vector<SetupExtra>> remaining;
    Published<std::set<SetupExtra>> skipped;
    Published<SetupExtrasFacts> doneFacts;
    Published<SoundExtraFlow> sound;
    Published<std::optional<CameraExtraState>> camera;
    Published<FoldersExtraFlow> folders;
    Published<IMacDrive::Phase> drivePhase{IMacDrive::Phase::idle};
    Published<bool> driveMounted{false};

    void start();
    std::vector<SetupDoneRow> doneRows() const;
    void skipCurrent();
    void advance();

    // ---- sound
    // Set up and try again: installing, with a time-out of its own.
    void setUpSound();
    void soundInstallEnded(bool ok) { soundInstallEnded(soundAttempt_, ok); }
    void pollSound();

    // ---- camera
    void setUpCamera();
    void tryCameraAgain();

    // ---- folders
    void fileSharingTurnedOn();
    void showSharingOnIMac();
    void probeFileSharing();
    void signIn(const std::string& name, const SecretBytes& password);
    void resetFoldersAttempt();
    void tryFoldersAgain();
    bool awaitsSharingAutoAdvance() const;

    // Whether a page of `extra` polls now, and one poll step of it.
    bool polls(SetupExtra extra) const;
    void poll(SetupExtra extra);

private:
    explicit SetupExtrasController(SetupExtrasHooks hooks);
    void subscribe();
    void soundInstallEnded(uint64_t attempt, bool ok);
    void armFoldersTimeout(double seconds);
    void checkFileSharing(uint64_t attempt, std::optional<uint64_t> look);
    void fileSharingAnswered(uint64_t attempt, std::optional<uint64_t> look, bool answered);
    void followDrive();
    void updateStepAside();

    SetupExtrasHooks hooks_;
    SubscriptionSet subscriptions_;
    std::optional<uint64_t> fileSharingLook_;
    uint64_t foldersAttempt_ = 0;
    uint64_t soundAttempt_ = 0;
    uint64_t nextId_ = 1;
    std::optional<bool> steppedAside_;
};

}  // namespace tarnwick
