#pragma once
// Switches a running session's virtual display between Extend and Mirror in
// one display-configuration transaction, remembers the chosen mode per
// receiver, and puts the primary display back in order when a cable goes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayConfiguration.hpp"
#include "display/DisplaySessionContext.hpp"
#include "platform/Error.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class SenderExtendedDesktop;
class UserDefaults;

struct DisplayModeChange {
    struct Mirror {
        DisplayID id = 0;
        std::optional<DisplayID> master;
        bool operator==(const Mirror&) const = default;
    };
    struct Origin {
        DisplayID id = 0;
        DisplayPoint point;
        bool operator==(const Origin&) const = default;
    };
    std::vector<Mirror> mirrors;
    std::vector<Origin> origins;
    bool operator==(const DisplayModeChange&) const = default;
};

enum class DisplayModeFailureCode { refused, couldNotBegin };

// "the display configuration refused: …" / "the display configuration could not begin".
class DisplayModeFailure : public CodedError<DisplayModeFailureCode> {
public:
    static DisplayModeFailure refused(const std::string& text);
    static DisplayModeFailure couldNotBegin();
    using CodedError::CodedError;
};

// The four recovery operations on a display id.
class DisplayModeRecoveryDisplay {
public:
    virtual ~DisplayModeRecoveryDisplay() = default;
    virtual bool isMirrored(DisplayID display) = 0;
    virtual bool isOnlineButInactive(DisplayID display) = 0;
    virtual void unmirror(DisplayID display) = 0;
    virtual void enable(DisplayID display) = 0;
};

// The recovery display over the desktop's display configuration. Enabling a
// display is the iMac-only display control's, handed in as a closure.
class DisplayModeSystemRecoveryDisplay : public DisplayModeRecoveryDisplay {
public:
    DisplayModeSystemRecoveryDisplay(std::shared_ptr<DisplayConfiguration> displays,
                                     std::function<void(DisplayID, bool)> setDisplayEnabled = {});
    bool isMirrored(DisplayID display) override;
    bool isOnlineButInactive(DisplayID display) override;
    void unmirror(DisplayID display) override;
    void enable(DisplayID display) override;

private:
    std::shared_ptr<DisplayConfiguration> displays_;
    std::function<void(DisplayID, bool)> setDisplayEnabled_;
};

class DisplayModeController {
public:
    enum class Outcome { failed, unchanged, mirrored, extended };
    struct Result {
        Outcome outcome = Outcome::unchanged;
        std::string failure;
        bool operator==(const Result&) const = default;
    };

    // `log` gets the text after "Tarnwick: ".
    DisplayModeController(std::shared_ptr<DisplayConfiguration> display, std::function<void(const std::string&)> log,
                          std::shared_ptr<DisplayModeRecoveryDisplay> recoveryDisplay,
                          std::function<DisplayID()> primaryDisplayID);

    // The app's controller: writes "Tarnwick: <text>" to the app log.
    static std::function<void(const std::string&)> appLog();

    // Throws DisplayModeFailure; a failed transaction is cancelled whole.
    void apply(const DisplayModeChange& change);
    Result mirror(DisplayID display);
    Result extend(DisplayID display, DisplayPoint target, bool beside);
    void restorePrimaryDisplay();

private:
    std::shared_ptr<DisplayConfiguration> display_;
    std::function<void(const std::string&)> log_;
    std::shared_ptr<DisplayModeRecoveryDisplay> recoveryDisplay_;
    std::function<DisplayID()> primaryDisplayID_;
};

// The last capture restart scheduled after a mode change; each new one waits
// for the one before it.
class DisplayModeRepoint : public std::enable_shared_from_this<DisplayModeRepoint> {
public:
    static std::shared_ptr<DisplayModeRepoint> shared();
    void schedule(const DisplaySessionContext& session, const MonitorDisplayProfile& profile);
    bool isRunning() const { return running_; }
    size_t pendingCount() const { return pending_.size(); }

private:
    void runNext();
    bool running_ = false;
    std::vector<std::function<void(std::function<void()>)>> pending_;
};

// Switches the session live; false leaves the change to a reconnect.
bool switchDisplayMode(SenderExtendedDesktop& desktop, DisplayMode mode, DisplayModeController& controller,
                       DisplayModeRepoint& repoint);

class DisplayModeManager {
public:
    static constexpr const char* displayModeKey = "app.tarnwick.preferences.displayMode";
    static constexpr const char* lastDisplayModePrefix = "app.tarnwick.preferences.lastDisplayMode.";

    explicit DisplayModeManager(std::shared_ptr<UserDefaults> defaults);
    DisplayMode launchMode() const { return launchMode_; }
    std::optional<DisplayMode> lastMode(const std::string& receiverKey) const;
    void setLastMode(DisplayMode mode, const std::string& receiverKey);

private:
    std::shared_ptr<UserDefaults> defaults_;
    DisplayMode launchMode_;
};

// The cross-fade of the display-mode views: an opacity transition over 0.18 s
// on the curve (1/3, 0) (2/3, 1), or none when motion is reduced or the window
// is streamed.
struct DisplayModeAnimatedContent {
    struct Animation {
        double durationSeconds = 0.18;
        DisplayPoint control1{1.0 / 3.0, 0};
        DisplayPoint control2{2.0 / 3.0, 1};
        bool operator==(const Animation&) const = default;
    };
    static std::optional<Animation> animation(bool reduceMotion, bool streamedWindow);
    // The incoming content's opacity `elapsed` seconds into the change (1 at once
    // without an animation); the outgoing content's is 1 minus this.
    static double incomingOpacity(double elapsedSeconds, bool reduceMotion, bool streamedWindow);
};

}  // namespace tarnwick
