// The camera extension's activation: the states its requests' answers lead
// to, the next step offered in each, and the bridge switched on exactly in `on`.
#include <gtest/gtest.h>

#include "relays/CameraExtensionController.hpp"

using namespace tarnwick;

namespace {

using Case = CameraActivationState::Case;

// Plays the system to a controller: requests are recorded and not answered, and a test gives the
// answers itself by calling didFinish, didFail or foundProperties with lastRequest(). The lists
// stand above the controller because its callbacks write to them, so they must be built before it
// and destroyed after it.
struct ControllerFixture {
    std::vector<std::pair<uint64_t, SystemExtensionRequestKind>> submitted;
    std::vector<std::string> steps;
    std::vector<bool> running;
    std::vector<bool> followed;  // what followExtension was told, in order
    CameraExtensionController controller;

    explicit ControllerFixture(bool hasExtension = true, bool inApplications = true)
        : controller({hasExtension, inApplications, "app.tarnwick.Tarnwick.CameraExtension"}, system(),
                     [this](bool on) { running.push_back(on); }) {}

    CameraExtensionSystem system() {
        CameraExtensionSystem s;
        s.submit = [this](uint64_t request, SystemExtensionRequestKind kind, const std::string&) {
            submitted.emplace_back(request, kind);
        };
        s.revealApp = [this] { steps.push_back("reveal"); };
        s.openApprovalSettings = [this] { steps.push_back("settings"); };
        s.openProductPage = [this] { steps.push_back("product page"); };
        s.followExtension = [this](bool on) { followed.push_back(on); };
        return s;
    }
    CameraActivationState state() const { return controller.activation.get().state; }
    // The newest request, answered or not, so a test can also use it to send a late second answer.
    // At least one request must have been submitted, as back() needs an element.
    uint64_t lastRequest() const { return submitted.back().first; }
};

TEST(CameraExtensionController, WithoutTheExtensionNothingHappens) {
    ControllerFixture f(false);
    f.controller.activate();
    f.controller.deactivate();
    f.controller.refresh();
    f.controller.performNextStep();
    // No request was ever submitted, so 1 is an answer to nothing; it must not move the state out
    // of unavailable either.
    f.controller.needsUserApproval(1);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::unavailable));
    EXPECT_TRUE(f.submitted.empty());
    EXPECT_TRUE(f.steps.empty());
    // Empty rather than a list of false: without the extension the callback isn't called at all.
    EXPECT_TRUE(f.running.empty()) << "the bridge never runs";
}

TEST(CameraExtensionController, OutsideTheApplicationsFolderTheNextStepReveals) {
    ControllerFixture f(true, false);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInApplications));
    f.controller.refresh();
    // A refresh asks the system nothing from here, so the state can't be changed by an answer.
    EXPECT_TRUE(f.submitted.empty());
    f.controller.performNextStep();
    EXPECT_EQ(f.steps, (std::vector<std::string>{"reveal"}));
}

TEST(CameraExtensionController, ActivationAnswersMoveTheStateAndTheBridge) {
    ControllerFixture f;
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled));
    f.controller.activate();
    ASSERT_EQ(f.submitted.size(), 1u);
    f.controller.refresh();
    EXPECT_EQ(f.submitted.size(), 1u) << "no refresh while a request is pending";
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::willCompleteAfterReboot);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::waitingForApproval));
    f.controller.performNextStep();
    EXPECT_EQ(f.steps, (std::vector<std::string>{"settings"}));
    // Waiting for approval doesn't block another try: this submits a new request, whose answer
    // then decides.
    f.controller.activate();
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::on));
    // The same request has already finished, so its second answer must not take a camera that is
    // on back to waiting.
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::willCompleteAfterReboot);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::on)) << "an answer nobody waits for is ignored";
    f.controller.deactivate();
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled));
    ASSERT_FALSE(f.running.empty());
    // The callback may be told false several times in a row, so its receiver has to bear repeats.
    // The single true is the completed activation, and the ignored answer after it adds no entry.
    EXPECT_EQ(f.running, (std::vector<bool>{false, false, false, true, false}));
}

