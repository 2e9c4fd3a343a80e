// A session's watch relay over a stand-in tap: the lease it takes and gives
// back, the spare tap reused, and the releases of what the receiver holds.
#include <gtest/gtest.h>

#include "input/watch/WatchSessionController.hpp"
#include "tests/input/watch/StandInWatchTap.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;

namespace {

using StandInTap = tarnwick::testing::StandInWatchTap;

// A focus watch the test moves by hand; it says when it is dropped.
struct StandInFocus final : ActiveWindowWatch {
    // The flag belongs to the caller and is written again in the destructor, so it has to outlive
    // the watch.
    explicit StandInFocus(bool* alive) : alive_(alive) { *alive_ = true; }
    ~StandInFocus() override { *alive_ = false; }
    bool* alive_;
};

// Holds one controller and writes down what it asks of its hooks, so a test reads the outcome from
// these fields. The switches enabled and tapStarts are read when a hook runs, not when the
// controller is made, so a test may set them at any time before start().
struct Relay {
    // Empty until the watchFocus hook has run; calling it before a successful start would throw
    // std::bad_function_call.
    std::function<void()> focusMoved;
    bool focusWatched = false;
    bool enabled = true;
    bool tapStarts = true;
    int tapsMade = 0;
    std::shared_ptr<StandInTap> lastTap;
    // One entry for each applyLease call, in order; a nullopt entry is a lease withdrawn.
    std::vector<std::optional<WatchRelayLease>> leases;
    std::vector<std::pair<std::set<uint16_t>, std::set<uint32_t>>> releases;
    std::vector<MonitorInputEvent> sent;
    // Declared last on purpose: hooks() captures this and the fields above must exist first.
    // Members are destroyed in reverse order, so the controller's reference goes while
    // focusWatched can still be written by the watch's destructor. The captured this also means a
    // Relay must not be copied or moved.
    std::shared_ptr<WatchSessionController> controller = WatchSessionController::make(77, hooks());

    WatchSessionController::Hooks hooks() {
        WatchSessionController::Hooks h;
        h.makeTap = [this](std::shared_ptr<WatchInputPolicy>) {
            ++tapsMade;
            lastTap = std::make_shared<StandInTap>();
            // Copied once for each tap, so changing tapStarts later affects only taps made after
            // that.
            lastTap->startWorks = tapStarts;
            return lastTap;
        };
        h.applyLease = [this](const std::optional<WatchRelayLease>& lease) { leases.push_back(lease); };
        h.sendRelease = [this](const auto& keys, const auto& buttons) { releases.emplace_back(keys, buttons); };
        h.sendInputEvent = [this](const MonitorInputEvent& e) { sent.push_back(e); };
        // The counter lives inside the lambda and is raised before it is returned: the first token
        // is 501, the next 502.
        h.nextToken = [n = uint64_t{500}]() mutable { return ++n; };
        h.featureEnabled = [this] { return enabled; };
        h.watchFocus = [this](std::function<void()> changed) -> std::unique_ptr<ActiveWindowWatch> {
            focusMoved = std::move(changed);
            return std::make_unique<StandInFocus>(&focusWatched);
        };
        return h;
    }
};

}  // namespace

TEST(WatchSessionController, LeasesCountUpAndTheStoppedTapIsReused) {
    Relay r;
    ASSERT_TRUE(r.controller->start());
    ASSERT_TRUE(r.controller->start());  // already running: nothing changes
    ASSERT_EQ(r.leases.size(), 1u);
    // 77 is the number given to make(), 1 the first generation and 501 the first token from the
    // hook.
    EXPECT_EQ(*r.leases[0], (WatchRelayLease{77, 1, 501, true}));
    r.controller->stopRelay();
    EXPECT_EQ(r.leases.back(), std::nullopt);
    EXPECT_EQ(r.lastTap->stops, 1);
    ASSERT_TRUE(r.controller->start());
    EXPECT_EQ(r.leases.back()->generation, 2u);
    EXPECT_EQ(r.tapsMade, 1);
    // Three start() calls but two starts of the one tap: the call made while running never reached
    // it.
    EXPECT_EQ(r.lastTap->starts, 2);
}

