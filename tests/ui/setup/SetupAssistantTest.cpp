/*
 * Runs a SetupAssistant against a hand-set World to check which step opens, what comes before and
 * after it, when pairing holds the walk back, and which failure or page shows. The hooks read the
 * World when they are called, so a test sets fields, builds the walk, changes a field and then
 * calls a move, refresh or tick to see the answer. No test waits on a clock: the discovery and
 * pairing ticks take the count so far and return a stop flag with the next count, while the
 * picture wait keeps its own count. Steps are numbers from 0 to 7, with 4 the cable, 5 pairing, 6
 * the display mode and 7 the ready page.
 */
#include "ui/setup/SetupAssistant.hpp"

#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

using S = OnboardingStep;
using Failure = SetupAssistant::PairingFailure;

// A world the test sets by hand: the session's pairing, the receivers and the cable.
struct World {
    // Mandatory and not encrypted by default, so an untouched World holds its walk at step 5.
    // Tests that need to get past pairing set the policy to optional or encrypted to true.
    PairingPolicy policy = PairingPolicy::mandatory;
    bool encrypted = false;
    // Matters under the optional policy, where it decides whether step 5 is part of the walk.
    bool pinHeld = false;
    bool connection = true;
    // Kept apart from the code inside the enrolment, so a test that needs both must set both.
    std::string code;
    SecureEnrolmentStatus enrolment;
    // Empty means an ended pairing left no record of why. The walk still has to name a failure
    // then.
    std::optional<SecureSessionEnd> end;
    std::vector<WalkReceiver> receivers;
    int cancels = 0;
    // Shared with the walk through the hooks, so a test can read back what the walk stored.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();

    // The lambdas capture this World by pointer, so it must outlive the walk and stay where it is.
    // Streaming, picture, restart and permission hooks are not set here; a test that needs them
    // adds them to the returned value before building its walk.
    SetupAssistantHooks hooks() {
        SetupAssistantHooks h;
        h.defaults = defaults;
        h.pairingPolicy = [this] { return policy; };
        h.isEncrypted = [this] { return encrypted; };
        h.pairingCanStart = [this] { return pinHeld; };
        h.connectionActive = [this] { return connection; };
        h.pairingCode = [this] { return code; };
        h.enrolment = [this] { return enrolment; };
        h.pairingEnd = [this] { return end; };
        h.receivers = [this] { return receivers; };
        // Cancelling wipes the code and ends the enrolment in one go, so whatever the walk still
        // wants to show of the code must have been taken before this call.
        h.cancelPairing = [this] {
            ++cancels;
            code.clear();  // the session forgets the code it showed
            enrolment = SecureEnrolmentStatus::ended();
        };
        return h;
    }
    // The opening step is read from the defaults as the walk is built, so a test stores
    // firstRunStep before calling this.
    SetupAssistant walk(std::optional<SetupResume::Plan> plan = std::nullopt) { return SetupAssistant(hooks(), plan); }
};

// The stored number is first brought into 0 to 7 and then held at 5 while mandatory pairing is
// outstanding. A stored 9 thus opens at 7 when encrypted or optional, but at 5 otherwise; -3 opens
// at 0, and 4 lies before pairing and stays.
TEST(SetupAssistantTest, StoredStepOpensClampedAndHeldAtPairing) {
    struct Case {
        int64_t stored;
        PairingPolicy policy;
        bool encrypted;
        int expected;
    };
    const std::vector<Case> cases = {
        {9, PairingPolicy::mandatory, false, 5}, {9, PairingPolicy::mandatory, true, 7},
        {9, PairingPolicy::optional, false, 7},  {-3, PairingPolicy::mandatory, false, 0},
        {4, PairingPolicy::mandatory, false, 4},
    };
    // A new World for each case keeps one case's stored step out of the next.
    for (const auto& c : cases) {
        World world;
        world.policy = c.policy;
        world.encrypted = c.encrypted;
        world.defaults->set(SetupKeys::firstRunStep, c.stored);
        EXPECT_EQ(world.walk().step, c.expected) << c.stored;
        EXPECT_EQ(world.defaults->integerForKey(SetupKeys::firstRunStep), c.stored) << "kept until the walk moves";
    }
}

