#pragma once
// The one place that opens the setup walk without the person asking, and the
// way every request to open it passes: at the first-run start, for the setup
// guide, and on the notices' ticks for an iMac newly on the cable or newly
// blocked for pairing. It remembers, for this run only, what it has seen and
// which walks were put away, and asks the resume planner what to do. It
// reaches the app only through its World. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/setup/SetupResume.hpp"

namespace tarnwick {

class UserDefaults;

class SetupWalkEntries {
public:
    static constexpr double migrationWaitSeconds = 8.0;
    static constexpr double finishRetrySeconds = 30.0;

    struct World {
        std::shared_ptr<UserDefaults> defaults;
        std::function<double()> now;
        std::function<std::vector<SetupResume::IMac>()> imacs;
        std::function<SetupResume::Facts(const SetupResume::IMac&)> facts;
        std::function<bool()> liveStream;
        std::function<bool()> walkVisible;
        // Opens the walk (no plan: the whole walk); answers the session's pairing record id.
        std::function<std::optional<std::string>(const std::optional<SetupResume::IMac>&,
                                                 const std::optional<SetupResume::Plan>&)>
            open;
        std::function<void()> bringForward;
    };

    SetupWalkEntries() = default;
    explicit SetupWalkEntries(World world) : world_(std::move(world)) {}

    // Wires the World once; a second call changes nothing.
    void wire(World world);
    bool hasWorld() const { return world_.has_value(); }

    void launchWalk();
    SetupResume::Decision openGuide(const std::optional<std::string>& key);
    // The person asked to pair the iMac `key` again: the walk opens at pairing
    // for it alone, as asked, though another iMac streams (nothing to decide).
    void openAtPairing(const std::string& key);
    std::optional<SetupResume::IMac> unfinishedSetup();
    void tick();

    // The walk was put away unfinished: its iMacs are declined for this run.
    void walkDismissed();
    // The walk finished: the walk's version is stored and no iMac is active.
    void walkFinished();

    const std::set<std::string>& declined() const { return declined_; }
    const std::set<std::string>& activeKeys() const { return activeKeys_; }
    const std::set<std::string>& seenOnCable() const { return seenOnCable_; }

private:
    SetupResume::Decision decideFor(SetupResume::Trigger trigger, const std::optional<SetupResume::IMac>& imac,
                                    const std::vector<OnboardingStep>& steps) const;
    std::vector<OnboardingStep> stepsFor(const std::optional<SetupResume::IMac>& imac) const;
    void storeResumeStep(int step);
    void markActive(const std::optional<std::string>& sessionKey, const std::optional<SetupResume::IMac>& imac);
    void openWithPlan(const std::optional<SetupResume::IMac>& imac, const SetupResume::Plan& plan);
    void finishCheck(const std::vector<SetupResume::IMac>& imacs, double now);
    bool firstRunDone() const;
    int64_t requiredVersion() const;

    std::optional<World> world_;
    std::optional<double> startedAt_;
    std::set<std::string> seenOnCable_, seenBlocked_, declined_, activeKeys_;
    bool finishSettled_ = false;
    double nextFinishCheck_ = 0;
};

}  // namespace tarnwick
