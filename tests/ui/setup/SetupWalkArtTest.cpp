/*
 * Tests the setup walk's drawings on two levels: models asked about plain times, and widgets
 * painted offscreen and probed at single points. A change that plays hands out a token, and time
 * starts to count when that token is given back to start the clock; a newer change makes an older
 * token worthless. Widgets do this on the next turn of the event loop, so the rigs process events
 * after showing a view and then move a manual clock by hand. Models outlive their views, which is
 * how a new page plays the change from the page before it. The saved pictures are for looking at;
 * the checks read the image in memory.
 */
#include "ui/setup/qt/SetupWalkArt.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>

#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/SetupArtMemory.hpp"
#include "ui/setup/qt/SetupStepArt.hpp"

namespace tarnwick {
namespace {

using Scene = SetupWalkScene;
using Mode = TWKitMotionMode;
using SetupWalkShapes::imacBodyIn;

std::filesystem::path walkArtifacts() {
    const auto dir = testing::testArtifacts("setup-walk");
    // Does nothing when the folder is already there, so it can run for each picture.
    std::filesystem::create_directories(dir);
    return dir;
}

// ---- the model on plain numbers

struct Played {
    // The model travels with the time its clock started, so a test writes p.at + 280 to ask for
    // the state 280 ms into the change.
    SetupWalkArtModel model;
    double at;
};

// A change at `at` whose clock starts one frame later, as the next turn of the main queue does.
Played play(const Scene& from, const Scene& to, Mode mode, double at = 1000) {
    Played p{SetupWalkArtModel(from), at};
    const auto token = p.model.change(to, mode, true, at);
    // No token means the model has already jumped to the new scene and there is no clock to start.
    if (token) {
        EXPECT_TRUE(p.model.startClock(*token, at));
    }
    return p;
}

TEST(SetupWalkArtModelTest, TheFoundIMacFliesToTheCablePlaceIn560Milliseconds) {
    Played p = play(Scene::imac(true), Scene::cable(false, false, false), Mode::full);
    // Must hold before the frames below are read, as they are optionals that are empty without a
    // flight.
    ASSERT_TRUE(p.model.imacFlies());
    // A frame includes the part below the body, and the flag tells which of the two sizes it is.
    // The large frame of 112 × 94 has a body of 112 × 70, the small one of 72 × 68 a body of 72 ×
    // 50.
    const SetupRect start = imacBodyIn(*p.model.leavingIMacFrame(p.at), false);
    EXPECT_EQ(start, (SetupRect{54, 12, 112, 70})) << "the leaving iMac's body where it was found";
    // Halfway in time need not be halfway in place, so the checks ask just that each value lies
    // strictly between its start and its end: x from 54 to 142, width from 112 to 72, height from
    // 70 to 50.
    const SetupRect mid = imacBodyIn(*p.model.imacFrame(p.at + 280), true);
    EXPECT_GT(mid.x, 54);
    EXPECT_LT(mid.x, 142);
    EXPECT_GT(mid.width, 72);
    EXPECT_LT(mid.width, 112);
    EXPECT_GT(mid.height, 50);
    EXPECT_LT(mid.height, 70);
    EXPECT_EQ(imacBodyIn(*p.model.imacFrame(p.at + 560), true), (SetupRect{142, 18, 72, 50}));
    EXPECT_FALSE(p.model.leavingIMacFrame(p.at + 560)) << "the found iMac is gone once landed";
    // The time read from the model stops at the length of the moment, so asking 5000 ms later does
    // not run past the end.
    EXPECT_EQ(p.model.milliseconds(p.at + 5000), SetupWalkMotion::duration(*p.model.moment(), Mode::full));
}

TEST(SetupWalkArtModelTest, ReducedMotionCrossFadesTheTwoIMacsIn240Milliseconds) {
    Played p = play(Scene::imac(true), Scene::cable(false, false, false), Mode::reduced);
    EXPECT_TRUE(p.model.imacCrossfades());
    // Without a flight the new frame is the final one from the first millisecond, while the old
    // one keeps its place until the fade is over.
    EXPECT_EQ(*p.model.imacFrame(p.at), (SetupRect{142, 18, 72, 68})) << "no flight: the new iMac stands in place";
    EXPECT_EQ(*p.model.leavingIMacFrame(p.at + 120), (SetupRect{54, 12, 112, 94}));
    // Under reduced motion this value is the progress of the cross-fade: between 0 and 1 at 120
    // ms, and 1 at 240.
    EXPECT_GT(p.model.flight(p.at + 120), 0);
    EXPECT_LT(p.model.flight(p.at + 120), 1);
    EXPECT_EQ(p.model.flight(p.at + 240), 1);
    EXPECT_FALSE(p.model.leavingIMacFrame(p.at + 240));
}

TEST(SetupWalkArtModelTest, StillOrNotPlayingSwapsAtOnce) {
    struct Case {
        Mode mode;
        bool playing;
    };
    // Two separate reasons not to play: the still mode, and a drawing that is not playing in
    // whatever mode it has.
    for (const Case c : {Case{Mode::still, true}, Case{Mode::full, false}, Case{Mode::reduced, false}}) {
        SetupWalkArtModel model(Scene::imac(true));
        // No token comes back, yet the change has been made: the frame asked for at the very same
        // time is already the cable place.
        EXPECT_FALSE(model.change(Scene::cable(false, false, false), c.mode, c.playing, 1000)) << "no clock to start";
        EXPECT_FALSE(model.previous());
        EXPECT_FALSE(model.moment());
        EXPECT_EQ(*model.imacFrame(1000), (SetupRect{142, 18, 72, 68}));
        EXPECT_FALSE(model.leavingIMacFrame(1000));
        EXPECT_FALSE(model.moving(1000));
    }
}

TEST(SetupWalkArtModelTest, AQuickSecondChangeVoidsTheFirstClockStart) {
    SetupWalkArtModel model(Scene::cable(false, false, false));
    const auto first = model.change(Scene::cable(false, true, false), Mode::full, true, 1000);
    const auto second = model.change(Scene::code("123456"), Mode::full, true, 1005);
    ASSERT_TRUE(first && second);
    // The second change came at 1005, before the first start was delivered, so the first token is
    // out of date. Accepting it would start the new change's time too early.
    EXPECT_FALSE(model.startClock(*first, 1010)) << "a start posted for an older change does nothing";
    // With no clock started, time stays at 0 however late the model is asked. Once started at
    // 1016, asking at 1116 gives 100.
    EXPECT_EQ(model.milliseconds(1500), 0);
    EXPECT_TRUE(model.startClock(*second, 1016));
    EXPECT_EQ(model.milliseconds(1116), 100);
    EXPECT_EQ(model.moment()->kind, SetupWalkMoment::Kind::tilesLand);
    EXPECT_EQ(model.previous()->kind, Scene::Kind::cable);
    // A repeated scene gives no token and leaves the generation at 2, so a page shown again with
    // the same content does not replay its drawing.
    EXPECT_FALSE(model.change(Scene::code("123456"), Mode::full, true, 1200)) << "the same scene changes nothing";
    EXPECT_EQ(model.generation(), 2u);
}

TEST(SetupWalkArtModelTest, TheWalkPagesGiveTheirScenes) {
    using Page = SetupAssistant::PairPage::Case;
    // One state is changed step by step and earlier fields stay set, so the order of the checks
    // matters.
    SetupPageState s;
    s.step = static_cast<int>(OnboardingStep::imacApp);
    EXPECT_EQ(setupWalkSceneOf(s, "", "Extend"), Scene::imac(false));
    s.imacName = "Studio";
    EXPECT_EQ(setupWalkSceneOf(s, "", "Extend"), Scene::imac(true));
    s.step = static_cast<int>(OnboardingStep::cable);
    s.cableConnected = true;
    s.cableIsUSB = true;
    s.cableStep = SetupAssistant::CableStep::localNetworkDenied;
    // The cable is connected, but the denied local network makes the step bad, and bad forces the
    // connected argument to false.
    EXPECT_EQ(setupWalkSceneOf(s, "", "Extend"), Scene::cable(true, false, true)) << "a bad step is never connected";
    s.cableCodeOffered = true;
    // An offered code wins over the cable drawing, even with the bad step still set.
    EXPECT_EQ(setupWalkSceneOf(s, "https://x/setup", "Extend"), Scene::cableCode("https://x/setup"));
    s.step = static_cast<int>(OnboardingStep::pairing);
    // The page holds a code in all five cases, but it is shown just for code and waitingForIMac. A
    // failed or connecting page gets the blank row, so a code that no longer helps is not left on
    // screen.
    for (auto [kind, scene] : {std::pair{Page::code, Scene::code("424242")}, {Page::waitingForIMac, Scene::code("424242")},
                               {Page::failed, Scene::blankCode()}, {Page::connecting, Scene::blankCode()},
                               {Page::paired, Scene::paired()}}) {
        s.pairPage = {kind, "424242", std::nullopt};
        EXPECT_EQ(setupWalkSceneOf(s, "", "Extend"), scene);
    }
    s.step = static_cast<int>(OnboardingStep::displayMode);
    EXPECT_EQ(setupWalkSceneOf(s, "", "iMac only"), Scene::pick("iMac only"));
    for (int step : {0, 1, 2, 7}) {
        s.step = step;
        // Steps without a walk drawing give an empty optional, not some default scene.
        EXPECT_FALSE(setupWalkSceneOf(s, "", "Extend")) << step;
    }
}

TEST(SetupWalkArtModelTest, ThePickWindowsFlyWithTheChoiceAndTheFirstGoesAsTheFlightEnds) {
    Played p = play(Scene::pick("Extend"), Scene::pick("iMac only"), Mode::full);
    // Halfway through the flight the first window is still solid and moving from the left towards
    // x 114, while the iMac's screen has begun to darken.
    const auto mid = p.model.pick(p.at + 280);
    EXPECT_GT(mid.first.x, 22);
    EXPECT_LT(mid.first.x, 114);
    EXPECT_EQ(mid.firstOpacity, 1) << "the first window stays until the flight ends";
    EXPECT_GT(mid.darkScreen, 0);
    // Past the 560 ms flight. The first window has landed and in the same moment gone from 1 to 0,
    // since its place is now drawn by the dark screen.
    const auto end = p.model.pick(p.at + 600);
    EXPECT_EQ(end.first, (SetupRect{114, 18, 82, 44}));
    EXPECT_EQ(end.firstOpacity, 0);
    EXPECT_EQ(end.darkScreen, 1);
    EXPECT_EQ(end.arrow, 0);
    Played reduced = play(Scene::pick("Extend"), Scene::pick("Mirror"), Mode::reduced);
    // Here the windows stand at the new choice's places at once, and the model names the old
    // choice so that the view can draw it fading out on top.
    const auto fading = reduced.model.pick(reduced.at + 100);
    EXPECT_EQ(fading.fadingChoice, "Extend") << "reduced motion cross-fades the windows";
    EXPECT_EQ(fading.first, (SetupRect{22, 48, 48, 26}));
}

// ---- the drawing in a window root on a manual clock

class WalkRig {
public:
    // Puts an empty window with a motion root on screen; page() then adds the drawing. The flag is
    // handed to the motion sources, which decide the mode the view plays in.
    explicit WalkRig(bool reduceMotion = false) {
        testing::ensureOffscreenSetupApp();
        auto* content = new QWidget;
        layout_ = new QVBoxLayout(content);
        // The motion root stands inside the window, as in the app's walk window.
        window_ = std::make_unique<QWidget>();
        (new QVBoxLayout(window_.get()))
            ->addWidget(new MotionWindow(content, testing::manualSetupSources(clock_, reduceMotion)));
        window_->resize(420, 260);
        window_->show();
    }
    // A walk drawing at scale 1.3 (the page's; 0.737 on a tall page), its scene
    // handed over as a new page would.
    SetupWalkArtView* page(const Scene& scene, double scale = 1.3) {
        // The old view goes first, as an old page does. Its model stays alive in the memory and
        // still knows the last scene.
        delete view_;
        scale_ = scale;
        // The function runs just for the first page. Later pages get the stored model back, still
        // at the old scene, and the view receives the new scene beside it; that difference is what
        // starts a change.
        view_ = new SetupWalkArtView(memory_->keep<SetupWalkArtModel>(
                                         "walk-drawing", [&] { return std::make_shared<SetupWalkArtModel>(scene); }),
                                     scene, true, scale, nullptr);
        layout_->addWidget(view_);
        view_->show();
        QCoreApplication::processEvents();  // the next turn: the clock starts
        return view_;
    }
    void advance(double ms) { clock_->advance(ms); }
    // The drawing at twice its size on a transparent ground, kept as a PNG.
    QImage shoot(const std::string& name) {
        QImage image(view_->size() * 2, QImage::Format_ARGB32);
        // A transparent ground lets the tests read opacity straight from a pixel's alpha.
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(2, 2);
            view_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        image.save(QString::fromStdString((walkArtifacts() / (name + ".png")).string()));
        return image;
    }
    // The colour at a point of the 220 × 120 space.
    QColor at(const QImage& image, double x, double y) const {
        // The drawing is centred in the view with (110, 60) at its middle. At scale 1.3 the point
        // (146, 90) lies 46.8 to the right and 39 below the view's centre; both are then doubled
        // because the picture is twice the size.
        const double px = view_->width() / 2.0 + (x - 110) * scale_, py = view_->height() / 2.0 + (y - 60) * scale_;
        return image.pixelColor(static_cast<int>(px * 2), static_cast<int>(py * 2));
    }
    SetupWalkArtView* view() const { return view_; }
    const std::shared_ptr<ManualMotionClock>& clock() const { return clock_; }

private:
    std::shared_ptr<ManualMotionClock> clock_ = std::make_shared<ManualMotionClock>(1000);
    std::shared_ptr<SetupArtMemory> memory_ = std::make_shared<SetupArtMemory>();
    // Declared after the clock and the memory, so it is destroyed before them and the view inside
    // it never loses either while alive.
    std::unique_ptr<QWidget> window_;
    QVBoxLayout* layout_ = nullptr;
    SetupWalkArtView* view_ = nullptr;
    double scale_ = 1.3;
};

// Resolved for the light look, the one whose colours the probes below expect.
QColor token(TWColorToken t) { return toQColor(TWColor::resolve(t, KitAppearance::light)); }

TEST(SetupWalkArtViewTest, CodeToPairedEndsAt1540WithTheGreenBadge) {
    WalkRig rig;
    rig.page(Scene::code("428913"));
    rig.shoot("walk-code");
    rig.page(Scene::paired());
    // Proves that the model was carried over: a fresh one would have no moment to play.
    EXPECT_EQ(rig.view()->model().moment()->kind, SetupWalkMoment::Kind::confirm);
    rig.advance(400);
    rig.shoot("walk-code-to-paired-400");
    rig.advance(1140);
    // 400 + 1140 ms reaches the end exactly, and the time stops there.
    EXPECT_EQ(rig.view()->model().milliseconds(rig.clock()->now()), 1540);
    EXPECT_EQ(rig.at(rig.shoot("walk-paired"), 146, 90), token(TWColorToken::ok));
    rig.advance(100);
    // A drawing that kept asking for frames at rest would keep the app awake for nothing.
    EXPECT_EQ(rig.clock()->activeFrames(), 0u) << "no frames asked for at rest";
}

TEST(SetupWalkArtViewTest, AFailedCodeRestsAsTheBlankRowAtOpacityPoint3) {
    WalkRig rig;
    rig.page(Scene::code("428913"));
    rig.page(Scene::blankCode());
    rig.advance(200);
    rig.shoot("walk-code-failing-200");
    rig.advance(1000);
    const QImage image = rig.shoot("walk-blank-code");
    // The first tile's well, away from its corners and its digit.
    const auto* view = rig.view();
    // The row is 297.2 wide and 54 high, measured in the view's own points and not in the
    // drawing's space, so the position is worked out here and not through at().
    const double left = (view->width() - 297.2) / 2, top = (view->height() - 54) / 2.0;
    const QColor well = image.pixelColor(static_cast<int>((left + 6) * 2), static_cast<int>((top + 27) * 2));
    // The ground is transparent, so an opaque well in a row at opacity 0.3 leaves an alpha of 0.3.
    EXPECT_NEAR(well.alphaF(), 0.3, 0.02);
    // Digits hidden by opacity alone would still be there for a screen reader.
    EXPECT_EQ(rig.view()->findChildren<QWidget*>("setup.digit").size(), 0) << "no digits left to read";
}

TEST(SetupWalkArtViewTest, TheCodeTilesHoldTheCodeAndLandOneAfterAnother) {
    WalkRig rig;
    rig.page(Scene::cable(false, true, false));
    // The bullet takes three bytes in UTF-8 but must fill one tile, the fifth; splitting by bytes
    // would put a broken piece there. The literal is cut in two because the 1 after it is a hex
    // digit and would join the escape.
    rig.page(Scene::code("4289\xE2\x80\xA2" "13"));  // a code's characters are Unicode characters
    const auto tiles = rig.view()->findChildren<QWidget*>("setup.digit");
    ASSERT_EQ(tiles.size(), 6);
    EXPECT_EQ(tiles[4]->property("digit").toString(), QString::fromUtf8("\xE2\x80\xA2"));
    // Tiles stand 47.8 apart from left edge to left edge. Between the third and fourth the
    // distance grows by 18.7, which turns the usual gap of 8.3 into 27.
    EXPECT_NEAR(tiles[3]->x() - tiles[2]->x(), 47.8 + 18.7, 1.0) << "a 27-point gap between the groups";
    EXPECT_NEAR(tiles[1]->x() - tiles[0]->x(), 47.8, 1.0);
    rig.advance(400);
    rig.shoot("walk-cable-to-code-400");
    rig.advance(1000);
    rig.shoot("walk-code-unicode");
}

TEST(SetupWalkArtViewTest, EveryScenePaints) {
    WalkRig rig;
    const std::vector<std::pair<Scene, std::string>> scenes{
        {Scene::imac(false), "walk-imac"},
        {Scene::imac(true), "walk-imac-found"},
        {Scene::cable(false, false, false), "walk-cable"},
        {Scene::cable(false, true, false), "walk-cable-connected"},
        {Scene::cable(true, true, true), "walk-cable-bad"},
        {Scene::cableCode("https://example.invalid/setup?imac=1"), "walk-cable-code"},
        {Scene::blankCode(), "walk-blank"},
        {Scene::paired(), "walk-paired-still"},
        {Scene::pick("Extend"), "walk-pick-extend"},
        {Scene::pick("Mirror"), "walk-pick-mirror"},
        {Scene::pick("iMac only"), "walk-pick-imac-only"},
    };
    // All scenes share one rig, so each is reached by a change from the one before it; 3000 ms
    // lets that change end before the picture is taken.
    for (const auto& [scene, name] : scenes) {
        rig.page(scene);
        rig.advance(3000);
        const QImage image = rig.shoot(name);
        if (scene.kind == Scene::Kind::cable && scene.connected) {
            // The scene that is both connected and bad must show the bad colour, so bad wins over
            // connected.
            EXPECT_EQ(rig.at(image, 106, 87), token(scene.bad ? TWColorToken::bad : TWColorToken::ok)) << name;
        }
        if (scene.kind == Scene::Kind::imac) {
            EXPECT_EQ(rig.at(image, 80, 30), QColor(0xEF, 0xE9, 0xE0)) << "the screen fill: " << name;
        }
    }
}

// Paired to the display mode, as the walk goes on, at both page scales: the
// "Extend" windows and the arrow are not there before their parts arrive and
// stand out on the screens once in.
TEST(SetupWalkArtViewTest, TheExtendWindowsAndArrowArriveOnTheScreensAtEitherScale) {
    struct Probe {
        const char* what;
        double x, y;
        TWColorToken colour;
    };
    const std::vector<Probe> probes{
        {"the laptop's window", 37, 57, TWColorToken::setupWindow},
        {"the laptop's window's edge", 22, 57, TWColorToken::setupText1},
        {"the iMac's window", 155, 36, TWColorToken::setupWindow},
        {"the iMac's window's edge", 155, 22, TWColorToken::setupText1},
        {"the arrow", 91, 50, TWColorToken::setupText1},
    };
    // Allows 24 steps per channel for edges blended by antialiasing. The bound on alpha matters
    // too: an empty pixel reads as black and could otherwise pass for dark ink.
    const auto close = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
               std::abs(a.blue() - b.blue()) <= 24 && a.alpha() >= 230;
    };
    for (const double scale : {1.3, 0.737}) {
        WalkRig rig;
        // The paired page has to come first: the arrival is the change from paired to the display
        // mode, which the assertion below confirms.
        rig.page(Scene::paired(), scale);
        rig.page(Scene::pick("Extend"), scale);
        ASSERT_EQ(rig.view()->model().moment()->kind, SetupWalkMoment::Kind::pairToUseAs);
        rig.advance(400);
        const std::string name = "walk-pick-arriving-" + std::to_string(static_cast<int>(scale * 1000));
        const QImage arriving = rig.shoot(name + "-400");
        for (const Probe& probe : probes) {
            // The edges and the arrow are tested for absence at 400 ms; the two window fills are
            // checked once the drawing has settled.
            if (probe.colour == TWColorToken::setupText1) {
                EXPECT_FALSE(close(rig.at(arriving, probe.x, probe.y), token(probe.colour)))
                    << probe.what << " before the options arrive, at scale " << scale;
            }
        }
        rig.advance(1500);
        const QImage settled = rig.shoot(name + "-end");
        for (const Probe& probe : probes)
            EXPECT_TRUE(close(rig.at(settled, probe.x, probe.y), token(probe.colour)))
                << probe.what << " at scale " << scale << ": " << rig.at(settled, probe.x, probe.y).name().toStdString();
    }
}

TEST(SetupWalkArtViewTest, TheFlightDrawsTheIMacBetweenItsPlaces) {
    WalkRig rig;
    rig.page(Scene::imac(true));
    rig.page(Scene::cable(false, false, false));
    rig.advance(280);
    const QImage mid = rig.shoot("walk-found-to-cable-280");
    // Asks the model at the rig's own time, so the numbers belong to the same instant as the
    // picture.
    const SetupRect flying = *rig.view()->model().imacFrame(rig.clock()->now());
    EXPECT_GT(flying.x, 54);
    EXPECT_LT(flying.x + flying.width, 205) << "on its way, the iMac has not reached its corner yet";
    // The landed iMac reaches from 142 to 214, so x 210 lies inside it at the end. On its way its
    // right edge is still left of 205, and the point must be empty.
    EXPECT_EQ(rig.at(mid, 210, 25).alpha(), 0);
    rig.advance(600);
    const QImage end = rig.shoot("walk-found-to-cable-end");
    EXPECT_EQ(rig.at(end, 80, 30).alpha(), 0) << "the found iMac's screen is gone";
    EXPECT_EQ(rig.at(end, 210, 25), QColor(0xEF, 0xE9, 0xE0)) << "the small iMac's screen";
}

TEST(SetupWalkArtViewTest, ReducedMotionCrossFadesAndAStreamedWindowSwaps) {
    WalkRig reduced(true);
    reduced.page(Scene::imac(true));
    reduced.page(Scene::cable(false, false, false));
    reduced.advance(120);
    const QImage fading = reduced.shoot("walk-found-to-cable-reduced-120");
    // At x 80 the old iMac, from 54 to 166, stands alone; the new one starts at 142. The alpha
    // here is therefore the old one's fade and nothing else.
    EXPECT_GT(reduced.at(fading, 80, 30).alpha(), 0);
    EXPECT_LT(reduced.at(fading, 80, 30).alpha(), 255) << "the old iMac fades where it stood";
    // 250 ms in all, just past the 240 of the cross-fade.
    reduced.advance(130);
    EXPECT_EQ(reduced.at(reduced.shoot("walk-found-to-cable-reduced-end"), 80, 30).alpha(), 0);
}

// ---- the permission, keyboard and finish drawings

class StepRig {
public:
    StepRig() {
        testing::ensureOffscreenSetupApp();
        auto* content = new QWidget;
        layout_ = new QVBoxLayout(content);
        // The motion root stands inside the window, as in the app's walk window.
        window_ = std::make_unique<QWidget>();
        (new QVBoxLayout(window_.get()))
            ->addWidget(new MotionWindow(content, testing::manualSetupSources(clock_)));
        window_->resize(300, 200);
        window_->show();
    }
    // Takes over the new view and deletes the one before it, so a test must not hold on to an
    // earlier view. The models are shared and live on.
    SetupStepArtView* put(SetupStepArtView* view) {
        delete view_;
        view_ = view;
        // Fixed to the drawing's own size, which is why at() below needs no centring or scale:
        // (110, 40) is simply pixel (220, 80).
        view_->setFixedSize(220, 120);
        layout_->addWidget(view_);
        view_->show();
        QCoreApplication::processEvents();
        return view_;
    }
    QImage shoot(const std::string& name) {
        QImage image(QSize(440, 240), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(2, 2);
            view_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        image.save(QString::fromStdString((walkArtifacts() / (name + ".png")).string()));
        return image;
    }
    static QColor at(const QImage& image, double x, double y) {
        return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
    }
    std::shared_ptr<ManualMotionClock> clock_ = std::make_shared<ManualMotionClock>(1000);
    // Open to the tests, which take their models from it to carry one from page to page.
    std::shared_ptr<SetupArtMemory> memory = std::make_shared<SetupArtMemory>();

private:
    std::unique_ptr<QWidget> window_;
    QVBoxLayout* layout_ = nullptr;
    SetupStepArtView* view_ = nullptr;
};

TEST(SetupStepArtTest, TheGrantPlaysOnTheNextPageAndEndsGreen) {
    using Kind = SetupStepArtView::Kind;
    StepRig rig;
    auto model = [&](bool v) {
        // The value v counts on the first call alone. The second call, with true, gets the stored
        // model that still stands at not granted, and so the new view has a change to play.
        return rig.memory->keep<SetupFlagArtModel>("permission", [&] { return std::make_shared<SetupFlagArtModel>(v, 520); });
    };
    rig.put(new SetupStepArtView(Kind::permission, model(false), false, true));
    EXPECT_EQ(StepRig::at(rig.shoot("permission-ask"), 110, 40), QColor(226, 88, 31));
    rig.put(new SetupStepArtView(Kind::permission, model(true), true, true));
    rig.clock_->advance(150);
    rig.shoot("permission-granting-150");
    // 550 ms in all, past the 520 the model was given. The same point turns from the asking colour
    // to the green one.
    rig.clock_->advance(400);
    EXPECT_EQ(StepRig::at(rig.shoot("permission-granted"), 110, 40), token(TWColorToken::ok));
}

TEST(SetupStepArtTest, AGrantTakenBackBeforeTheNextTurnShowsNotGranted) {
    SetupFlagArtModel model(false, 520);
    const auto first = model.change(true, Mode::full, true);
    ASSERT_TRUE(first);
    EXPECT_FALSE(model.change(false, Mode::full, true)) << "turning off shows at once";
    // The start posted for the grant arrives after it was taken back. It must be refused, or the
    // drawing would turn green without a permission.
    EXPECT_FALSE(model.start(*first, 1000));
    EXPECT_FALSE(model.shown());
    // A model at rest reports its full length at whatever time it is asked, so the view draws the
    // end of the change and not its beginning.
    EXPECT_EQ(model.milliseconds(1100), 520);
    EXPECT_FALSE(model.change(true, Mode::still, true)) << "a streamed window jumps to the end";
    EXPECT_EQ(model.milliseconds(0), 520);
}

TEST(SetupStepArtTest, TheKeyboardBadgeAndTheFinishPlayOnce) {
    StepRig rig;
    auto keyboard = std::make_shared<SetupFlagArtModel>(false, 740);
    // The same model goes to both views directly, without the memory, so the second view plays
    // from false to true.
    rig.put(new SetupStepArtView(SetupStepArtView::Kind::keyboard, keyboard, false, true));
    EXPECT_EQ(StepRig::at(rig.shoot("keyboard-waiting"), 186, 24).alpha(), 0) << "no badge";
    rig.put(new SetupStepArtView(SetupStepArtView::Kind::keyboard, keyboard, true, true));
    rig.clock_->advance(800);
    EXPECT_EQ(StepRig::at(rig.shoot("keyboard-done"), 186, 24), token(TWColorToken::ok));

    // The number is the time already played: 0 begins at the start, while 900 further down gives a
    // drawing that is finished from the outset.
    auto done = std::make_shared<SetupDoneArtModel>(0);
    rig.put(new SetupStepArtView(done, true));
    EXPECT_EQ(StepRig::at(rig.shoot("done-start"), 110, 9).alpha(), 0) << "the iMac fades in";
    // 950 ms is past the 900 the drawing lasts.
    rig.clock_->advance(950);
    EXPECT_EQ(StepRig::at(rig.shoot("done"), 110, 9), QColor(22, 18, 15));
    EXPECT_FALSE(done->appeared(Mode::full, true)) << "a finished drawing never replays";
    SetupDoneArtModel board(900);
    // Already at its end, the model has nothing to play even in full motion, so appearing starts
    // no clock.
    EXPECT_FALSE(board.appeared(Mode::full, true));
    EXPECT_EQ(board.milliseconds(0), 900);
}

}  // namespace
}  // namespace tarnwick