TEST(SetupAssistantTest, HeldAtPairingTheWalkCannotPassOrFinish) {
    World world;
    world.defaults->set(SetupKeys::firstRunStep, 9);
    auto walk = world.walk();
    // The refused move still writes: the stored 9 becomes 5, the step the walk is held at.
    walk.goTo(6);
    EXPECT_EQ(walk.step, 5);
    EXPECT_EQ(world.defaults->integerForKey(SetupKeys::firstRunStep), 5);
    EXPECT_EQ(walk.stepAfter(5), 5);
    EXPECT_FALSE(walk.finish());
    EXPECT_FALSE(world.defaults->contains(SetupKeys::firstRunDone));

    // The same walk sees this through its hook, with no rebuild. The hold falls away and goTo(9)
    // is now bounded by the last step, 7.
    world.encrypted = true;  // paired: the walk may finish
    walk.goTo(9);
    EXPECT_EQ(walk.step, 7);
    // A finish that succeeds sets the done flag and puts both the stored step and the walk's own
    // step back to 0.
    walk.finish();
    EXPECT_TRUE(world.defaults->boolForKey(SetupKeys::firstRunDone));
    EXPECT_EQ(world.defaults->integerForKey(SetupKeys::firstRunStep), 0);
    EXPECT_EQ(walk.step, 0);
}

// The keyboard page's rows: accessibility first; input monitoring waits for it
// unless granted already.
TEST(SetupAssistantTest, TheKeyboardChecklistMarksFollowTheTwoGrants) {
    using M = SetupMark;
    using P = SetupKeyboardPage;
    struct Case {
        bool accessibility, monitoring;
        P page;
        M first, second;
    };
    // The third row is the uneven one: with input monitoring alone granted its row is marked done,
    // yet the page still counts as neither, because the page follows accessibility first.
    const Case cases[] = {
        {false, false, P::neither, M::current, M::pending},
        {true, false, P::accessibilityDone, M::done, M::current},
        {false, true, P::neither, M::current, M::done},
        {true, true, P::bothAllowed, M::done, M::done},
    };
    for (const Case& c : cases) {
        World world;
        auto hooks = world.hooks();
        // The case is captured by copy, so the hooks do not depend on the loop's reference.
        hooks.accessibilityGranted = [c] { return c.accessibility; };
        hooks.inputMonitoringGranted = [c] { return c.monitoring; };
        const SetupAssistant walk(hooks, std::nullopt);
        const std::string label = std::to_string(c.accessibility) + "/" + std::to_string(c.monitoring);
        EXPECT_EQ(walk.keyboardPage(), c.page) << label;
        EXPECT_EQ(walk.keyboardAndMouseAllowed(), c.page == P::bothAllowed) << label;
        EXPECT_EQ(walk.keyboardChecklist(), (std::vector<SetupAssistant::ChecklistRow>{
                                                {TarnPermission::accessibility, c.first},
                                                {TarnPermission::inputMonitoring, c.second}}))
            << label;
    }
}

// Skipping must agree in both directions: where 4 leads to 6, going back from 6 must give 4, and
// where pairing belongs to the walk both give 5.
TEST(SetupAssistantTest, StepOrderWithoutAPlan) {
    struct Case {
        const char* name;
        PairingPolicy policy;
        bool pinHeld;
        int after4, before6;
    };
    const std::vector<Case> cases = {
        {"optional without a PIN skips pairing", PairingPolicy::optional, false, 6, 4},
        {"optional with a PIN pairs", PairingPolicy::optional, true, 5, 5},
        {"mandatory always pairs", PairingPolicy::mandatory, false, 5, 5},
    };
    for (const auto& c : cases) {
        World world;
        world.policy = c.policy;
        world.pinHeld = c.pinHeld;
        auto walk = world.walk();
        walk.refresh();
        EXPECT_EQ(walk.stepAfter(4), c.after4) << c.name;
        EXPECT_EQ(walk.stepBefore(6), c.before6) << c.name;
    }
    World world;
    world.policy = PairingPolicy::optional;
    auto walk = world.walk();
    // This flag overrides the usual order after the cable: the same optional walk without a PIN
    // would go from 4 to 6, but now goes back to 3.
    walk.cameForLocalNetwork = true;
    EXPECT_EQ(walk.stepAfter(4), 3) << "back to find the iMac after a refused search";
    EXPECT_EQ(walk.stepAfter(7), 7);
    EXPECT_FALSE(walk.hasStepBefore(0));
}

