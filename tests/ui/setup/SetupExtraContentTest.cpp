// The extras page's content for every extra and state, in the walk and on its
// own, and how the controller's state reads as the page's.

#include "tests/support/BuildTree.hpp"
#include "ui/setup/SetupExtraContent.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace tarnwick {
namespace {

using P = SetupExtraContent::Primary;
using SK = SetupExtraContent::Status::Kind;
using Sound = SoundExtraFlow::State;
using Cam = CameraExtraState::Case;
using F = SetupFoldersShown::Case;

// Filled by `echo` from all tests in this process and read by the last one, which empties it
// first.
std::set<std::string> looked;

// Echoes the key with its arguments, and notes every key looked up.
std::string echo(const std::string& key, const LocalizationArguments& args) {
    // The returned text is the key followed by its arguments, for instance
    // "sender.setup.extra.folders_on_title name=Studio". The expectations can therefore name keys
    // and values and do not change with a translation.
    looked.insert(key);
    std::string text = key;
    for (const auto& [name, value] : args) text += " " + name + "=" + value;
    return text;
}

SetupExtraContent make(const SetupExtraShown& shown, bool standalone = false, SetupExtraContent::Inputs in = {}) {
    // An empty name is replaced, so every test gets "Studio" unless it sets another. `standalone`
    // always comes from the parameter; a value set in `in` is overwritten.
    if (in.imacName.empty()) in.imacName = "Studio";
    in.standalone = standalone;
    return SetupExtraContent::make(shown, in, echo);
}

// The failure counts for the failed state, and `servedBy` for a failure caused by another copy.
// The defaults give the general failure line.
CameraExtraState camera(Cam kind, CameraInstallFailure failure = CameraInstallFailure::other, std::string servedBy = {}) {
    return {kind, failure, std::move(servedBy)};
}

TEST(SetupExtraContentTest, EveryStateHasItsTitleStatusButtonsAndAction) {
    struct Case {
        SetupExtraShown shown;
        std::string title;
        std::optional<std::string> line;
        std::optional<SK> status;
        // Title and action of the main button go together: where one is missing so is the other,
        // and the page has no main button.
        std::optional<std::string> primary;
        std::optional<P> action;
        // Whether there is a second button at all. Its text depends on where the page is shown, so
        // it is worked out in the loop.
        bool ghost;
        bool tall;
    };
    const std::string x = "sender.setup.extra.";
    // The three states that are on offer only the way forward and no second button. Installing
    // sound has no button of either kind, while waiting for the iMac and connecting the folders
    // keep the second one so that the user can leave. Another copy's failure joins two texts with
    // a space: the lead, then the path, or the "unknown" text if `servedBy` is empty.
    const std::vector<Case> cases = {
        {Sound::notInstalled, x + "sound_title", x + "sound_line", {}, "sender.setup.action.retry", P::setUp, true, false},
        {Sound::installing, x + "sound_installing_title", x + "sound_installing_line", SK::waiting, {}, {}, false, false},
        {Sound::on, x + "sound_on_title", {}, SK::ok, "sender.onboarding.continue", P::next, false, false},
        {Sound::failed, x + "sound_failed_title", x + "sound_failed_line", SK::bad, "sender.setup.action.retry", P::tryAgain, true, false},
        {camera(Cam::notInstalled), x + "camera_title", x + "camera_line", {}, x + "set_up", P::setUp, true, false},
        {camera(Cam::waitingForApproval), x + "camera_approval_title", x + "camera_approval_line", SK::waiting,
         "sender.setup.action.settings", P::openSettings, true, false},
        {camera(Cam::waitingForIMac), x + "camera_imac_title", x + "camera_imac_line", SK::waiting, {}, {}, true, false},
        {camera(Cam::on), x + "camera_on_title", x + "camera_on_line", SK::ok, "sender.onboarding.continue", P::next, false, false},
        {camera(Cam::blocked), x + "camera_blocked_title", x + "camera_blocked_line", SK::bad, "sender.alert.move_confirm",
         P::moveToApplications, true, false},
        {camera(Cam::failed), x + "camera_failed_title", x + "camera_failed_line", SK::bad, "sender.setup.action.retry",
         P::tryAgain, true, false},
        {camera(Cam::failed, CameraInstallFailure::thisCopy), x + "camera_failed_title", "sender.camera.failed_this_copy",
         SK::bad, "sender.camera.get_tarnwick", P::tryAgain, true, false},
        {camera(Cam::failed, CameraInstallFailure::needsPermission), x + "camera_failed_title",
         "sender.camera.failed_permission", SK::bad, "sender.setup.action.retry", P::tryAgain, true, false},
        {camera(Cam::failed, CameraInstallFailure::otherCopy, "/usr/bin/tarnwick"), x + "camera_failed_title",
         "sender.camera.other_copy_lead sender.camera.other_copy_text path=/usr/bin/tarnwick", SK::bad,
         "sender.setup.action.retry", P::tryAgain, true, false},
        {camera(Cam::failed, CameraInstallFailure::otherCopy), x + "camera_failed_title",
         "sender.camera.other_copy_lead sender.camera.other_copy_unknown", SK::bad, "sender.setup.action.retry",
         P::tryAgain, true, false},
        {camera(Cam::failed, CameraInstallFailure::notRunning), x + "camera_failed_title",
         "sender.camera.not_running_lead sender.camera.not_running_text", SK::bad, "sender.setup.action.retry",
         P::tryAgain, true, false},
        {SetupFoldersShown{F::sharing, false}, x + "folders_title", x + "folders_line", {}, x + "turned_on", P::turnedItOn,
         true, true},
        {SetupFoldersShown{F::sharingOff, false}, "sender.setup.error.file_sharing_off_title name=Studio",
         "sender.setup.error.file_sharing_off_line", SK::bad, "sender.setup.action.retry", P::turnedItOn, true, false},
        {SetupFoldersShown{F::connecting, false}, x + "folders_connecting_title name=Studio", {}, SK::waiting, {}, {}, true,
         false},
        {SetupFoldersShown{F::on, false}, x + "folders_on_title name=Studio", x + "folders_on_line", SK::ok,
         "sender.onboarding.continue", P::next, false, false},
        {SetupFoldersShown{F::failed, false}, x + "folders_failed_title", x + "folders_failed_line", SK::bad,
         "sender.setup.action.retry", P::tryAgain, true, false},
        {SetupFoldersShown{F::signIn, false}, x + "folders_sign_in_title name=Studio", x + "folders_sign_in_line", {},
         x + "sign_in", P::signIn, true, true},
        {SetupFoldersShown{F::signIn, true}, x + "folders_sign_in_title name=Studio", {}, {}, x + "sign_in", P::signIn, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto content = make(c.shown);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.line, c.line);
        // Only the kind of the status is compared, and an absent status is turned into an absent
        // kind so that both sides have the same type.
        EXPECT_EQ(content.status ? std::optional<SK>(content.status->kind) : std::nullopt, c.status);
        EXPECT_EQ(content.primaryTitle, c.primary);
        EXPECT_EQ(content.primaryAction, c.action);
        EXPECT_EQ(content.ghost, c.ghost ? std::optional<std::string>(x + "not_now") : std::nullopt);
        EXPECT_EQ(content.tall, c.tall);
        EXPECT_FALSE(content.standalone);
        // The position in the footer is the number of the extra's enum value, so renumbering
        // SetupExtra would change what the page says.
        const int position = static_cast<int>(setupExtraOf(c.shown));
        EXPECT_EQ(content.footer, x + "footer n=" + std::to_string(position) + " total=3");

        // On its own: the ghost cancels and the done button reads Done.
        const auto alone = make(c.shown, true);
        EXPECT_TRUE(alone.standalone);
        EXPECT_EQ(alone.ghost, c.ghost ? std::optional<std::string>(x + "cancel") : std::nullopt);
        // Only a button that leads on gets a new text. The others, and a missing one, are the same
        // in the walk and alone, and the action never differs.
        if (c.action == P::next) EXPECT_EQ(alone.primaryTitle, "sender.onboarding.done");
        else EXPECT_EQ(alone.primaryTitle, c.primary);
        EXPECT_EQ(alone.primaryAction, c.action);
    }
}

TEST(SetupExtraContentTest, SignInFieldsStepsAndFinePrint) {
    SetupExtraContent::Inputs in;
    // The account given in the inputs becomes the name already filled in.
    in.account = "kim";
    const auto first = make(SetupFoldersShown{F::signIn, false}, false, in);
    ASSERT_TRUE(first.fields);
    EXPECT_EQ(first.fields->name, "kim");
    EXPECT_EQ(first.fields->nameLabel, "sender.setup.extra.name");
    EXPECT_EQ(first.fields->passwordLabel, "sender.setup.extra.password");
    EXPECT_EQ(first.fields->refusedNote, std::nullopt);
    EXPECT_EQ(first.fine, "sender.setup.extra.folders_sign_in_fine");

    // After a refusal the note stands with the fields, and the line and the fine print both go.
    const auto refused = make(SetupFoldersShown{F::signIn, true}, false, in);
    ASSERT_TRUE(refused.fields);
    EXPECT_EQ(refused.fields->refusedNote, "sender.setup.extra.folders_refused");
    EXPECT_EQ(refused.fine, std::nullopt);
    EXPECT_EQ(refused.line, std::nullopt);

    const auto sharing = make(SetupFoldersShown{F::sharing, false});
    // The last value of a step is true for the first one only. Apart from that flag a step is its
    // number and its text.
    EXPECT_EQ(sharing.steps, (std::vector<SetupExtraContent::Step>{{1, "sender.setup.extra.folders_step1", true},
                                                                    {2, "sender.setup.extra.folders_step2", false}}));
    EXPECT_FALSE(sharing.fields);
    // An extra that has no steps gives an empty list.
    EXPECT_TRUE(make(Sound::notInstalled).steps.empty());
}

TEST(SetupExtraContentTest, VersionsChooseTheApprovalAndFileSharingLines) {
    SetupExtraContent::Inputs in;
    // macOS 14 has an approval line of its own; 15 takes the general one.
    in.macOSMajor = 14;
    EXPECT_EQ(make(camera(Cam::waitingForApproval), false, in).line, "sender.setup.extra.camera_approval_line_sonoma");
    in.macOSMajor = 15;
    EXPECT_EQ(make(camera(Cam::waitingForApproval), false, in).line, "sender.setup.extra.camera_approval_line");

    struct Case {
        std::optional<std::string> imacOS;
        const char* line;
    };
    // What counts is the number before the first dot: "14.2.1" is 14 and gets the line for 13 and
    // later, "12.7" is 12 and gets the older one. A version that is missing, empty or does not
    // start with a number, such as "x.1", also falls back to the older line.
    const std::vector<Case> cases = {
        {"13.0", "sender.setup.error.file_sharing_off_line_settings"},
        {"14.2.1", "sender.setup.error.file_sharing_off_line_settings"},
        {"12.7", "sender.setup.error.file_sharing_off_line"},
        {std::nullopt, "sender.setup.error.file_sharing_off_line"},
        {"x.1", "sender.setup.error.file_sharing_off_line"},
        {"", "sender.setup.error.file_sharing_off_line"},
    };
    for (const auto& c : cases) {
        in.imacOS = c.imacOS;
        EXPECT_EQ(make(SetupFoldersShown{F::sharingOff, false}, false, in).line, c.line) << c.imacOS.value_or("none");
    }
    // The same state now offers to show the setting on the iMac, with a text and an action of its
    // own, in place of the retry button the table above expects.
    in.canShowOnIMac = true;
    const auto show = make(SetupFoldersShown{F::sharingOff, false}, false, in);
    EXPECT_EQ(show.primaryTitle, "sender.drive.show_on_imac");
    EXPECT_EQ(show.primaryAction, P::showOnIMac);
}

// Without the desktop's media server no app can choose the camera: the
// camera's lines say so instead of promising it to every app.
TEST(SetupExtraContentTest, TheCameraLinesSayWhetherAppsCanChooseIt) {
    struct Case {
        Cam state;
        bool reachesApps;
        const char* line;
    };
    // Only the lines that speak of choosing the camera have a second form. While waiting for the
    // iMac the line stays the same even if apps cannot reach the camera.
    const std::vector<Case> cases = {
        {Cam::notInstalled, true, "sender.setup.extra.camera_line"},
        {Cam::notInstalled, false, "sender.setup.extra.camera_line_no_pipewire"},
        {Cam::on, true, "sender.setup.extra.camera_on_line"},
        {Cam::on, false, "sender.setup.extra.camera_on_line_no_pipewire"},
        {Cam::waitingForIMac, false, "sender.setup.extra.camera_imac_line"},
    };
    for (const auto& c : cases) {
        SetupExtraContent::Inputs in;
        in.cameraReachesApps = c.reachesApps;
        EXPECT_EQ(make(camera(c.state), false, in).line, c.line) << c.line;
    }
}

TEST(SetupExtraContentTest, TheControllersStateReadsAsThePages) {
    // Made without any hooks, so there is nothing to read a camera state from, and the page falls
    // back to "not installed".
    auto controller = SetupExtrasController::make({});
    EXPECT_EQ(setupExtraShown(*controller, SetupExtra::camera), SetupExtraShown(camera(Cam::notInstalled)))
        << "a camera not read yet";
    struct Case {
        FoldersExtraFlow flow;
        SetupFoldersShown shown;
    };
    using S = FoldersExtraFlow::Stage;
    // Two stages, checking and mounting, look the same to the user and both read as connecting.
    // The second flag turns sharing into sharing off, and the first marks the sign-in as refused.
    // The flow is filled by position, so the order of its fields matters here.
    const std::vector<Case> cases = {
        {{S::sharing, false, false, true}, {F::sharing, false}},
        {{S::sharing, false, true, true}, {F::sharingOff, false}},
        {{S::checking, false, false, true}, {F::connecting, false}},
        {{S::signIn, true, false, true}, {F::signIn, true}},
        {{S::mounting, false, false, true}, {F::connecting, false}},
        {{S::done, false, false, true}, {F::on, false}},
        {{S::failed, false, false, true}, {F::failed, false}},
    };
    for (const auto& c : cases) {
        // One controller serves all rows; each `set` replaces the whole flow, so nothing carries
        // over from the row before.
        controller->folders.set(c.flow);
        EXPECT_EQ(setupExtraShown(*controller, SetupExtra::folders), SetupExtraShown(c.shown));
    }
    controller->sound.set({Sound::installing, true});
    EXPECT_EQ(setupExtraShown(*controller, SetupExtra::sound), SetupExtraShown(Sound::installing));
}

TEST(SetupExtraContentTest, EveryKeyIsInEveryLanguage) {
    // Earlier tests in the same process have added keys as well. Emptying the set makes the result
    // the same whichever tests ran before.
    looked.clear();
    SetupExtraContent::Inputs in;
    // The loops go through both sides of each choice that changes a key: macOS 14 and 15, an iMac
    // before and from 13, with and without the button for showing it there, in the walk and alone.
    for (int major : {14, 15}) {
        in.macOSMajor = major;
        for (const char* os : {"12.0", "13.0"}) {
            in.imacOS = std::string(os);
            for (bool show : {false, true}) {
                in.canShowOnIMac = show;
                for (bool alone : {false, true}) {
                    in.cameraReachesApps = alone;  // both lines of the camera, with and without the media server
                    // The returned content is dropped; the calls are made for the keys that `echo`
                    // notes on the way.
                    for (auto s : {Sound::notInstalled, Sound::installing, Sound::on, Sound::failed}) make(s, alone, in);
                    // The failed state is in this list with the default failure, which brings in
                    // the general line; the failures with texts of their own follow below.
                    for (auto k : {Cam::failed, Cam::notInstalled, Cam::waitingForApproval, Cam::waitingForIMac, Cam::on,
                                   Cam::blocked})
                        make(camera(k), alone, in);
                    for (auto f : {CameraInstallFailure::thisCopy, CameraInstallFailure::blockedBySystem,
                                   CameraInstallFailure::stopped, CameraInstallFailure::needsPermission})
                        make(camera(Cam::failed, f), alone, in);
                    for (const std::string served : {"", "/usr/bin/tarnwick"})
                        make(camera(Cam::failed, CameraInstallFailure::otherCopy, served), alone, in);
                    for (auto k : {F::signIn, F::sharing, F::sharingOff, F::connecting, F::on, F::failed})
                        for (bool refused : {false, true}) make(SetupFoldersShown{k, refused}, alone, in);
                }
            }
        }
    }
    // Added by hand, so they are checked whether or not the calls above looked them up.
    for (const char* key : {"sender.setup.done.sound", "sender.camera.title", "sender.setup.done.folders",
                            "sender.setup.done.set_up"})
        looked.insert(key);
    for (const char* language : {"en", "de", "fr", "it", "zh"}) {
        std::ifstream file(testing::inSource("resources") / (std::string(language) + ".json"));
        // A language file that cannot be opened ends the test here, as every key would be reported
        // as missing otherwise.
        ASSERT_TRUE(file) << language;
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        // The quotes are part of what is searched, so a longer key cannot stand in for a shorter
        // one: "sender.setup.extra.camera_line_no_pipewire" does not count as
        // "sender.setup.extra.camera_line".
        for (const auto& key : looked) EXPECT_NE(text.find("\"" + key + "\""), std::string::npos) << language << " " << key;
    }
}

}  // namespace
}  // namespace tarnwick
