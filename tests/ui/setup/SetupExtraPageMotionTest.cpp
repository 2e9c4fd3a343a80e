// The extras page's feedback motion on a window root's manual clock, driven
// through the live page by the extras controller's state: the extra block
// shakes red each time the status turns bad after the page showed (not when
// it shows up bad, not again while it stays bad), and the art floats while
// the status waits, going on across redraws and dropping at once when the
// wait ends. Offscreen frames of a shake and a float.

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <variant>
#include <vector>

#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/RedShake.hpp"
#include "tests/ui/setup/SetupArtifacts.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupExtraPage.hpp"

namespace tarnwick {
namespace {

using testing::setupArtifacts;

using Camera = CameraExtraState::Case;
using Sound = SoundExtraFlow::State;
using Shown = std::variant<Sound, Camera>;

// One live extras page in a window root on a manual clock; the controller's
// state is set as the flows would set it.
struct LiveExtra {
    // The window's sources share this clock, so motion time passes only when a test calls
    // advance(); pumping events leaves it where it is.
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    // The sources get this field's address, so it is declared before root and outlives the window,
    // and a LiveExtra has to stay where it was built. A test that flips it calls root->refresh()
    // afterwards.
    bool streamed = false;
    std::unique_ptr<MotionWindow> root;
    std::shared_ptr<SetupExtrasController> controller = SetupExtrasController::make(SetupExtrasHooks{});
    // Not owned here: adding the page to the holder's layout makes the holder its parent.
    SetupExtraLivePage* page = nullptr;