// The plan's steps are 1, 6 and 7, and the order follows them alone: 1 leads to 6 and 6 goes back
// to 1. At either end the step returned is the one given, so hasStepBefore is what tells that
// there is no way back.
TEST(SetupAssistantTest, StepOrderAlongAPlan) {
    World world;
    world.policy = PairingPolicy::optional;
    auto walk = world.walk(SetupResume::Plan{{S::screenRecording, S::displayMode, S::ready}, {}, {}});
    EXPECT_EQ(walk.stepAfter(1), 6);
    EXPECT_EQ(walk.stepAfter(7), 7);
    EXPECT_EQ(walk.stepBefore(6), 1);
    EXPECT_EQ(walk.stepBefore(1), 1);
    EXPECT_FALSE(walk.hasStepBefore(1));
    // Set directly, so that goTo(4) is the one move under test. Step 4 is not in the plan, and the
    // next planned step after it is 6.
    walk.step = 1;
    walk.goTo(4);
    EXPECT_EQ(walk.step, 6) << "a move forward snaps onto the plan";
}

// Passing the entry is remembered, not worked out from the current step: 4 to 4 is no move, but 4
// to 6 and back to 4 leaves the intro gone although the walk stands on its opening step again.
TEST(SetupAssistantTest, IntroShowsOnlyOnTheOpeningStep) {
    World world;
    world.policy = PairingPolicy::optional;
    world.defaults->set(SetupKeys::firstRunStep, 4);
    auto walk = world.walk(SetupResume::Plan{{S::cable, S::displayMode, S::ready}, {}, SetupResume::PluggedIn{"Studio", true}});
    // The walk does not get its opening step from the constructor here; it has to be set before
    // intro() is asked.
    walk.openingStep = walk.step;
    ASSERT_TRUE(walk.intro());
    walk.goTo(4);
    EXPECT_FALSE(walk.entryPassed) << "a move to the same step";
    walk.goTo(6);
    walk.goTo(4);
    EXPECT_TRUE(walk.entryPassed);
    EXPECT_FALSE(walk.intro());
}

// Step 2 comes before the cable, yet a code to compare cannot wait for the steps between. The
// refresh jumps to 5 and stores it, so a reopened walk lands there too.
TEST(SetupAssistantTest, MandatoryCodeBeforeTheCableMovesToPairing) {
    World world;
    world.defaults->set(SetupKeys::firstRunStep, 2);
    world.enrolment = SecureEnrolmentStatus::code("123456");
    auto walk = world.walk();
    walk.refresh();
    EXPECT_EQ(walk.step, 5);
    EXPECT_EQ(world.defaults->integerForKey(SetupKeys::firstRunStep), 5);
    EXPECT_EQ(walk.pairPage(), (SetupAssistant::PairPage{SetupAssistant::PairPage::Case::code, "123456", {}}));
}

// The tick returns whether to stop and the count to pass in next. A count of 3 becomes 4 with no
// problem; 19 becomes 20, which reaches the limit and raises the problem.
TEST(SetupAssistantTest, DiscoveryGivesUpAfterTwentySecondsWithoutAnIMac) {
    World world;
    auto walk = world.walk();
    EXPECT_EQ(walk.discoveryTick(3), std::make_pair(false, 4));
    EXPECT_FALSE(walk.problem);
    EXPECT_EQ(walk.discoveryTick(19), std::make_pair(false, 20));
    ASSERT_TRUE(walk.problem);
    EXPECT_TRUE(walk.problem->is(SetupProblemState::Simple::receiverNotFound));
    EXPECT_EQ(walk.problemAction, SetupProblemAction{SetupProblemAction::Simple::showSetupLink});

    // Found after the limit was reached: the search still ends well, and the iMac's name is taken
    // from the receiver.
    world.receivers = {{"R1", std::string("Studio"), "iMac18,3"}};
    EXPECT_EQ(walk.discoveryTick(20), std::make_pair(true, 20)) << "found: stop without counting";
    EXPECT_EQ(walk.imacName, "Studio");
}

