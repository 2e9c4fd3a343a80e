/*
 * Opens the setup walk and remembers which iMacs it was opened for. Launch, guide and tick
 * requests turn an iMac's facts into planned steps, pass them through `decideFor` to the resume
 * planner, then open the walk through the World and record its keys as active. A dismissal moves
 * the active keys into the declined set, which later decisions receive; a finish stores version 1
 * instead. `tick` carries the timed work: migration, arrivals and the late check for unfinished
 * set-ups. The World must be wired first, as the opening requests do nothing without it.
 */
#include "ui/setup/SetupWalkEntries.hpp"

#include <algorithm>

#include "platform/UserDefaults.hpp"
#include "ui/setup/SetupAssistant.hpp"
#include "ui/setup/SetupStepNumbers.hpp"

namespace tarnwick {
namespace {

using SetupResume::IMac;
using SetupResume::Plan;
using SetupResume::Trigger;

// The result points into `imacs`, so that vector must outlive it; the callers here copy the iMac
// before they pass it on.
const IMac* firstWhere(const std::vector<IMac>& imacs, const std::function<bool(const IMac&)>& test) {
    auto it = std::find_if(imacs.begin(), imacs.end(), test);
    return it == imacs.end() ? nullptr : &*it;
}

std::optional<IMac> defaultChoice(const std::vector<IMac>& imacs) {
    // Each test scans the whole list before the next one is tried, so rank beats list order. With
    // A set up and streaming, then B neither set up nor on the cable, the first test finds none
    // and the second picks B. The last test accepts anything, so only an empty list gives no
    // choice.
    for (const auto& test : std::vector<std::function<bool(const IMac&)>>{
             [](const IMac& m) { return m.onCable && !m.setUp; }, [](const IMac& m) { return !m.setUp; },
             [](const IMac& m) { return m.streaming; }, [](const IMac&) { return true; }}) {
        if (const IMac* found = firstWhere(imacs, test)) return *found;
    }
    return std::nullopt;
}

}  // namespace

void SetupWalkEntries::wire(World world) {
    if (!world_) world_ = std::move(world);
}

bool SetupWalkEntries::firstRunDone() const { return world_->defaults->boolForKey(SetupKeys::firstRunDone); }
int64_t SetupWalkEntries::requiredVersion() const {
    return world_->defaults->integerForKey(SetupKeys::setupRequiredVersion);
}

std::vector<OnboardingStep> SetupWalkEntries::stepsFor(const std::optional<IMac>& imac) const {
    // Callers must have tested `world_` already; a missing iMac or `facts` callback simply means
    // no steps.
    if (!imac || !world_->facts) return {};
    return SetupResume::plannedSteps(world_->facts(*imac));
}

SetupResume::Decision SetupWalkEntries::decideFor(Trigger trigger, const std::optional<IMac>& imac,
                                                  const std::vector<OnboardingStep>& steps) const {
    if (!world_) return SetupResume::StayClosed{};
    const bool live = world_->liveStream && world_->liveStream();
    const bool visible = world_->walkVisible && world_->walkVisible();
    const bool declined = imac && declined_.count(imac->key);
    return SetupResume::decide(trigger, steps, live, visible, declined,
                               imac ? std::optional<std::string>(imac->name) : std::nullopt, imac && imac->onCable);
}

void SetupWalkEntries::storeResumeStep(int step) {
    const int64_t stored = world_->defaults->integerForKey(SetupKeys::firstRunStep);
    // The stored value is brought into 0…kReady before the comparison, so an unchanged step is not
    // written again. Storing step 0 over a stored -2 writes nothing, since both count as 0.
    const int64_t current = stored < 1 ? 0 : std::min<int64_t>(stored, kReady);
    const int clamped = std::clamp(step, 0, kReady);
    if (clamped != current) world_->defaults->set(SetupKeys::firstRunStep, clamped);
}

void SetupWalkEntries::markActive(const std::optional<std::string>& sessionKey, const std::optional<IMac>& imac) {
    // Replaces the previous walk's keys. The session's pairing record id may differ from the
    // iMac's key, so both are kept and a later dismissal declines both.
    activeKeys_.clear();
    if (sessionKey) activeKeys_.insert(*sessionKey);
    if (imac) activeKeys_.insert(imac->key);
}

void SetupWalkEntries::openWithPlan(const std::optional<IMac>& imac, const Plan& plan) {
    // The step is stored before `open` is called, so a walk that reads it while opening finds this
    // plan's first step. A plan without steps counts as ready.
    storeResumeStep(plan.steps.empty() ? kReady : static_cast<int>(plan.steps.front()));
    const auto sessionKey = world_->open ? world_->open(imac, plan) : std::nullopt;
    markActive(sessionKey, imac);
}

void SetupWalkEntries::launchWalk() {
    if (!world_) return;
    const auto imacs = world_->imacs ? world_->imacs() : std::vector<IMac>{};
    const std::optional<IMac> imac = imacs.empty() ? std::nullopt : std::optional<IMac>(imacs.front());
    const auto decision = decideFor(Trigger::launch, imac, stepsFor(imac));
    const auto* plan = std::get_if<Plan>(&decision);
    if (!plan) return;
    // Clamped while still 64 bits wide, so a huge stored number cannot wrap in the cast to int.
    const int stored = static_cast<int>(std::clamp<int64_t>(world_->defaults->integerForKey(SetupKeys::firstRunStep), 0, kReady));
    // Launch resumes where the last run stopped: the stored step is fitted to the plan, whereas
    // `openWithPlan` starts at the plan's first step.
    storeResumeStep(SetupResume::snapStep(stored, 0, plan->steps));
    const auto sessionKey = world_->open ? world_->open(imac, *plan) : std::nullopt;
    markActive(sessionKey, imac);
}

SetupResume::Decision SetupWalkEntries::openGuide(const std::optional<std::string>& key) {
    if (!world_) return SetupResume::StayClosed{};
    const auto imacs = world_->imacs ? world_->imacs() : std::vector<IMac>{};
    std::optional<IMac> imac;
    if (key) {
        if (const IMac* found = firstWhere(imacs, [&](const IMac& m) { return m.key == *key; })) imac = *found;
    }
    // A key that matches no iMac is treated like no key at all.
    if (!imac) imac = defaultChoice(imacs);
    const auto decision = decideFor(Trigger::guide, imac, stepsFor(imac));
    if (const auto* plan = std::get_if<Plan>(&decision)) {
        openWithPlan(imac, *plan);
    } else if (std::holds_alternative<SetupResume::OpenWholeWalk>(decision)) {
        const auto sessionKey = world_->open ? world_->open(imac, std::nullopt) : std::nullopt;
        markActive(sessionKey, imac);
    } else if (std::holds_alternative<SetupResume::BringForward>(decision)) {
        if (world_->bringForward) world_->bringForward();
    }
    return decision;
}

void SetupWalkEntries::openAtPairing(const std::string& key) {
    if (!world_) return;
    const auto imacs = world_->imacs ? world_->imacs() : std::vector<IMac>{};
    const IMac* found = firstWhere(imacs, [&](const IMac& m) { return m.key == key; });
    if (!found) return;  // an iMac forgotten meanwhile: no walk for another
    const std::optional<IMac> imac = *found;
    // Goes around `decideFor`, so a live stream, a visible walk or an earlier dismissal does not
    // hold it back.
    openWithPlan(imac, Plan{{OnboardingStep::pairing}, std::nullopt, std::nullopt});
}

std::optional<IMac> SetupWalkEntries::unfinishedSetup() {
    if (!world_ || (world_->walkVisible && world_->walkVisible())) return std::nullopt;
    if (!firstRunDone() || requiredVersion() >= 1) return std::nullopt;
    const auto imacs = world_->imacs ? world_->imacs() : std::vector<IMac>{};
    if (const IMac* found = firstWhere(imacs, [&](const IMac& m) { return m.setUp && !stepsFor(m).empty(); }))
        return *found;
    return std::nullopt;
}

void SetupWalkEntries::tick() {
    if (!world_) return;
    const auto imacs = world_->imacs ? world_->imacs() : std::vector<IMac>{};
    const double now = world_->now ? world_->now() : 0;
    // Both waits count from the first tick, not from construction.
    if (!startedAt_) startedAt_ = now;
    const double elapsed = now - *startedAt_;
    const bool anySetUp = std::any_of(imacs.begin(), imacs.end(), [](const IMac& m) { return m.setUp; });
    // One set-up iMac lets the migration run at once; otherwise it waits 8 seconds and then runs
    // even with no keys.
    if (anySetUp || elapsed >= migrationWaitSeconds) {
        std::vector<std::string> keys;
        for (const auto& m : imacs) {
            if (m.setUp) keys.push_back(m.key);
        }
        SetupResume::migrateDisplayModeChosen(keys, *world_->defaults);
    }
    std::vector<IMac> arrivals;
    std::set<std::string> onCable, blocked;
    for (const auto& m : imacs) {
        const bool cableArrival = m.onCable && !seenOnCable_.count(m.key);
        const bool blockArrival = m.blockedForPairing && !seenBlocked_.count(m.key);
        if (cableArrival || blockArrival) arrivals.push_back(m);
        if (m.onCable) onCable.insert(m.key);
        if (m.blockedForPairing) blocked.insert(m.key);
    }
    // Replaced, not merged: an iMac that leaves the cable and returns is an arrival again. This
    // comes before the first-run test, so iMacs already there when the first run ends do not count
    // as new.
    seenOnCable_ = std::move(onCable);
    seenBlocked_ = std::move(blocked);
    if (!firstRunDone()) return;
    for (const auto& m : arrivals) {
        const auto decision = decideFor(Trigger::arrival, m, stepsFor(m));
        if (const auto* plan = std::get_if<Plan>(&decision)) {
            openWithPlan(m, *plan);
            // At most one walk opens per tick. The other arrivals are already marked as seen, so
            // they come up again only after leaving and returning.
            return;
        }
    }
    if (elapsed >= migrationWaitSeconds) finishCheck(imacs, now);
}

void SetupWalkEntries::finishCheck(const std::vector<IMac>& imacs, double now) {
    if (finishSettled_ || now < nextFinishCheck_) return;
    if (!firstRunDone() || requiredVersion() >= 1) return;
    for (const auto& m : imacs) {
        if (!m.setUp || declined_.count(m.key)) continue;
        const auto steps = stepsFor(m);
        if (steps.empty()) continue;
        const auto decision = decideFor(Trigger::finishCheck, m, steps);
        const auto* plan = std::get_if<Plan>(&decision);
        if (!plan) {
            // The planner said no for now, so the check stays open: refused at second 100, it
            // returns at once until second 130.
            nextFinishCheck_ = now + finishRetrySeconds;
            return;
        }
        finishSettled_ = true;
        openWithPlan(m, *plan);
        return;
    }
    finishSettled_ = true;
    // Declined iMacs were skipped above and may still have steps left, so the version is not
    // stored, though the check is settled for this run.
    if (std::any_of(imacs.begin(), imacs.end(), [&](const IMac& m) { return declined_.count(m.key) > 0; })) return;
    world_->defaults->set(SetupKeys::setupRequiredVersion, 1);
}

void SetupWalkEntries::walkDismissed() {
    // Moving the keys, rather than copying them, means a second dismissal without a new walk
    // declines nothing more.
    declined_.insert(activeKeys_.begin(), activeKeys_.end());
    activeKeys_.clear();
}

void SetupWalkEntries::walkFinished() {
    if (!world_) return;
    // With version 1 stored, `unfinishedSetup` and `finishCheck` return early from then on.
    world_->defaults->set(SetupKeys::setupRequiredVersion, 1);
    activeKeys_.clear();
}

}  // namespace tarnwick