TEST(CameraExtensionController, FailuresMapToStatesAndNextSteps) {
    struct Row {
        std::string domain;
        int64_t code;
        CameraActivationState want;
        const char* step;  // what the next step does
    };
    const auto failed = CameraActivationState::failed;
    // A code has a meaning only within its domain: 11 is `stopped` in the system extension domain
    // and `other` in the last row's. An unknown code such as 99 also falls to `other`, and code 3
    // leads to a state that is no failure.
    const Row rows[] = {
        {kSystemExtensionErrorDomain, 11, failed(CameraInstallFailure::stopped), "activate"},
        {kSystemExtensionErrorDomain, 12, failed(CameraInstallFailure::stopped), "activate"},
        {kSystemExtensionErrorDomain, 2, failed(CameraInstallFailure::thisCopy), "product page"},
        {kSystemExtensionErrorDomain, 10, failed(CameraInstallFailure::blockedBySystem), "activate"},
        {kSystemExtensionErrorDomain, 13, failed(CameraInstallFailure::needsPermission), "activate"},
        {kSystemExtensionErrorDomain, 3, CameraActivationState::of(Case::notInApplications), "reveal"},
        {kSystemExtensionErrorDomain, 99, failed(CameraInstallFailure::other), "activate"},
        {"NSPOSIXErrorDomain", 11, failed(CameraInstallFailure::other), "activate"},
    };
    for (const Row& row : rows) {
        ControllerFixture f;
        f.controller.activate();
        f.controller.didFail(f.lastRequest(), row.domain, row.code);
        EXPECT_EQ(f.state(), row.want) << row.domain << " " << row.code;
        f.controller.performNextStep();
        if (std::string(row.step) == "activate") {
            // The retry is the second request after the activation that failed, and the old
            // failure is cleared at once, before any answer to the retry.
            EXPECT_EQ(f.submitted.size(), 2u) << row.code;
            EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled)) << row.code;
        } else {
            EXPECT_EQ(f.steps, (std::vector<std::string>{row.step})) << row.code;
        }
    }
}

TEST(CameraExtensionController, PropertiesAnswers) {
    ControllerFixture f;
    f.controller.refresh();
    // The properties set the state and the finish after them ends the request. That end matters
    // for the next refresh, which would be held back while one is pending.
    f.controller.foundProperties(f.lastRequest(), {{.enabled = true}});
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::on));
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    EXPECT_EQ(f.controller.pendingCount(), 0u);
    f.controller.refresh();
    f.controller.foundProperties(f.lastRequest(), {{.enabled = true, .uninstalling = true}});
    // An extension being uninstalled counts as not installed even though it is still reported as
    // enabled.
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled));
    f.controller.didFail(f.lastRequest(), kSystemExtensionErrorDomain, 1);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled)) << "a failed properties request changes nothing";
    f.controller.refresh();
    f.controller.foundProperties(f.lastRequest(), {{.awaitingUserApproval = true}});
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::waitingForApproval));
}