// The pair is again the stop flag and the next count. Reaching 120 sets the time-out, and a pass
// that finds or meets a failure returns the count unchanged.
TEST(SetupAssistantTest, PairingTicksTurnIntoFailures) {
    {
        World world;
        world.enrolment = SecureEnrolmentStatus::code("123456");
        auto walk = world.walk();
        EXPECT_EQ(walk.pairingTick(119), std::make_pair(false, 120));
        EXPECT_EQ(walk.pairingFailure, Failure::timedOut);
        EXPECT_EQ(walk.pairingTick(120), std::make_pair(false, 120)) << "no counting while a problem shows";
    }
    struct EndCase {
        std::optional<SecureSessionEnd> end;
        Failure expected;
    };
    // A cancelled end is told apart by its number and its flag: 2 with true is a time-out, 1 with
    // true is not confirmed, and 2 with false is a refusal. An end with no record falls back to
    // not confirmed.
    const std::vector<EndCase> ends = {
        {SecureSessionEnd{PairingLink::Event::cancelled, {}, 2, true}, Failure::timedOut},
        {SecureSessionEnd{PairingLink::Event::cancelled, {}, 1, true}, Failure::notConfirmed},
        {SecureSessionEnd{PairingLink::Event::cancelled, {}, 2, false}, Failure::imacRefused},
        {SecureSessionEnd{PairingLink::Event::rejected, 3, {}, false}, Failure::imacRefused},
        {SecureSessionEnd{PairingLink::Event::failed, {}, {}, false}, Failure::notConfirmed},
        {std::nullopt, Failure::notConfirmed},
    };
    for (const auto& c : ends) {
        World world;
        world.enrolment = SecureEnrolmentStatus::ended();
        world.end = c.end;
        auto walk = world.walk();
        EXPECT_EQ(walk.pairingTick(5), std::make_pair(false, 5));
        EXPECT_EQ(walk.pairingFailure, c.expected);
    }
    World world;
    world.enrolment = SecureEnrolmentStatus::notEnrolling();
    // No enrolment and no connection together mean unreachable, on the very first pass.
    world.connection = false;
    auto walk = world.walk();
    walk.pairingTick(0);
    EXPECT_EQ(walk.pairingFailure, Failure::unreachable);
    // Encryption wins over the failure just set: the next pass reports success and leaves the
    // count at 7.
    world.encrypted = true;
    EXPECT_EQ(walk.pairingTick(7), std::make_pair(true, 7));
}

