#include "ui/setup/SetupExtras.hpp"

#include <gtest/gtest.h>

#include "platform/SecretBytes.hpp"
#include "tests/drive/DriveFixture.hpp"

namespace tarnwick {
namespace {

using Extra = SetupExtra;
using Sound = SoundExtraFlow::State;
using Stage = FoldersExtraFlow::Stage;

// Hooks over a scripted world: the facts, the driver and the installer as the
// test sets them, and a manual clock behind `schedule`.
struct ExtrasWorld {
    std::shared_ptr<PumpedQueue> clock = std::make_shared<PumpedQueue>("app.tarnwick.test.extras", true);
    SetupExtrasFacts facts;
    bool driverCurrent = false, installerRunning = false;
    // Entries stay in the list after they are called, so index 0 remains the first attempt even
    // once a retry has added a second one.
    std::vector<std::function<void(bool)>> installs;  // completions not yet called
    std::vector<bool> asides;

    // The lambdas capture `this` and read the fields when called, so a test can change a fact
    // after the controller is made. The world must therefore stay at its address and outlive the
    // controller.
    SetupExtrasHooks hooks() {
        SetupExtrasHooks h;
        h.facts = [this] { return facts; };
        h.soundInstalled = [this] { return driverCurrent; };
        h.installerRunning = [this] { return installerRunning; };
        h.startSoundInstall = [this](std::function<void(bool)> done) { installs.push_back(std::move(done)); };
        h.stepAsideOnIMac = [this](bool on) { asides.push_back(on); };
        // The queue is captured as a shared pointer of its own rather than through `this`, so the
        // hook keeps the clock alive by itself.
        h.schedule = [q = clock](double seconds, std::function<void()> action) { q->asyncAfter(seconds, std::move(action)); };
        return h;
    }
    // Moving the clock may run actions that queue further work; draining the queue afterwards lets
    // that finish before the test looks at the state.
    void advance(double seconds) {
        clock->advance(seconds);
        clock->runUntilIdle();
    }
};

TEST(SetupExtrasTest, RemainingExtrasAndDoneRowsFollowTheFacts) {
    struct Case {
        // The flags read in order: sound on, camera offered, camera on, folders offered (there is
        // an iMac), folders on. An extra remains when it is offered and off; it has a done row
        // whenever it is offered, and sound is offered in every case. {true, true, false, true,
        // false} thus leaves camera and folders but lists three rows.
        SetupExtrasFacts facts;
        std::vector<Extra> remaining;
        std::vector<SetupDoneRow> rows;
    };
    const Case cases[] = {
        // driver current, no camera, no iMac: nothing to offer, one done row
        {{true, false, false, false, false}, {}, {{Extra::sound, true}}},
        // camera offered but off, folders off for an iMac
        {{true, true, false, true, false},
         {Extra::camera, Extra::folders},
         {{Extra::sound, true}, {Extra::camera, false}, {Extra::folders, false}}},
        {{false, true, false, true, false},
         {Extra::sound, Extra::camera, Extra::folders},
         {{Extra::sound, false}, {Extra::camera, false}, {Extra::folders, false}}},
        // everything on: listed, nothing offered
        {{true, true, true, true, true},
         {},
         {{Extra::sound, true}, {Extra::camera, true}, {Extra::folders, true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetupExtras::remainingExtras(c.facts), c.remaining);
        EXPECT_EQ(SetupExtras::doneRowsFromFacts(c.facts), c.rows);
    }
}

TEST(SetupExtrasTest, StartTakesTheFactsOnceAndSkipOrAdvanceDropTheFirstExtra) {
    ExtrasWorld world;
    world.facts = {false, true, false, false, false};
    auto extras = SetupExtrasController::make(world.hooks());
    extras->start();
    // With these facts nothing would remain, since sound and camera are both on. The unchanged
    // list and the unchanged soundOn below show that the second start did not read them.
    world.facts = {true, true, true, false, false};
    extras->start();  // a second start keeps the first list
    EXPECT_EQ(extras->remaining.get(), (std::vector<Extra>{Extra::sound, Extra::camera}));
    EXPECT_FALSE(extras->doneFacts.get().soundOn);

    // Skipping does three things: it drops the first extra, records it in `skipped` and reads the
    // facts again. The list is not rebuilt from those new facts, so camera still remains although
    // it now counts as on.
    extras->skipCurrent();
    EXPECT_EQ(extras->skipped.get(), std::set<Extra>{Extra::sound});
    EXPECT_TRUE(extras->doneFacts.get().soundOn);  // refreshed from the hook
    // Advancing drops camera without recording it as skipped, which is why the set still holds
    // sound alone at the end.
    extras->advance();
    extras->advance();  // nothing left: nothing happens
    EXPECT_TRUE(extras->remaining.get().empty());
    EXPECT_EQ(extras->skipped.get(), std::set<Extra>{Extra::sound});
}

TEST(SetupExtrasTest, SoundFlowFollowsCompletionPollAndTimeOut) {
    enum class Step { completeFalse, completeTrue, driverFound, installerSeen, installerGone, wait60 };
    // Each case is a script played from a fresh attempt, with one poll after every step. `state`
    // is what must hold after the last poll, so a result reached earlier in the script must also
    // survive the later steps.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Sound state;
    };
    // A completion of true only means the step was handed over; the driver seen by a poll is what
    // turns the state to on. For {completeTrue, driverFound, wait60} the states run installing,
    // on, on. For {wait60, completeTrue, driverFound} the time-out comes first and failed stays,
    // even though the poll could now find the driver.
    const Case cases[] = {
        {"a failed step fails", {Step::completeFalse}, Sound::failed},
        {"a handed-over step waits for the poll", {Step::completeTrue}, Sound::installing},
        {"the poll finds the driver", {Step::completeTrue, Step::driverFound}, Sound::on},
        {"a failure after the driver was found changes nothing", {Step::driverFound, Step::completeFalse}, Sound::on},
        {"the step came and went without a driver", {Step::installerSeen, Step::installerGone}, Sound::failed},
        {"never seen: still installing", {Step::installerGone}, Sound::installing},
        {"no completion in 60 s", {Step::wait60}, Sound::failed},
        {"the late completion after the time-out", {Step::wait60, Step::completeTrue, Step::driverFound}, Sound::failed},
        {"a time-out after success does nothing", {Step::completeTrue, Step::driverFound, Step::wait60}, Sound::on},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtrasWorld world;
        auto extras = SetupExtrasController::make(world.hooks());
        extras->setUpSound();
        // Fatal on purpose: the steps below index installs[0].
        ASSERT_EQ(world.installs.size(), 1u);
        EXPECT_EQ(extras->sound.get().state, Sound::installing);
        for (Step step : c.steps) {
            switch (step) {
                case Step::completeFalse: world.installs[0](false); break;
                case Step::completeTrue: world.installs[0](true); break;
                case Step::driverFound: world.driverCurrent = true; break;
                case Step::installerSeen: world.installerRunning = true; break;
                case Step::installerGone: world.installerRunning = false; break;
                case Step::wait60: world.advance(60); break;
            }
            // Polling after every step matters for the installer cases. The controller can tell
            // that the installer came and went only if one poll sees it running before the next
            // finds it gone.
            extras->poll(Extra::sound);
        }
        EXPECT_EQ(extras->sound.get().state, c.state);
    }
}

TEST(SetupExtrasTest, ALateCompletionOfAnEarlierAttemptLeavesTheRetryAlone) {
    ExtrasWorld world;
    auto extras = SetupExtrasController::make(world.hooks());
    extras->setUpSound();
    world.advance(60);
    ASSERT_EQ(extras->sound.get().state, Sound::failed);
    // The retry starts at 60 s on the clock, with its own completion in installs[1] and its own 60
    // s limit.
    extras->setUpSound();  // try again
    world.installs[0](false);  // the first attempt answers at last
    EXPECT_EQ(extras->sound.get().state, Sound::installing);
    // This brings the clock to 119 s, and the last second to 120 s. The retry fails at 120 s, so
    // its limit is counted from its own start and the first attempt's answer did not cut it short.
    world.advance(59);
    EXPECT_EQ(extras->sound.get().state, Sound::installing);
    world.advance(1);
    EXPECT_EQ(extras->sound.get().state, Sound::failed);
}

TEST(SetupExtrasTest, CameraStateMapsTheActivation) {
    using In = CameraActivationState::Case;
    using Out = CameraExtraState::Case;
    // An unavailable camera gives no state at all, unlike the other cases, which map to one.
    EXPECT_EQ(CameraExtraState::fromActivation(CameraActivationState::of(In::unavailable)), std::nullopt);
    const std::pair<In, Out> cases[] = {{In::notInApplications, Out::blocked},
                                        {In::notInstalled, Out::notInstalled},
                                        {In::waitingForApproval, Out::waitingForApproval},
                                        {In::on, Out::on}};
    for (auto [in, out] : cases) EXPECT_EQ(CameraExtraState::fromActivation(CameraActivationState::of(in))->kind, out);
    // The failure reason has to come through the mapping unchanged, so the whole value is compared
    // and not just its kind.
    const auto failed = CameraExtraState::fromActivation(CameraActivationState::failed(CameraInstallFailure::stopped));
    EXPECT_EQ(*failed, (CameraExtraState{Out::failed, CameraInstallFailure::stopped, {}}));
}

// ---- folders, over a scripted drive

struct FoldersFixture {
    // Members are destroyed in reverse order, so `extras` goes before the world and the drive its
    // hooks point into. Keep both declared above it.
    testing::DriveFixture drive;
    ExtrasWorld world;
    std::shared_ptr<SetupExtrasController> extras;
    std::vector<std::string> chosen;

    // Without a host the hook stays unset, which stands for an iMac whose address is not known.
    explicit FoldersFixture(bool withHost = true) {
        auto hooks = world.hooks();
        hooks.drive = drive.drive.get();
        hooks.driveKey = testing::DriveFixture::key;
        if (withHost) hooks.host = testing::DriveFixture::host;
        hooks.localAddress = testing::DriveFixture::local;
        // Only the name is recorded and nothing is mounted; the tests set the drive's phase
        // themselves to play the outcome.
        hooks.chooseFolders = [this](const std::string&, const std::string&, const std::string&, const std::string& name,
                                     const SecretBytes&) { chosen.push_back(name); };
        // Sound is on and no camera is offered, so folders is the sole remaining extra and
        // therefore the one skipCurrent acts on. The facts must be set before start, which reads
        // them once.
        world.facts = {true, false, false, true, false};
        extras = SetupExtrasController::make(hooks);
        extras->start();
    }
    Stage stage() const { return extras->folders.get().stage; }
    // Works in one call because the scripted probe answers at once unless `park` is set. A failed
    // ASSERT leaves just this helper; the calling test runs on.
    void toSignIn() {
        extras->fileSharingTurnedOn();
        ASSERT_EQ(stage(), Stage::signIn);
    }
};

TEST(SetupExtrasTest, TurnedOnChecksFileSharingAndIgnoresAStaleAnswer) {
    {
        FoldersFixture f(false);  // no host: found off at once
        f.extras->fileSharingTurnedOn();
        EXPECT_EQ(f.stage(), Stage::sharing);
        EXPECT_TRUE(f.extras->folders.get().foundOff);
    }
    {
        FoldersFixture f;
        f.drive.probe->hosts[testing::DriveFixture::host] = false;
        f.extras->fileSharingTurnedOn();
        EXPECT_EQ(f.stage(), Stage::sharing);
        EXPECT_TRUE(f.extras->folders.get().foundOff);
    }
    {
        FoldersFixture f;
        // With `park` set, answers wait in `parked` until the test calls them, which holds the
        // flow in checking.
        f.drive.park = true;
        f.extras->fileSharingTurnedOn();
        EXPECT_EQ(f.stage(), Stage::checking);
        f.extras->tryFoldersAgain();  // a new attempt: the parked answer is stale
        f.extras->fileSharingTurnedOn();
        // The first attempt's answer arrives while the second is still checking and must not move
        // it on; only the answer at the back belongs to the current attempt.
        f.drive.parked.front()();
        EXPECT_EQ(f.stage(), Stage::checking);
        f.drive.parked.back()();
        EXPECT_EQ(f.stage(), Stage::signIn);
    }
}

TEST(SetupExtrasTest, TheCheckTimesOutAfterTwentySeconds) {
    FoldersFixture f;
    f.drive.park = true;
    f.extras->fileSharingTurnedOn();
    // Stops just short of the 20 s limit, so the next 0.1 s proves both that the limit exists and
    // where it lies.
    f.world.advance(19.9);
    EXPECT_EQ(f.stage(), Stage::checking);
    f.world.advance(0.1);
    EXPECT_EQ(f.stage(), Stage::failed);
    f.drive.parked.front()();  // the answer after the time-out changes nothing
    EXPECT_EQ(f.stage(), Stage::failed);
}

TEST(SetupExtrasTest, MountingFollowsTheDrivePhase) {
    using Phase = IMacDrive::Phase;
    struct Case {
        Phase phase;
        Stage stage;
        bool refused, foundOff, autoAdvance;
    };
    // Idle and signInRefused both lead back to signing in, but only the refusal sets `refused`.
    // Connecting and folderGone keep the flow mounting. autoAdvance is dropped for idle and
    // fileSharingOff and kept for the other phases.
    const Case cases[] = {
        {Phase::idle, Stage::signIn, false, false, false},
        {Phase::connecting, Stage::mounting, false, false, true},
        {Phase::inFinder, Stage::done, false, false, true},
        {Phase::signInRefused, Stage::signIn, true, false, true},
        {Phase::fileSharingOff, Stage::sharing, false, true, false},
        {Phase::notTheCable, Stage::failed, false, false, true},
        {Phase::folderGone, Stage::mounting, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.phase)));
        FoldersFixture f;
        f.toSignIn();
        f.extras->signIn("anna", SecretBytes(bytesOf("pw")));
        EXPECT_EQ(f.chosen, std::vector<std::string>{"anna"});
        ASSERT_EQ(f.stage(), Stage::mounting);
        // This is a copy of the map; the controller hears of the change through set() below, and
        // has already followed it when the flow is read on the next line.
        auto phases = f.drive.drive->phases.get();
        phases[testing::DriveFixture::key] = c.phase;
        f.drive.drive->phases.set(phases);
        const auto flow = f.extras->folders.get();
        EXPECT_EQ(flow.stage, c.stage);
        EXPECT_EQ(flow.refused, c.refused);
        EXPECT_EQ(flow.foundOff, c.foundOff);
        EXPECT_EQ(flow.autoAdvance, c.autoAdvance);
    }
}

TEST(SetupExtrasTest, SignInTimesOutOnlyWhileMountingAndSkippingEndsTheAttempt) {
    {
        FoldersFixture f;
        f.toSignIn();
        // 700 s is longer than the 600 s mounting limit, so it would show a limit that wrongly
        // started before signIn.
        f.world.advance(700);  // waiting for the person: no time-out
        EXPECT_EQ(f.stage(), Stage::signIn);
        f.extras->signIn("anna", SecretBytes(bytesOf("pw")));
        // The 600 s count from signIn, not from the start of the fixture: 599 s keeps mounting and
        // one more second fails.
        f.world.advance(599);
        EXPECT_EQ(f.stage(), Stage::mounting);
        f.world.advance(1);
        EXPECT_EQ(f.stage(), Stage::failed);
    }
    {
        FoldersFixture f;
        f.toSignIn();
        f.extras->signIn("anna", SecretBytes(bytesOf("pw")));
        f.extras->skipCurrent();
        f.world.advance(600);
        // The stage is left where it was when the extra was skipped; the skip does not reset it.
        EXPECT_EQ(f.stage(), Stage::mounting);  // the skipped attempt's time-out does nothing
    }
}

TEST(SetupExtrasTest, TheIMacStepsAsideWhileFoldersWaitForFileSharing) {
    FoldersFixture f;
    EXPECT_EQ(f.world.asides, (std::vector<bool>{false, true}));  // first value at once, then folders first
    // Going to sign-in passes through checking, yet a single false is added: the hook is told of
    // changes, not of every stage.
    f.toSignIn();
    EXPECT_EQ(f.world.asides, (std::vector<bool>{false, true, false}));
    f.extras->tryFoldersAgain();
    // Trying again returns to waiting for file sharing, which adds the fourth value, true.
    // Destroying the controller then must not leave the iMac stepped aside.
    f.extras.reset();  // gone while stepped aside: a later turn ends it
    // The closing false is scheduled rather than called during destruction, so the clock has to
    // turn once, even by zero seconds, before it is recorded.
    f.world.advance(0);
    EXPECT_EQ(f.world.asides, (std::vector<bool>{false, true, false, true, false}));
}

}  // namespace
}  // namespace tarnwick
