// The garden scene on manual clocks: the model's opening, plays, touch and
// frames, and the widget that asks the motion clock for frames only while
// something moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <set>

#include "garden/TarnwickTree.hpp"
#include "garden/qt/GardenScene.hpp"
#include "garden/qt/GardenSceneModel.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/garden/GardenQtApp.hpp"
#include "tests/garden/GardenTestSupport.hpp"

namespace tarnwick {
namespace {

using testing::GardenWorld;

// Tests the garden scene at two levels, on clocks that move when a test says so. ModelRig drives a
// GardenSceneModel directly, while SceneRig puts the GardenScene widget into a MotionWindow and
// sends it Qt events. Both rigs move the wall clock ahead of the task clock, and SceneRig then
// advances the motion clock that hands out frames. A typical test opens the model or changes its
// preset, passes time to just before and just after an expected end, and reads the plays and the
// sim.
GardenPreset livePreset(double g, TarnGarden::Weather weather) {
    GardenPreset p;
    p.g = g;
    p.weather = weather;
    p.night = false;
    p.plays = true;
    return p;
}

// Tests add what else they need, such as a preset or streaming, to the returned copy before they
// build a rig, because the rig moves the options into the model.
GardenSceneModel::Options interactive() {
    GardenSceneModel::Options o;
    o.interactive = true;
    o.growsOnOpening = true;
    return o;
}

// A scene model on a manual clock over a garden of its own; noon in UTC.
struct ModelRig {
    // Members are destroyed in reverse order, so the model goes first, while the world, clock and
    // seed counter behind its ports still exist.
    GardenWorld world;
    ManualClock tasks{1000};
    std::shared_ptr<WickGarden> garden;
    // Handed out as 1, 2, 3 and so on, so that runs repeat exactly.
    uint64_t seeds = 0;
    std::unique_ptr<GardenSceneModel> model;