// The walk found the iMac out of reach, and then the session reached it after
// all: the code it shows takes the failure away. Any other failure stands
// until the person tries again, and so does one the iMac has not answered.
TEST(SetupAssistantTest, ACodeAfterTheIMacWasOutOfReachTakesThatFailureAway) {
    using Page = SetupAssistant::PairPage;
    struct Row {
        const char* name;
        Failure failure;
        SecureEnrolmentStatus enrolment;
        Page expected;
    };
    const Row rows[] = {
        {"a code", Failure::unreachable, SecureEnrolmentStatus::code("424242"), {Page::Case::code, "424242", {}}},
        {"a confirmed code", Failure::unreachable, SecureEnrolmentStatus::confirmed("424242"),
         {Page::Case::waitingForIMac, "424242", {}}},
        {"still nothing", Failure::unreachable, SecureEnrolmentStatus::notEnrolling(),
         {Page::Case::failed, {}, Failure::unreachable}},
        {"codes that differed", Failure::codesDiffer, SecureEnrolmentStatus::code("424242"),
         {Page::Case::failed, {}, Failure::codesDiffer}},
        {"a refusal", Failure::imacRefused, SecureEnrolmentStatus::code("424242"),
         {Page::Case::failed, {}, Failure::imacRefused}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World world;
        world.defaults->set(SetupKeys::firstRunStep, 5);
        world.connection = false;
        auto walk = world.walk();
        // The failure is put in place while the connection is still down. The connection and
        // enrolment change after it, so the refresh has to decide whether the older failure still
        // holds.
        walk.showPairingProblem(std::nullopt, row.failure);
        world.connection = true;
        world.enrolment = row.enrolment;
        walk.refresh();
        EXPECT_EQ(walk.pairPage(), row.expected);
        // A problem must be present exactly when the page is the failed one; otherwise a code page
        // would still carry an old problem.
        EXPECT_EQ(walk.problem.has_value(), row.expected.kind == Page::Case::failed) << "the problem goes with it";
        EXPECT_EQ(walk.step, 5);
    }
}

TEST(SetupAssistantTest, CodesDifferKeepsTheShownCode) {
    World world;
    world.code = "424242";
    world.enrolment = SecureEnrolmentStatus::code("424242");
    auto walk = world.walk();
    walk.refresh();
    // The cancel hook clears the code and ends the enrolment, so the 424242 in the try-again
    // action proves the walk kept it. The ended enrolment must not replace the codes-differ
    // failure either.
    walk.answerCodesDiffer();
    EXPECT_EQ(world.cancels, 1);
    EXPECT_EQ(walk.problemAction, SetupProblemAction{SetupProblemAction::TryAgain{"424242"}});
    EXPECT_EQ(walk.pairingFailure, Failure::codesDiffer);
    EXPECT_EQ(walk.pairPage().failure, Failure::codesDiffer);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Continue on the display mode: the picture connects, counts its seconds on
// the step's passes and fails after thirty without a stream; a stream ends the
// wait at once.
TEST(SetupAssistantTest, ThePictureConnectsAndFailsAfterThirtySeconds) {
    World world;
    world.policy = PairingPolicy::optional;
    bool streaming = false;
    std::vector<std::optional<std::string>> asked;
    auto hooks = world.hooks();
    hooks.streaming = [&] { return streaming; };
    hooks.startPicture = [&](std::optional<std::string> id) { asked.push_back(id); };
    SetupAssistant walk(hooks, std::nullopt);
    // Set by hand in place of a discovery, to check that this identifier is the one handed to
    // startPicture.
    walk.imacID = "receiver-2";
    EXPECT_FALSE(walk.pictureTick());
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::idle) << "idle passes count nothing";
    walk.requestPicture();
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::connecting);
    EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{"receiver-2"}));
    // Starts at 1 and stops below the limit, which makes 29 passes of 30. The single tick after
    // the loop is the thirtieth and turns the wait into a failure.
    for (int pass = 1; pass < SetupAssistant::pictureWaitSeconds; ++pass) EXPECT_FALSE(walk.pictureTick());
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::connecting) << "29 passes still wait";
    EXPECT_FALSE(walk.pictureTick());
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::failed);

    // Asking again must reset the count, or the next pass would fail at once on the seconds of the
    // first wait.
    walk.requestPicture();  // Continue again: a fresh wait
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::connecting);
    EXPECT_EQ(walk.pictureSeconds, 0);
    streaming = true;
    EXPECT_TRUE(walk.pictureTick()) << "a stream moves the walk on";
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::idle);
}

// A picture that streams before the person chose (the iMac dialled by
// itself, or streams since it paired) leaves the display-mode page where it
// is: only Continue, which records the choice, lets the stream move the walk
// on, and then at once, with nothing dialled again.
TEST(SetupAssistantTest, AStreamBeforeThePersonChoseKeepsTheDisplayModePage) {
    World world;
    world.policy = PairingPolicy::optional;
    int pictures = 0;
    auto hooks = world.hooks();
    hooks.streaming = [] { return true; };
    hooks.startPicture = [&](std::optional<std::string>) { ++pictures; };
    SetupAssistant walk(hooks, std::nullopt);
    walk.goTo(6);
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(walk.pictureTick()) << "pass " << pass;
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::idle);
    // With a stream already running the request dials nothing but still records the choice, which
    // is why the next tick returns true where the three before it returned false.
    walk.requestPicture();
    EXPECT_EQ(pictures, 0) << "the stream runs already";
    EXPECT_TRUE(walk.pictureTick());
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::idle);
}