// Another copy of the app serves the camera: any request it answers shows
// that copy, the bridge stays off, a retry asks again, and once no copy serves
// it any more the camera reads off.
TEST(CameraExtensionController, AnotherCopyServingTheCamera) {
    ControllerFixture f;
    f.controller.refresh();
    f.controller.servedElsewhere(f.lastRequest(), "/usr/bin/tarnwick");
    EXPECT_EQ(f.state(), CameraActivationState::servedByOtherCopy("/usr/bin/tarnwick"));
    // The other copy's path is part of the state's equality, so a change of the serving copy is a
    // change of state.
    EXPECT_NE(f.state(), CameraActivationState::servedByOtherCopy("/opt/tarnwick/tarnwick"));
    EXPECT_NE(f.state(), CameraActivationState::failed(CameraInstallFailure::other));
    // servedElsewhere ends the request by itself; no didFinish has to follow, unlike the answer
    // with properties.
    EXPECT_EQ(f.controller.pendingCount(), 0u);
    EXPECT_EQ(f.running.back(), false);
    f.controller.servedElsewhere(f.lastRequest(), "/elsewhere");
    EXPECT_EQ(f.state().servedBy, "/usr/bin/tarnwick") << "an answer to no pending request changes nothing";

    // The next step for a camera served elsewhere is a new activation. The state reads
    // notInstalled until the answer, which here names the other copy again.
    f.controller.performNextStep();
    ASSERT_EQ(f.submitted.back().second, SystemExtensionRequestKind::activate);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled));
    f.controller.servedElsewhere(f.lastRequest(), "/usr/bin/tarnwick");
    EXPECT_EQ(f.state().failure, CameraInstallFailure::otherCopy);
    EXPECT_TRUE(f.steps.empty()) << "no product page for another copy";

    f.controller.refresh();
    // An empty list of properties means that no extension was found, which clears the other copy's
    // state.
    f.controller.foundProperties(f.lastRequest(), {});
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled));

    ControllerFixture without(false);
    without.controller.servedElsewhere(1, "/usr/bin/tarnwick");
    EXPECT_EQ(without.state(), CameraActivationState::of(Case::unavailable));
}

// The extension of a camera that is on ends while the app runs: the state
// says it does not run and the bridge stops, while the extension is followed
// still; once it serves again the camera is on again. Try Again starts it,
// and turning the camera off takes the choice back even while it is ended.
TEST(CameraExtensionController, AnExtensionThatEndsAndServesAgain) {
    ControllerFixture f;
    // Nothing was activated yet, so the end of an extension isn't this camera's and must not show
    // as a failure.
    f.controller.extensionEnded();
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled)) << "only a camera that is on ends";
    f.controller.activate();
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    ASSERT_EQ(f.state(), CameraActivationState::of(Case::on));
    EXPECT_EQ(f.followed.back(), true);

    f.controller.extensionEnded();
    EXPECT_EQ(f.state(), CameraActivationState::failed(CameraInstallFailure::notRunning));
    EXPECT_EQ(f.running.back(), false) << "nothing to feed";
    // Following has to go on through the failure, or nothing would report that the extension
    // serves again and the camera would stay off.
    EXPECT_EQ(f.followed.back(), true) << "it is followed until it serves again";
    f.controller.extensionServesAgain();
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::on));
    EXPECT_EQ(f.running.back(), true);

    // While a request is pending its answer decides.
    f.controller.extensionEnded();
    f.controller.refresh();
    f.controller.extensionServesAgain();
    // The refresh is still unanswered, so serving again is ignored here; the enabled property
    // below is what brings the camera back on.
    EXPECT_EQ(f.state().failure, CameraInstallFailure::notRunning);
    f.controller.foundProperties(f.lastRequest(), {{.enabled = true}});
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::on));
    f.controller.deactivate();
    f.controller.extensionEnded();
    // The extension ends as part of being turned off; showing notRunning now would report an
    // expected end as a failure. The finish below moves the state on.
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::on)) << "the turn-off is under way";
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    EXPECT_EQ(f.followed.back(), false);

    // Try Again starts it; the switch turns an ended camera off.
    f.controller.activate();
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    f.controller.extensionEnded();
    f.controller.performNextStep();
    // From notRunning the next step is an activation, which starts the extension again.
    EXPECT_EQ(f.submitted.back().second, SystemExtensionRequestKind::activate);
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    f.controller.extensionEnded();
    // Turning off must work from the notRunning failure too, not just from on, and sends a real
    // request to the system.
    f.controller.deactivate();
    EXPECT_EQ(f.submitted.back().second, SystemExtensionRequestKind::deactivate);
    f.controller.didFinish(f.lastRequest(), CameraExtensionController::FinishResult::completed);
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled));
    EXPECT_EQ(f.followed.back(), false);
    // Following has stopped by now, but a report may still arrive late; it must not undo the
    // choice to turn the camera off.
    f.controller.extensionServesAgain();
    EXPECT_EQ(f.state(), CameraActivationState::of(Case::notInstalled)) << "a camera turned off stays off";
}

}  // namespace