    explicit ModelRig(GardenSceneModel::Options options, GardenSceneModel::Environment environment = {},
                      std::function<void(UserDefaults&)> prepare = {}) {
        // Stored values must be written before the garden and the model are made, so that both
        // start from them.
        if (prepare) prepare(*world.defaults);
        garden = world.makeGarden();
        GardenSceneModel::Ports ports;
        ports.garden = garden;
        ports.clock = tasks.clock();
        // The ports capture this, so a rig must stay where it was built; a moved rig would leave
        // them pointing at the old object.
        ports.wallClock = [this] { return world.wall; };
        ports.seeds = [this] { return ++seeds; };
        ports.calendar = GardenCalendar::inTimeZone("UTC");
        ports.stageOverride = [] { return std::optional<int64_t>(); };
        model = std::make_unique<GardenSceneModel>(std::move(options), std::move(ports), 42, environment);
    }
    // The wall clock first, so that the tasks that fall due read the new time.
    void pass(double seconds) {
        world.wall += seconds;
        tasks.advance(seconds);
    }
};

class GardenSceneTest : public ::testing::Test {
protected:
    // The first call makes the application and later calls return at once, so it is shared by the
    // tests in the process. Widgets can't be built before it exists.
    void SetUp() override { testing::ensureGardenQtApplication(); }
};

TEST_F(GardenSceneTest, TheOpeningReplaysTheGrowthSinceTheLastLookOnce) {
    ModelRig rig(interactive(), {}, [](UserDefaults& d) {
        d.set(WickKeys::lastSeenGrowth, 2.0);
        d.set(WickKeys::treeGrowth, 2.5);
    });
    std::vector<std::pair<double, double>> told;
    rig.model->open();
    ASSERT_TRUE(rig.model->growthPlay());
    EXPECT_EQ(*rig.model->growthPlay(), (GardenGrowthPlay{2.0, 2.5, TWKitMotionMode::full}));
    // frame() takes its time as an argument, so the middle of the replay can be looked at while
    // the task clock stands still and the task that ends it has not run.
    rig.model->frame(rig.tasks.now() + 1.2);
    EXPECT_GT(rig.model->sim().plants.front().g, 2.0);
    EXPECT_LT(rig.model->sim().plants.front().g, 2.5);
    // The replay lasts about 2.4 s on the task clock: it is still there at 2.39 s and gone at 2.41
    // s.
    rig.pass(2.39);
    EXPECT_TRUE(rig.model->growthPlay());
    rig.pass(0.02);
    EXPECT_FALSE(rig.model->growthPlay());
    // No frame was drawn after the end, so ending the replay must itself put the plant at its
    // target.
    EXPECT_EQ(rig.model->sim().plants.front().g, 2.5);
    rig.model->open();
    EXPECT_FALSE(rig.model->growthPlay());
}

TEST_F(GardenSceneTest, OpeningWhileStreamingTellsTheGrowthButPlaysNothing) {
    GardenSceneModel::Options options = interactive();
    options.streaming = true;
    // Declared before the rig because the callback writes to it by reference. If the callback were
    // not called, told would stay empty and the comparison below would fail.
    std::optional<std::pair<double, double>> told;
    options.openingGrowth = [&](double shown, double target, TWKitMotionMode mode) {
        told = std::pair(shown, target);
        EXPECT_EQ(mode, TWKitMotionMode::still);
    };
    ModelRig rig(std::move(options), {}, [](UserDefaults& d) {
        d.set(WickKeys::lastSeenGrowth, 2.0);
        d.set(WickKeys::treeGrowth, 2.5);
    });
    rig.model->open();
    EXPECT_EQ(told, std::pair(2.0, 2.5));
    // The target shows at once, with no time passed and no frame drawn.
    EXPECT_EQ(rig.model->shownGrowth(), 2.5);
    EXPECT_FALSE(rig.model->growthPlay());
    EXPECT_FALSE(rig.model->play());
}

TEST_F(GardenSceneTest, AWeatherChangePlaysForItsLength) {
    struct Case {
        bool reduceMotion;
        double length;
    };
    // Lengths are in milliseconds and pass() takes seconds: for 4600 the checks fall at 4.599 s
    // and 4.601 s, for 240 at 0.239 s and 0.241 s.
    for (const Case& c : {Case{false, 4600}, Case{true, 240}}) {
        GardenSceneModel::Options options = interactive();
        options.preset = livePreset(4.2, TarnGarden::Weather::rain);
        GardenSceneModel::Environment environment;
        environment.reduceMotion = c.reduceMotion;
        ModelRig rig(std::move(options), environment);
        GardenPreset snow = livePreset(4.2, TarnGarden::Weather::snow);
        rig.model->setPreset(snow);
        ASSERT_TRUE(rig.model->play()) << c.reduceMotion;
        // This reference points into the model's play, so it is read before time passes and the
        // play goes away.
        const GardenPlay& play = *rig.model->play();
        EXPECT_EQ(play.milliseconds, c.length);
        EXPECT_EQ(play.fromKind, GardenWeatherKind::rain);
        EXPECT_EQ(play.kind, GardenWeatherKind::snow);
        EXPECT_EQ(play.to, GardenStage::youngTree);
        rig.pass(c.length / 1000 - 0.001);
        EXPECT_TRUE(rig.model->play());
        rig.pass(0.002);
        EXPECT_FALSE(rig.model->play());
    }
}

TEST_F(GardenSceneTest, AStageChangeAloneOrAHiddenWindowPlaysNothing) {
    GardenSceneModel::Options options = interactive();
    options.preset = livePreset(5.2, TarnGarden::Weather::rain);
    ModelRig rig(std::move(options));
    // Growth goes from 5.2 to 4.2 under the same rain, so there is no weather change to play.
    rig.model->setPreset(livePreset(4.2, TarnGarden::Weather::rain));
    EXPECT_FALSE(rig.model->play());
    rig.model->setVisible(false);
    // The same change from rain to snow plays in a visible scene, as the test above shows; here
    // the hidden window holds it back.
    rig.model->setPreset(livePreset(4.2, TarnGarden::Weather::snow));
    EXPECT_FALSE(rig.model->play());
}

TEST_F(GardenSceneTest, AFrameLongAfterTheLastStepsOnlyAThirtiethOfASecond) {
    ModelRig rig(interactive());
    // The first frame sets the time that the next one is measured from.
    rig.model->frame(10);
    const double t = rig.model->sim().t;
    rig.model->frame(12);
    // The gap is 2 s but the step is held to 0.033 s, so the scene does not jump after a pause.
    // The tolerance is tight enough that exactly 1/30 would fail.
    EXPECT_NEAR(rig.model->sim().t - t, 0.033, 1e-12);
    rig.model->frame(11);  // earlier than the last: no step
    EXPECT_NEAR(rig.model->sim().t - t, 0.033, 1e-12);
}

TEST_F(GardenSceneTest, ThePresetDrySpellMakesTheSceneThirsty) {
    GardenSceneModel::Options options;
    GardenPreset p = livePreset(0.5, TarnGarden::Weather::clear);
    // The weather stays clear in both presets, so the dry days alone decide: 10 make the scene
    // thirsty and 2 do not.
    p.dryDays = 10;
    options.preset = p;
    ModelRig rig(options);
    EXPECT_EQ(rig.model->sceneState().kind, GardenWeatherKind::thirsty);
    p.dryDays = 2;
    rig.model->setPreset(p);
    EXPECT_EQ(rig.model->sceneState().kind, GardenWeatherKind::clear);
}

TEST_F(GardenSceneTest, TheSceneKeyWritesNonFiniteTotalsAsWords) {
    GardenSceneInputs in;
    in.treeGrowth = 2.5;
    in.sunHours = std::numeric_limits<double>::infinity();
    in.moonHours = std::nan("");
    in.hour = 13.5;
    // The hour is written in minutes, 13.5 * 60 = 810, and a missing hour becomes -1.
    EXPECT_EQ(GardenSceneModel::sceneKey(in), "2.5|inf|nan|clear|0|false|false|810");
    // A finite total can be written as inf too, when it is as large as 1e300.
    in.sunHours = 1e300;
    in.hour.reset();
    EXPECT_EQ(GardenSceneModel::sceneKey(in), "2.5|inf|nan|clear|0|false|false|-1");
}

TEST_F(GardenSceneTest, TheMoonPhaseFollowsTheSynodicMonth) {
    const double newMoon = 947182440.0;  // 2000-01-06 18:14 UTC
    EXPECT_NEAR(GardenSceneModel::moonPhase(newMoon), 0, 1e-12);
    EXPECT_NEAR(GardenSceneModel::moonPhase(newMoon + 29.530588853 * 86400 / 2), 0.5, 1e-9);
    // A quarter month before the new moon gives 0.75 and not -0.25: the phase wraps round for
    // times before the reference.
    EXPECT_NEAR(GardenSceneModel::moonPhase(newMoon - 29.530588853 * 86400 / 4), 0.75, 1e-9);
}

// ---- the widget on a window root with a manual motion clock

struct SceneRig {
    GardenWorld world;
    ManualClock tasks{1000};
    std::shared_ptr<ManualMotionClock> motion = std::make_shared<ManualMotionClock>(0);
    std::set<uint32_t> streamed;
    GardenScene* scene = nullptr;
    // Declared after the motion clock and the streamed set that its sources use, so it is
    // destroyed while they still exist.
    std::unique_ptr<MotionWindow> window;
    uint64_t seeds = 0;