TEST(WatchSessionController, StopReleasesWhatTheReceiverHoldsInOneGo) {
    Relay r;
    r.controller->stopRelay();  // idle: nothing at all
    EXPECT_TRUE(r.releases.empty());
    EXPECT_TRUE(r.leases.empty());
    ASSERT_TRUE(r.controller->start());
    const auto& policy = r.controller->policy();
    {
        // The guard ends with this block, so stopRelay() below is not called with the policy's
        // lock held by this thread.
        std::lock_guard state(policy->lock());
        policy->forwardedModifiers_ = {55, 56};
        policy->forwardedButtons_ = {0};
    }
    r.controller->stopRelay();
    // Keys and buttons travel in a single call; two separate releases would make this 2.
    ASSERT_EQ(r.releases.size(), 1u);
    EXPECT_EQ(r.releases[0].first, (std::set<uint16_t>{55, 56}));
    EXPECT_EQ(r.releases[0].second, std::set<uint32_t>{0});
    EXPECT_TRUE(policy->forwardedModifiers_.empty());
    EXPECT_TRUE(policy->forwardedButtons_.empty());
}

// Each way the relay ends says in the log which it was.
TEST(WatchSessionController, HooksOfTheTapAndPolicyEndTheRelay) {
    const std::pair<const char*, const char*> cases[] = {
        {"tap lost", "[watch] the relay lost its tap: the relay stops"},
        {"permission lost", "[watch] the relay lost hold of the keyboard: the relay stops"},
        {"return chord", "[watch] the return shortcut: the relay stops"},
    };
    for (const auto& [what, line] : cases) {
        // Made before the relay, so it is listening when start() runs, and made anew for each
        // case, so the count below covers one ending only.
        tarnwick::testing::LogRecorder logs("watch");
        Relay r;
        ASSERT_TRUE(r.controller->start()) << what;
        const std::string hook = what;
        // The hook is called directly and the checks follow without waiting, so the lease must be
        // withdrawn before the hook returns.
        if (hook == "tap lost") r.lastTap->onTapLost();
        if (hook == "permission lost") r.lastTap->onPermissionLost();
        if (hook == "return chord") r.controller->policy()->onReturnRequested();
        EXPECT_EQ(r.leases.back(), std::nullopt) << what;
        EXPECT_FALSE(r.controller->currentLease()) << what;
        // All three lines end in these words, so a count of one also shows that no second reason
        // was logged for the same ending.
        EXPECT_EQ(logs.count("the relay stops"), 1u) << what;
        EXPECT_TRUE(logs.contains(line)) << what;
    }
}

TEST(WatchSessionController, RefusesWithoutTheSwitchOrATap) {
    Relay off;
    off.enabled = false;
    EXPECT_FALSE(off.controller->start());
    EXPECT_TRUE(off.leases.empty());
    Relay failing;
    failing.tapStarts = false;
    EXPECT_FALSE(failing.controller->start());
    ASSERT_EQ(failing.leases.size(), 2u);  // taken, then withdrawn at once
    EXPECT_EQ(failing.leases.back(), std::nullopt);
    // The failed tap is not kept as the spare: the next start makes another.
    failing.tapStarts = true;
    EXPECT_TRUE(failing.controller->start());
    EXPECT_EQ(failing.tapsMade, 2);
}

TEST(WatchSessionController, AFocusChangeWhileRelayingReleasesWhatTheReceiverHolds) {
    Relay r;
    EXPECT_FALSE(r.focusWatched) << "no focus is followed before the relay runs";
    ASSERT_TRUE(r.controller->start());
    ASSERT_TRUE(r.focusWatched);
    const auto& policy = r.controller->policy();
    {
        std::lock_guard state(policy->lock());
        policy->forwardedModifiers_ = {58};
        policy->forwardedButtons_ = {1};
    }
    r.focusMoved();
    ASSERT_EQ(r.releases.size(), 1u);
    EXPECT_EQ(r.releases[0].first, std::set<uint16_t>{58});
    EXPECT_EQ(r.releases[0].second, std::set<uint32_t>{1});
    r.focusMoved();  // nothing held any more: nothing to release
    EXPECT_EQ(r.releases.size(), 1u);
    EXPECT_TRUE(r.controller->currentLease()) << "the relay goes on";
    r.controller->stopRelay();
    // The flag falls only in the watch's destructor, so this proves the watch was destroyed, not
    // merely ignored.
    EXPECT_FALSE(r.focusWatched) << "the focus is no longer followed once the relay ends";
}
