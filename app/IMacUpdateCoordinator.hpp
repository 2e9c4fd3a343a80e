#pragma once
// Update Now for the iMac app: asks an iMac over its nudge service to update
// its receiver app, keeps auto-connect waiting while it does, watches the
// discovered receivers until that iMac comes back with a new version, and on
// failure shows an alert that offers to try again. Lives on the main queue.
//
// Versions are compared by their labels (the text before "+"): a receiver that
// comes back as "3.0+413" after "3.0+412" still runs the old app.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/AppAlert.hpp"
#include "app/VersionMismatch.hpp"
#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/NudgeDatagram.hpp"
#include "platform/Clock.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

enum class IMacUpdateOutcome { nothing, released, back, failed };

namespace IMacUpdateNow {

inline constexpr double kTickSeconds = 5;
inline constexpr double kReleaseAfterSeconds = 90;
inline constexpr double kFailAfterSeconds = 180;

struct Flow {
    struct Asking {
        std::string identity;
        std::string from;
        bool operator==(const Asking&) const = default;
    };
    struct Updating {
        std::string identity;
        std::string from;
        double since = 0;
        bool holding = true;
        bool operator==(const Updating&) const = default;
    };
    struct Failed {
        std::string identity;
        std::string from;
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using State = std::variant<Asking, Updating, Failed, Idle>;

    State state = Idle{};

    // The tick's arrival check: `back` when, while updating for `identity`,
    // the advertised version's label is non-empty and differs from `from`.
    IMacUpdateOutcome arrived(const std::string& identity, const std::optional<std::string>& version);
    // The tick's time check.
    IMacUpdateOutcome expire(double now);
    bool operator==(const Flow&) const = default;
};

// A repeating timer on a clock (the main queue's in the app): runs `body`
// every `seconds` until the returned closure is called.
std::function<std::function<void()>(double seconds, std::function<void()> body)> repeatingTimer(Clock clock);

// true for the verdicts that mean the iMac updates (updateStarted, updateWaits).
bool isSuccessVerdict(const std::optional<NudgeAnswer::Verdict>& verdict);

}  // namespace IMacUpdateNow

class IMacUpdateCoordinator : public std::enable_shared_from_this<IMacUpdateCoordinator> {
public:
    struct Environment {
        // Sends the update request; the completion hears the verdict once, or
        // nothing. false when no request went out.
        std::function<bool(const std::string& identity,
                           std::function<void(std::optional<NudgeAnswer::Verdict>)> completion)>
            ask;
        std::function<void(bool)> hold;
        std::function<std::optional<std::string>(const std::string& identity)> version;
        // Runs the failure alert; true for Try Again.
        std::function<bool(DisplaySenderLanguage)> showFailure;
        std::function<double()> now;
        // Runs `body` every `seconds`; returns the closure that stops it.
        std::function<std::function<void()>(double seconds, std::function<void()> body)> every;
    };

    // Without an environment (as under a test host) it does nothing.
    static std::shared_ptr<IMacUpdateCoordinator> make(std::optional<Environment> environment);

    bool start(const std::string& identity, const std::string& from, DisplaySenderLanguage language);
    void receiverIsNewEnough(const std::optional<std::string>& identity);

    const IMacUpdateNow::Flow& flow() const { return flow_; }
    Published<std::optional<std::string>> updatingIdentity{std::nullopt};

private:
    explicit IMacUpdateCoordinator(std::optional<Environment> environment) : environment_(std::move(environment)) {}
    void answer(std::optional<NudgeAnswer::Verdict> verdict);
    void tick();
    void finish(IMacUpdateOutcome outcome);
    void stopWatching();

    IMacUpdateNow::Flow flow_;
    std::optional<Environment> environment_;
    std::function<void()> stopTicking_;
    DisplaySenderLanguage language_ = DisplaySenderLanguage::english;
};

// The failure alert: "sender.alert.update_failed_*", Try Again then Not Now.
AppAlert makeUpdateFailedAlert(DisplaySenderLanguage language);

// The version gate's Update Now carried by `coordinator`: `canAsk` says
// whether the iMac with a key can be asked to update, `choose` runs the alert
// (true for Update Now); choosing it starts the coordinator, and a receiver
// that passes the gate is reported to it.
VersionMismatchUpdateNow updateNowThrough(std::shared_ptr<IMacUpdateCoordinator> coordinator,
                                          std::function<bool(const std::string& key)> canAsk,
                                          std::function<bool(const AppAlert& alert)> choose);

// The advertised version of the first receiver whose key ("service:" + the
// short form of its service name) is `identity`; none when there is none.
std::optional<std::string> advertisedVersion(const std::vector<DiscoveredReceiver>& receivers,
                                             const std::string& identity);

}  // namespace tarnwick