    explicit SceneRig(GardenSceneModel::Options options) {
        GardenScene::Sources sources;
        sources.options = std::move(options);
        sources.garden = world.makeGarden();
        sources.seeds = [this] { return ++seeds; };
        sources.simSeed = 42;
        sources.clock = tasks.clock();
        sources.wallClock = [this] { return world.wall; };
        sources.calendar = GardenCalendar::inTimeZone("UTC");
        scene = new GardenScene(std::move(sources));
        MotionWindow::Sources root;
        root.clock = motion;
        // Fixed here so that the plays don't depend on the motion setting of the machine that runs
        // the tests.
        root.reduceMotion = [] { return false; };
        root.streamedScreens = [this] { return streamed; };
        root.screenID = [](const QScreen*) { return std::optional<uint32_t>(2); };
        window = std::make_unique<MotionWindow>(scene, std::move(root));
        // The mouse tests count on the width of 200: x 100 is the centre, and a move of 40 is a
        // fifth of the width.
        window->resize(200, 101);
        window->move(400, 400);  // away from the pointer, which rests at the screen's corner
        window->show();
        // Lets the show and its exposure reach the scene before a test looks at it.
        testing::processGardenEvents();
        scene->model().setAppActive(true);
    }
    // Moves both clocks on in display frames.
    void pass(double seconds) {
        // The small margin keeps rounding in the sum of sixtieths from adding a frame: 0.5 s is
        // meant to be 30 steps, not 31.
        for (double done = 0; done < seconds - 1e-9; done += 1.0 / 60) {
            world.wall += 1.0 / 60;
            tasks.advance(1.0 / 60);
            // The motion clock counts in milliseconds, the other two in seconds.
            motion->advance(1000.0 / 60, 1000.0 / 60);
        }
        testing::processGardenEvents();
    }
    void mouse(QEvent::Type type, double x, Qt::MouseButtons buttons) {
        // `buttons` is what is still held after the event, so a release passes NoButton.
        // sendEvent() delivers at once, and the result can be read on the next line.
        QMouseEvent event(type, QPointF(x, 50), scene->mapToGlobal(QPointF(x, 50)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(scene, &event);
    }
};

TEST_F(GardenSceneTest, AnIdleSceneAsksForNoFrame) {
    SceneRig rig(interactive());  // noon: the opening plays a 1400 ms glow
    ASSERT_TRUE(rig.scene->model().play());
    rig.pass(0.5);
    // Half a second at one request per 1/30 s makes 15; the bounds leave room for where the first
    // and last fall.
    EXPECT_GE(rig.scene->frameRequests(), 13u);
    EXPECT_LE(rig.scene->frameRequests(), 16u);  // at most one per 1/30 s
    rig.pass(1.0);
    // 1.5 s have passed and the 1400 ms glow is over, so a further 3 s must not add to this count.
    const size_t settled = rig.scene->frameRequests();
    rig.pass(3.0);
    EXPECT_EQ(rig.scene->frameRequests(), settled);
    EXPECT_FALSE(rig.scene->wantsFrames());
    EXPECT_EQ(rig.motion->activeFrames(), 0u);
}

TEST_F(GardenSceneTest, AnUnexposedWindowAsksForNoFrameWhileAPlayRuns) {
    SceneRig rig(interactive());
    ASSERT_TRUE(rig.scene->model().play());
    // Visibility is switched on the model and the window stays shown. The play goes on by the task
    // clock, since 0.5 s is less than its 1.4 s, but asks for no frames.
    rig.scene->model().setVisible(false);
    const size_t before = rig.scene->frameRequests();
    rig.pass(0.5);
    EXPECT_TRUE(rig.scene->model().play());
    EXPECT_EQ(rig.scene->frameRequests(), before);
}

TEST_F(GardenSceneTest, DragsBendAndClicksPoke) {
    struct Case {
        double dx;
        std::optional<double> bend;
    };
    // The bend is 8 times the share of the width moved: 40 / 200 * 8 = 1.6. A move of -100 would
    // give -4 and is held to -3, and a move of 1 is too short to count as a drag.
    for (const Case& c : {Case{40, 1.6}, Case{1, std::nullopt}, Case{-100, -3}}) {
        SceneRig rig(interactive());
        rig.mouse(QEvent::MouseButtonPress, 100, Qt::LeftButton);
        rig.mouse(QEvent::MouseMove, 100 + c.dx, Qt::LeftButton);
        const auto& drag = rig.scene->model().sim().drag;
        EXPECT_EQ(drag ? std::optional(drag->bend) : std::nullopt, c.bend) << c.dx;
    }
    SceneRig rig(interactive());
    // Press and release at the same spot make a click, which pokes at 0 / 200 - 0.5 = -0.5.
    rig.mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    rig.mouse(QEvent::MouseButtonRelease, 0, Qt::NoButton);
    const GardenSim& sim = rig.scene->model().sim();
    EXPECT_EQ(sim.motes.size(), 8u);
    EXPECT_EQ(sim.touchSign, 1);  // a poke at -0.5 sways to the other side
    ASSERT_TRUE(sim.touchStart);
}

TEST_F(GardenSceneTest, HoverLeansAndStreamingReleasesTheTouch) {
    SceneRig rig(interactive());
    QHoverEvent hover(QEvent::HoverMove, QPointF(200, 50), QPointF(200, 50), QPointF(190, 50));
    QApplication::sendEvent(rig.scene, &hover);
    ASSERT_TRUE(rig.scene->model().sim().hover);
    // The pointer is at the right edge, half the width from the centre: 0.5 * 8 = 4.
    EXPECT_DOUBLE_EQ(rig.scene->model().sim().hover->lean, 4);
    EXPECT_DOUBLE_EQ(rig.scene->model().frameInterval(), 1.0 / 60);
    rig.mouse(QEvent::MouseButtonPress, 100, Qt::LeftButton);
    rig.mouse(QEvent::MouseMove, 160, Qt::LeftButton);
    ASSERT_TRUE(rig.scene->model().sim().drag);
    // The opening glow is still running here, as no time has passed, so streaming has to end the
    // play as well as the drag and the hover.
    rig.scene->setStreaming(true);
    EXPECT_FALSE(rig.scene->model().sim().drag);
    EXPECT_FALSE(rig.scene->model().sim().hover);
    EXPECT_FALSE(rig.scene->model().awake());
    EXPECT_FALSE(rig.scene->model().play());
    rig.pass(0.5);
    EXPECT_FALSE(rig.scene->wantsFrames());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(GardenSceneTextsTest, TheCaptionJoinsThePresentTexts) {
    EXPECT_EQ(gardenCaption("Young tree", "Rain today"), "Young tree. Rain today");
    // An empty text counts as missing, so no separator is left hanging.
    EXPECT_EQ(gardenCaption("Young tree", ""), "Young tree");
    EXPECT_EQ(gardenCaption(std::nullopt, "Rain today"), "Rain today");
    EXPECT_EQ(gardenCaption(std::nullopt, std::nullopt), "");
    EXPECT_EQ(std::string_view(weatherAttributionURL).substr(0, 8), "https://");
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Visible means exposed and not minimised: hiding or minimising the window
// makes the scene unseen, and showing it again opens it anew.
TEST_F(GardenSceneTest, TheWindowsExposureAndMinimisingDecideVisibility) {
    SceneRig rig(interactive());
    EXPECT_TRUE(rig.scene->model().visible());
    rig.window->hide();
    // Window changes can arrive as queued events, so they are let through before each look at the
    // model.
    testing::processGardenEvents();
    EXPECT_FALSE(rig.scene->model().visible());
    rig.window->show();
    testing::processGardenEvents();
    EXPECT_TRUE(rig.scene->model().visible());
    rig.window->setWindowState(Qt::WindowMinimized);
    testing::processGardenEvents();
    EXPECT_FALSE(rig.scene->model().visible());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST_F(GardenSceneTest, ReduceMotionEndsARunningReplayAtItsTargetWithAFade) {
    ModelRig rig(interactive(), {}, [](UserDefaults& d) {
        d.set(WickKeys::lastSeenGrowth, 2.0);
        d.set(WickKeys::treeGrowth, 2.5);
    });
    rig.model->open();
    rig.pass(1.0);
    GardenSceneModel::Environment reduced;
    reduced.reduceMotion = true;
    rig.model->setEnvironment(reduced);
    ASSERT_TRUE(rig.model->growthPlay());
    // The replay of 2.0 to 2.5 is replaced 1 s in by one that starts and ends at 2.5: nothing
    // grows any more, and what is left is a fade.
    EXPECT_EQ(*rig.model->growthPlay(), (GardenGrowthPlay{2.5, 2.5, TWKitMotionMode::reduced}));
    // 0.12 s is partway through the fade, which is over once 0.25 s have passed.
    const auto fading = rig.model->frame(rig.tasks.now() + 0.12);
    EXPECT_GT(fading.plantOpacity, 0.2);
    EXPECT_LT(fading.plantOpacity, 1);
    EXPECT_EQ(rig.model->sim().plants.front().g, 2.5);
    rig.pass(0.25);
    EXPECT_FALSE(rig.model->growthPlay());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The daylight minute finds the night: the scene wakes for 900 ms to show it.
TEST_F(GardenSceneTest, NightfallWakesTheSceneAWhile) {
    ModelRig evening(interactive());
    evening.world.wall = testing::at(19, 59, 30);
    // A model made in the evening, so that its daylight starts by day.
    GardenSceneModel::Ports ports;
    ports.garden = evening.garden;
    ports.clock = evening.tasks.clock();
    // The model calls back into `evening`, which is declared first and so outlives it.
    ports.wallClock = [&] { return evening.world.wall; };
    ports.seeds = [] { return uint64_t(1); };
    ports.calendar = GardenCalendar::inTimeZone("UTC");
    ports.stageOverride = [] { return std::optional<int64_t>(); };
    GardenSceneModel model(interactive(), std::move(ports), 1, {});
    EXPECT_FALSE(model.inputs().night);
    // Moves the wall clock from 19:59:30 to 20:00:30, across nightfall.
    evening.pass(60);
    EXPECT_TRUE(model.inputs().night);
    EXPECT_TRUE(model.awake());
    evening.pass(0.9);
    EXPECT_FALSE(model.awake());
}

}  // namespace
}  // namespace tarnwick