// Arriving on the pairing step: by the enrolment, the picture starts, an
// ended pairing starts again, or nothing happens.
TEST(SetupAssistantTest, BeginPairingStartsWhatTheEnrolmentLacks) {
    struct Row {
        const char* name;
        PairingPolicy policy;
        bool encrypted, streaming, failed;
        SecureEnrolmentStatus enrolment;
        int pictures, restarts;
    };
    // No enrolment starts a picture and an ended one restarts pairing. The other rows each hold
    // something that makes both needless: a failure on show, a code, a stream, encryption or the
    // optional policy.
    const Row rows[] = {
        {"not enrolling", PairingPolicy::mandatory, false, false, false, SecureEnrolmentStatus::notEnrolling(), 1, 0},
        {"ended", PairingPolicy::mandatory, false, false, false, SecureEnrolmentStatus::ended(), 0, 1},
        {"ended with its failure shown", PairingPolicy::mandatory, false, false, true, SecureEnrolmentStatus::ended(), 0, 0},
        {"showing a code", PairingPolicy::mandatory, false, false, false, SecureEnrolmentStatus::code("123456"), 0, 0},
        {"streaming", PairingPolicy::mandatory, false, true, false, SecureEnrolmentStatus::notEnrolling(), 0, 0},
        {"encrypted", PairingPolicy::mandatory, true, false, false, SecureEnrolmentStatus::notEnrolling(), 0, 0},
        {"optional pairing", PairingPolicy::optional, false, false, false, SecureEnrolmentStatus::notEnrolling(), 0, 0},
    };
    for (const auto& row : rows) {
        World world;
        world.policy = row.policy;
        world.encrypted = row.encrypted;
        world.enrolment = row.enrolment;
        int pictures = 0, restarts = 0;
        auto hooks = world.hooks();
        hooks.streaming = [&] { return row.streaming; };
        hooks.startPicture = [&](std::optional<std::string>) { ++pictures; };
        hooks.restartPairing = [&] { ++restarts; };
        SetupAssistant walk(hooks, std::nullopt);
        // A failure on show blocks the restart, so that it is not swept away before the person has
        // read it.
        if (row.failed) walk.pairingFailure = Failure::imacRefused;
        walk.beginPairing();
        EXPECT_EQ(pictures, row.pictures) << row.name;
        EXPECT_EQ(restarts, row.restarts) << row.name;
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The walk opens at pairing for an iMac whose last link paired and ended: the
// ended pairing it reads is that link's. The walk asks for a new one, and no
// failure shows while that link has not begun (its keyring read, its dial);
// once it has, an end of its own is a failure again.
TEST(SetupAssistantTest, AnEndedPairingOfTheLastLinkIsNoFailure) {
    World world;
    world.defaults->set(SetupKeys::firstRunStep, 5);
    world.enrolment = SecureEnrolmentStatus::ended();  // the last link's, no end record
    int restarts = 0;
    auto hooks = world.hooks();
    // The hook counts and leaves the enrolment ended, so the passes that follow still read the old
    // link's end, as they would before the new link begins.
    hooks.restartPairing = [&] { ++restarts; };  // the new link begins later
    SetupAssistant walk(hooks, std::nullopt);
    walk.beginPairing();
    EXPECT_EQ(restarts, 1);
    int elapsed = 0;
    // Each pass is given the count the last one returned, so three passes go from 0 to 3.
    for (int pass = 0; pass < 3; ++pass) elapsed = walk.pairingTick(elapsed).second;
    EXPECT_EQ(walk.pairingFailure, std::nullopt) << "a failure that did not happen";
    EXPECT_EQ(walk.problem, std::nullopt);
    EXPECT_EQ(elapsed, 3) << "the wait for the new link counts";

    world.enrolment = SecureEnrolmentStatus::code("123456");  // the new link shows its code
    // This pass shows the walk a code, the sign that the new link has begun. The same ended status
    // that was ignored before now counts as a failure.
    walk.pairingTick(elapsed);
    EXPECT_EQ(walk.pairPage().kind, SetupAssistant::PairPage::Case::code);
    world.enrolment = SecureEnrolmentStatus::ended();  // and the iMac refuses it
    world.end = SecureSessionEnd{PairingLink::Event::rejected, 3, {}, false};
    walk.pairingTick(elapsed);
    EXPECT_EQ(walk.pairingFailure, Failure::imacRefused) << "the new link's own end";

    // Try Again after that failure: the refused link's end is behind it too.
    walk.clearProblem();
    // The World still holds the ended enrolment and the rejected record. After the restart both
    // belong to the link left behind, so the next tick must not report the refusal a second time.
    walk.restartPairingIfMandatory();
    EXPECT_EQ(restarts, 2);
    walk.pairingTick(0);
    EXPECT_EQ(walk.pairingFailure, std::nullopt);
}

}  // namespace
}  // namespace tarnwick