    LiveExtra(SetupExtra extra, Shown first) {
        // The application must exist before any widget, and set() already pumps its events. The
        // controller takes the first state before the page is built, so the page shows up in that
        // state instead of turning to it, which is what the first step of each shake case relies
        // on.
        testing::ensureOffscreenSetupApp();
        set(first);
        SetupExtraLivePage::Ports ports;
        ports.text = [](const std::string& key, const LocalizationArguments& args) {
            return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
        };
        page = new SetupExtraLivePage(controller, extra, std::move(ports));
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        auto sources = testing::switchableSetupSources(clock, nullptr, &streamed);
        root = std::make_unique<MotionWindow>(holder, std::move(sources));
        // Qt goes through its whole show path, layout included, without putting a window on a
        // screen.
        root->setAttribute(Qt::WA_DontShowOnScreen);
        root->resize(root->sizeHint().expandedTo(QSize(520, 480)));
        root->refresh();
        root->show();
        settle();
    }
    void set(Shown shown) {
        // The variant's type picks which of the two extras changes. The camera always carries the
        // failure reason "other", whatever its case, so the steps of a test differ by the case
        // alone.
        if (auto* sound = std::get_if<Sound>(&shown)) controller->sound.set(SoundExtraFlow{*sound, false});
        else controller->camera.set(CameraExtraState{std::get<Camera>(shown), CameraInstallFailure::other, {}});
        settle();
    }
    void settle() {
        // Handling one event can post another, as when a redraw asks for a new layout, so a few
        // rounds are run. No motion time passes here.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    void advance(double ms) {
        clock->advance(ms, 5);
        QApplication::processEvents();
    }
    // Looked up by name on each call, because a redraw can replace the widgets and a kept pointer
    // would dangle. It gives null while the page has no extra block.
    TWRedShake* shake() const { return dynamic_cast<TWRedShake*>(page->findChild<QWidget*>("kit.redShake")); }
    SetupWaitingHold* hold() const {
        return dynamic_cast<SetupWaitingHold*>(page->findChild<QWidget*>("setup.waitingHold"));
    }
    void save(const char* name) const {
        root->grab().save(QString::fromStdString((setupArtifacts("extras") / name).string()));
    }
};

struct ShakeStep {
    Shown shown;
    // Whether entering this state starts a new shake; staying bad with another text does not
    // count.
    bool shakes;
};

struct ShakeCase {
    const char* name;
    SetupExtra extra;
    // It must hold at least one step, since the test reads front() to build the page.
    std::vector<ShakeStep> steps;  // the first is the state the page shows up in
};

TEST(SetupExtraPageMotionTest, TheBlockShakesEachTimeTheStatusTurnsBad) {
    const std::vector<ShakeCase> cases = {
        {"a page that shows up bad", SetupExtra::sound, {{Sound::failed, false}}},
        {"waiting, then the install fails", SetupExtra::sound,
         {{Sound::installing, false}, {Sound::failed, true}, {Sound::installing, false}, {Sound::failed, true}}},
        {"no status at first, then bad at once", SetupExtra::camera, {{Camera::notInstalled, false}, {Camera::blocked, true}}},
        {"bad with another text, then good, then bad again", SetupExtra::camera,
         {{Camera::waitingForApproval, false},
          {Camera::failed, true},
          {Camera::blocked, false},
          {Camera::on, false},
          {Camera::failed, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveExtra live(c.extra, c.steps.front().shown);
        // Step 0 is not set again, because the constructor has already put the page in it.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0) live.set(c.steps[i].shown);
            const double start = live.clock->now();
            // A twelfth of the 440 ms shake, about 36.7 ms in, where the block is well off its
            // place.
            live.advance(440.0 / 12);
            TWRedShake* shake = live.shake();
            // The type check has to come first: std::get<Camera> throws when the variant holds a
            // Sound. In this table the camera's notInstalled is the one state without a block.
            const bool hasBlock = !std::holds_alternative<Camera>(c.steps[i].shown) ||
                                  std::get<Camera>(c.steps[i].shown) != Camera::notInstalled;
            ASSERT_EQ(shake != nullptr, hasBlock) << "the extra block carries the shake";
            if (!shake) continue;
            if (c.steps[i].shakes) {
                // The absolute value lets the block be on either side of its place at this moment.
                EXPECT_GT(std::abs(shake->currentPose().x), 1) << "shaking " << live.clock->now() - start << " ms in";
                if (i == 1 && c.extra == SetupExtra::sound) live.save("sound-failed-shaking.png");
            } else {
                EXPECT_EQ(shake->currentPose(), MotionPose::identity());
            }
            // With the 36.7 ms before it this makes 536.7 ms, past the 440 ms of one shake. The
            // next step thus starts from rest, and what is left of an old shake can't pass for a
            // new one.
            live.advance(500);
            EXPECT_EQ(shake->currentPose(), MotionPose::identity()) << "one shake, 440 ms";
        }
    }
}

TEST(SetupExtraPageMotionTest, TheArtFloatsExactlyWhileTheStatusWaits) {
    struct FloatCase {
        const char* name;
        Shown shown;
        bool floats;
    };
    const std::vector<FloatCase> cases = {
        {"sound installing", Sound::installing, true},
        {"camera waiting for approval", Camera::waitingForApproval, true},
        {"camera waiting for the iMac", Camera::waitingForIMac, true},
        {"sound not installed (no status)", Sound::notInstalled, false},
        {"sound failed", Sound::failed, false},
        {"sound on", Sound::on, false},
        {"camera blocked", Camera::blocked, false},
    };
    for (const auto& [name, shown, floats] : cases) {
        SCOPED_TRACE(name);
        // The state's type decides which extra's page is opened, so a table row can't pair a sound
        // state with the camera page.
        const SetupExtra extra = std::holds_alternative<Sound>(shown) ? SetupExtra::sound : SetupExtra::camera;
        LiveExtra live(extra, shown);
        ASSERT_NE(live.hold(), nullptr) << "the art carries the hold";
        // The hold counts as running as soon as the wait begins, though the art stays level for
        // the first 1.6 s.
        EXPECT_EQ(live.hold()->running(), floats);
        // 1600 ms of waiting plus 850 ms of floating, a moment when the art stands 1.5 points
        // above its place.
        live.advance(2450);
        EXPECT_NEAR(live.hold()->currentPose().y, floats ? -1.5 : 0, 0.01);
    }
}

TEST(SetupExtraPageMotionTest, TheFloatGoesOnAcrossRedrawsAndDropsWhenTheWaitEnds) {
    LiveExtra live(SetupExtra::camera, Camera::waitingForApproval);
    // Exactly the end of the delay, so the float has had no time to move the art yet.
    live.advance(1600);
    EXPECT_DOUBLE_EQ(live.hold()->currentPose().y, 0) << "it waits 1.6 s";
    live.advance(850);
    live.save("camera-waiting-floating.png");
    // Another waiting state redraws the page: the new art floats on.
    live.set(Camera::waitingForIMac);
    // The clock has not moved since the last advance, so -1.5 can only be carried over from the
    // art before the redraw; a float begun anew would stand at 0.
    EXPECT_NEAR(live.hold()->currentPose().y, -1.5, 0.01);
    live.set(Camera::on);
    // Again no time has passed: the drop is immediate, not an animation back.
    EXPECT_FALSE(live.hold()->running());
    EXPECT_DOUBLE_EQ(live.hold()->currentPose().y, 0) << "back at once";
    // Waiting again starts afresh, 1.6 s later.
    live.set(Camera::waitingForIMac);
    // 850 ms lies inside the new 1600 ms delay, so the art is still level, although the same 850
    // ms lifted it when the first delay was already over.
    live.advance(850);
    EXPECT_DOUBLE_EQ(live.hold()->currentPose().y, 0);
}

// In a streamed window nothing floats and nothing shakes.
TEST(SetupExtraPageMotionTest, AStreamedWindowNeitherFloatsNorShakes) {
    LiveExtra live(SetupExtra::sound, Sound::installing);
    // The page was built in an unstreamed window, so the flag changes under a float that is
    // already running, and refresh() makes the window read its sources again.
    live.streamed = true;
    live.root->refresh();
    // The second field differs from the one set() passes, so the controller's value changes while
    // the status stays at installing.
    live.controller->sound.set(SoundExtraFlow{Sound::installing, true});
    live.settle();
    EXPECT_FALSE(live.hold()->running());
    live.set(Sound::failed);
    // The same moment at which the shake test finds the block more than a point off its place, so
    // a still block here means no shake rather than a check made too early.
    live.advance(440.0 / 12);
    ASSERT_NE(live.shake(), nullptr);
    EXPECT_EQ(live.shake()->currentPose(), MotionPose::identity());
}

}  // namespace
}  // namespace tarnwick
