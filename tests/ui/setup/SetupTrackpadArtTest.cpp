/*
 * Checks a picture that cross-fades between kinds of pointing device, from plain numbers up to
 * painted pixels. A time becomes a pose, the kinds and the pose become an ordered list of layers,
 * and a model hands out a token for a change that plays and counts its milliseconds once started
 * with that token. The view tests put the widget in a window root on a manual clock, so a change
 * needs a turn of the event loop to start and explicit advances to progress. They then compare
 * single pixels with the theme's colours.
 */
#include "ui/setup/qt/SetupTrackpadArt.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>
#include <set>

#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/setup/SetupArtifacts.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"

namespace tarnwick {
namespace {

using testing::setupArtifacts;

using Mode = TWKitMotionMode;
using Element = SetupTrackpadLayer::Element;
using Layer = SetupTrackpadLayer;
using Pose = SetupTrackpadArtPose;

// The defaults describe a settled, plain layer, so a case spells out only what differs, such as
// 0.25 and true for a green cable fading in.
Layer L(Element element, double opacity = 1, bool ok = false, double scale = 1) { return {element, opacity, ok, scale}; }

// ---- the pose and the elements on plain numbers

TEST(SetupTrackpadArtPoseTest, TheCrossFadeAndTheBadgeFollowTheirCurves) {
    struct Case {
        const char* name;
        std::string kind;
        // nullopt means there is no previous kind, while "" is a real kind, the trackpad on its
        // cable. Mixing them up would turn a cross-fade into a picture at rest.
        std::optional<std::string> previous;
        double ms;
        Mode mode;
        Pose expected;
    };
    // Expected poses read turn, checkScale, checkOpacity. The turn takes 240 ms but the badge's
    // spring runs until 740, so both ends have a row. Kinds other than ok keep both badge values
    // at 1 throughout, even at the start of a turn.
    const std::vector<Case> cases{
        {"no previous kind rests", "ok", std::nullopt, 0, Mode::full, {1, 1, 1}},
        {"the same kind rests", "bt", "bt", 0, Mode::full, {1, 1, 1}},
        {"still rests", "ok", "", 0, Mode::still, {1, 1, 1}},
        {"the start", "bt", "", 0, Mode::full, {0, 1, 1}},
        {"half way through the symmetric curve", "bt", "", 120, Mode::full, {0.5, 1, 1}},
        {"the cross-fade ends at 240", "mouse", "", 240, Mode::full, {1, 1, 1}},
        {"the badge starts at nothing", "ok", "", 0, Mode::full, {0, 0, 0}},
        {"the badge has settled at 740", "ok", "bt", 740, Mode::full, {1, 1, 1}},
        {"reduced: no spring, the badge fades with the turn", "ok", "", 120, Mode::reduced, {0.5, 1, 0.5}},
        {"reduced: a kind without a badge", "", "mouse", 120, Mode::reduced, {0.5, 1, 1}},
    };
    for (const Case& c : cases) {
        const Pose pose = Pose::at(c.kind, c.previous, c.ms, c.mode);
        EXPECT_NEAR(pose.turn, c.expected.turn, 1e-6) << c.name;
        EXPECT_NEAR(pose.checkScale, c.expected.checkScale, 1e-6) << c.name;
        EXPECT_NEAR(pose.checkOpacity, c.expected.checkOpacity, 1e-6) << c.name;
    }
}

TEST(SetupTrackpadArtPoseTest, TheBadgeIsOpaqueOnceItsScaleReachesAThirdAndOvershootsBeforeSettling) {
    // reachedThird latches: once the spring has touched a third, the badge must stay opaque for
    // the rest of the sweep, even if the scale were to dip again.
    bool faint = false, overshoots = false, reachedThird = false;
    for (double ms = 0; ms <= 740; ms += 1) {
        const Pose pose = Pose::at("ok", "", ms, Mode::full);
        if (pose.checkScale >= 1.0 / 3) reachedThird = true;
        if (reachedThird) {
            EXPECT_EQ(pose.checkOpacity, 1) << ms;
        } else {
            EXPECT_LT(pose.checkOpacity, 1) << ms;
        }
        // Needs a value strictly between 0 and 1, so a badge that jumped straight from hidden to
        // opaque would fail.
        faint = faint || (pose.checkOpacity > 0 && pose.checkOpacity < 1);
        overshoots = overshoots || pose.checkScale > 1.01;
    }
    EXPECT_TRUE(faint) << "the badge fades in while it is small";
    EXPECT_TRUE(overshoots) << "the spring passes 1 before it settles";
}

TEST(SetupTrackpadArtPoseTest, EachChangeCrossFadesOnlyWhatDiffers) {
    // Chosen so that each source of a number shows in the layers: what leaves gets 1 - 0.25 =
    // 0.75, what arrives gets 0.25, and the badge takes 0.5 as its scale.
    const Pose mid{0.25, 0.5, 1};
    struct Case {
        const char* name;
        std::string kind;
        std::optional<std::string> previous;
        Pose pose;
        std::vector<Layer> layers;
    };
    // Layers are compared in order, with the laptop first and the badge last. A turn of 1 drops
    // the outgoing layers even while a previous kind is given, which matters because the model
    // keeps that kind after the play. From "" to ok the plain cable stays at 1 beneath the green
    // one, so the line does not thin out halfway.
    const std::vector<Case> cases{
        {"settled trackpad and cable", "", std::nullopt, {}, {L(Element::laptop), L(Element::trackpad), L(Element::trackpadCable)}},
        {"an unknown kind draws like the empty one", "lamp", std::nullopt, {},
         {L(Element::laptop), L(Element::trackpad), L(Element::trackpadCable)}},
        {"the stay picture alone", "stay", "ok", mid, {L(Element::stay)}},
        {"leaving the stay picture is settled", "mouse", "stay", mid,
         {L(Element::laptop), L(Element::mouse), L(Element::mouseCable)}},
        {"a finished turn is settled", "bt", "", {1, 1, 1}, {L(Element::laptop), L(Element::trackpad), L(Element::arcs)}},
        {"the trackpad stays while the cable gives way to the arcs", "bt", "", mid,
         {L(Element::laptop), L(Element::trackpad), L(Element::trackpadCable, 0.75), L(Element::arcs, 0.25)}},
        {"the same cable stays whole under the green one, then the badge", "ok", "", mid,
         {L(Element::laptop),
          L(Element::trackpad),
          L(Element::trackpadCable, 1),
          L(Element::trackpadCable, 0.25, true),
          L(Element::badge, 1, false, 0.5)}},
        {"the mouse gives way to the trackpad, its cable to one starting lower", "", "mouse", mid,
         {L(Element::laptop),
          L(Element::mouse, 0.75),
          L(Element::trackpad, 0.25),
          L(Element::mouseCable, 0.75),
          L(Element::trackpadCable, 0.25)}},
        {"a settled ok picture keeps the springing badge", "ok", "", {1, 1.1, 1},
         {L(Element::laptop), L(Element::trackpad), L(Element::trackpadCable, 1, true), L(Element::badge, 1, false, 1.1)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setupTrackpadLayers(c.kind, c.previous, c.pose), c.layers) << c.name;
    }
}

// change returns a token only when the change should play, and start must hand that token back
// with the current time. Until then the model reports 0 ms whatever time it is asked about; a
// change that does not play goes straight to 740.
TEST(SetupTrackpadArtModelTest, StayAndStillSwitchAtOnceAndEveryOtherChangePlays) {
    struct Case {
        const char* name;
        std::string from, to;
        Mode mode;
        bool plays;
    };
    const std::vector<Case> cases{
        {"cable to arcs", "", "bt", Mode::full, true},
        {"reduced still cross-fades", "mouse", "", Mode::reduced, true},
        {"to stay", "", "stay", Mode::full, false},
        {"from stay", "stay", "ok", Mode::full, false},
        {"a streamed window", "", "ok", Mode::still, false},
        {"no change", "bt", "bt", Mode::full, false},
    };
    for (const Case& c : cases) {
        SetupTrackpadArtModel model(c.from);
        EXPECT_EQ(model.milliseconds(0), 740) << "idle and settled: " << c.name;
        const auto token = model.change(c.to, c.mode);
        EXPECT_EQ(model.shown(), c.to) << c.name;
        EXPECT_EQ(token.has_value(), c.plays) << c.name;
        EXPECT_EQ(model.previous().has_value(), c.plays) << c.name;
        EXPECT_EQ(model.milliseconds(5000), c.plays ? 0 : 740) << "before the clock starts: " << c.name;
        if (!c.plays) {
            EXPECT_EQ(model.pose(5000, c.mode), Pose{}) << c.name;
            continue;
        }
        EXPECT_EQ(*model.previous(), c.from);
        // With a start at 1000, time 1100 reads as 100 ms, and 9000 is capped at 740 instead of
        // reading 8000.
        ASSERT_TRUE(model.start(*token, 1000));
        EXPECT_EQ(model.milliseconds(1100), 100) << c.name;
        EXPECT_TRUE(model.moving(1100));
        EXPECT_EQ(model.milliseconds(9000), 740) << c.name;
        EXPECT_FALSE(model.moving(9000));
        EXPECT_EQ(model.previous(), c.from) << "kept after the play until the next change";
    }
}

// Each change replaces the pending token, so only the newest can start the count. The second
// change fades from bt, the kind shown when it arrived, although bt itself never started to play.
TEST(SetupTrackpadArtModelTest, AQuickSecondChangeVoidsTheFirstStartAndNoClockShowsTheEnd) {
    SetupTrackpadArtModel model("");
    const auto first = model.change("bt", Mode::full);
    const auto second = model.change("ok", Mode::full);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(model.start(*first, 1000)) << "a start posted for an older change does nothing";
    EXPECT_EQ(model.milliseconds(1500), 0);
    EXPECT_EQ(model.previous(), "bt");
    // An infinite start time stands for having no clock: the model then reports 740 at any time,
    // even 0.
    EXPECT_TRUE(model.start(*second, std::numeric_limits<double>::infinity()));
    EXPECT_EQ(model.milliseconds(0), 740) << "without a clock the change shows its end";
    EXPECT_EQ(model.pose(0, Mode::full), Pose{});
}

// ---- the widget in a window root on a manual clock

class ArtRig {
public:
    explicit ArtRig(QSize size = {220, 120}, bool reduceMotion = false, KitAppearance look = KitAppearance::light,
                    bool streamed = false)
        : look_(look) {
        // Qt needs the application object before the first widget, so this must stay ahead of the
        // content and window below.
        testing::ensureOffscreenSetupApp();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto sources = testing::manualSetupSources(clock_, reduceMotion);
        sources.appearance = [look] { return std::optional<KitAppearance>(look); };
        // The only screen (number 1) streamed to the iMac: a still window.
        if (streamed) sources.streamedScreens = [] { return std::set<uint32_t>{1}; };
        // The motion root stands inside the window, as in the app's walk window.
        window_ = std::make_unique<QWidget>();
        (new QVBoxLayout(window_.get()))->addWidget(new MotionWindow(content, sources));
        art_ = new SetupTrackpadArt("");
        art_->setFixedSize(size);
        layout->addWidget(art_);
        // The extra 60 leaves room for the layouts' margins around the fixed-size picture.
        window_->resize(size.width() + 60, size.height() + 60);
        window_->show();
        QCoreApplication::processEvents();
    }
    // A kind change, and the next turn of the main queue that starts the clock.
    void set(const std::string& kind) {
        art_->setKind(kind);
        QCoreApplication::processEvents();
    }
    void advance(double ms) { clock_->advance(ms); }
    // The drawing at twice its size on a transparent ground, kept as a PNG.
    QImage shoot(const std::string& name) const {
        QImage image(art_->size() * 2, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is saved and returned.
            QPainter p(&image);
            p.scale(2, 2);
            // DrawChildren without the window background flag keeps the ground transparent, so
            // alpha 0 in the tests means that nothing was painted there.
            art_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        // An empty name skips the file, for pictures that are only compared.
        if (!name.empty()) image.save(QString::fromStdString((setupArtifacts() / (name + ".png")).string()));
        return image;
    }
    // The colour at a point of the widget (at scale 1, a point of the 220 × 120 space).
    static QColor at(const QImage& image, double x, double y) {
        // The image has two pixels per point, so point (192, 26) is read at pixel (384, 52).
        return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
    }
    // Resolves with the rig's own appearance, so the same expectation holds in light and dark.
    QColor token(TWColorToken t) const { return toQColor(TWColor::resolve(t, look_)); }
    SetupTrackpadArt* art() const { return art_; }
    const std::shared_ptr<ManualMotionClock>& clock() const { return clock_; }

private:
    KitAppearance look_;
    // Declared before window_, so it is ready when the constructor body builds the sources, and
    // the window is destroyed before the rig lets go of the clock.
    std::shared_ptr<ManualMotionClock> clock_ = std::make_shared<ManualMotionClock>(1000);
    std::unique_ptr<QWidget> window_;
    SetupTrackpadArt* art_ = nullptr;
};

// Inside the badge, away from its tick; on the laptop's screen when there is no badge.
constexpr double kBadgeX = 192, kBadgeY = 26;
// Inside the mouse only, and inside the trackpad only.
constexpr double kMouseX = 42, kMouseY = 55, kPadX = 20, kPadY = 80;

TEST(SetupTrackpadArtViewTest, TheBadgeSpringsInOnTheWindowClock) {
    ArtRig rig;
    rig.set("ok");
    EXPECT_EQ(rig.art()->pose(), (Pose{0, 0, 0})) << "the clock starts at 0 on the next turn";
    // At 0 ms the badge is not visible yet, so this point still shows the laptop's screen; once
    // settled it shows the badge's colour.
    EXPECT_EQ(ArtRig::at(rig.shoot("trackpad-art-ok-0"), kBadgeX, kBadgeY), rig.token(TWColorToken::setupTile));
    rig.advance(120);
    const Pose mid = rig.art()->pose();
    EXPECT_GT(mid.turn, 0);
    EXPECT_LT(mid.turn, 1);
    rig.shoot("trackpad-art-ok-120");
    // 120 + 620 = 740, the exact end of the spring, where the pose must equal the default one
    // without a tolerance.
    rig.advance(620);
    EXPECT_EQ(rig.art()->pose(), Pose{});
    EXPECT_EQ(ArtRig::at(rig.shoot("trackpad-art-ok"), kBadgeX, kBadgeY), rig.token(TWColorToken::ok));
    rig.advance(20);
    EXPECT_EQ(rig.clock()->activeFrames(), 0u) << "no frames asked for at rest";
}

TEST(SetupTrackpadArtViewTest, TheMouseGivesWayToTheTrackpadIn240Milliseconds) {
    ArtRig rig;
    rig.set("mouse");
    // 800 is past the 740 end, so the mouse is fully settled before the next change starts from
    // it.
    rig.advance(800);
    const QImage mouse = rig.shoot("trackpad-art-mouse");
    EXPECT_EQ(ArtRig::at(mouse, kMouseX, kMouseY), rig.token(TWColorToken::setupTile));
    EXPECT_EQ(ArtRig::at(mouse, kPadX, kPadY).alpha(), 0);
    rig.set("");
    rig.advance(120);
    const QImage fading = rig.shoot("trackpad-art-mouse-to-trackpad-120");
    // Halfway through, each point is covered by one half-opaque shape, so its alpha should be near
    // 128 of 255. The wide bounds only rule out a shape that is still whole or already gone.
    for (const QColor c : {ArtRig::at(fading, kMouseX, kMouseY), ArtRig::at(fading, kPadX, kPadY)}) {
        EXPECT_GT(c.alpha(), 40);
        EXPECT_LT(c.alpha(), 215);
    }
    rig.advance(120);
    const QImage pad = rig.shoot("trackpad-art-mouse-to-trackpad-240");
    EXPECT_EQ(ArtRig::at(pad, kMouseX, kMouseY).alpha(), 0) << "the mouse is gone at 240 ms";
    EXPECT_EQ(ArtRig::at(pad, kPadX, kPadY), rig.token(TWColorToken::setupTile));
}

TEST(SetupTrackpadArtViewTest, ReducedMotionFadesTheBadgeWithoutTheSpring) {
    ArtRig rig({220, 120}, true);
    rig.set("ok");
    rig.advance(120);
    EXPECT_EQ(rig.art()->pose().checkScale, 1);
    // The badge's opacity follows the turn here, which is at one half after 120 of 240 ms.
    EXPECT_NEAR(rig.art()->pose().checkOpacity, 0.5, 0.02);
}

TEST(SetupTrackpadArtViewTest, OutsideAWindowRootInAStreamedWindowAndToStayThePictureSwitchesAtOnce) {
    // The loose picture is built without a rig, so the application has to be set up here first.
    testing::ensureOffscreenSetupApp();
    SetupTrackpadArt loose("mouse");
    loose.setKind("ok");
    QCoreApplication::processEvents();
    EXPECT_EQ(loose.pose(), Pose{}) << "no clock: the end at once";
    EXPECT_EQ(loose.kind(), "ok");

    ArtRig streamed({220, 120}, false, KitAppearance::light, true);
    // Confirms that the streamed screen really put the window in still mode; otherwise the checks
    // below would prove nothing about it.
    ASSERT_EQ(MotionWindow::contextOf(streamed.art()).mode(), Mode::still);
    streamed.set("ok");
    EXPECT_FALSE(streamed.art()->model().previous()) << "a streamed window switches at once";
    EXPECT_EQ(streamed.art()->pose(), Pose{});
    EXPECT_EQ(ArtRig::at(streamed.shoot(""), kBadgeX, kBadgeY), streamed.token(TWColorToken::ok));

    // A rig with full motion, so the instant switch can only come from the stay kind. The clock is
    // never advanced here.
    ArtRig rig;
    rig.set("stay");
    EXPECT_FALSE(rig.art()->model().previous());
    EXPECT_EQ(rig.clock()->activeFrames(), 0u);
    const QImage stay = rig.shoot("trackpad-art-stay");
    EXPECT_EQ(ArtRig::at(stay, 110, 30), rig.token(TWColorToken::setupTile)) << "the iMac's screen";
    // The other kinds show the laptop's screen at this point, so a clear pixel means the laptop
    // was left out.
    EXPECT_EQ(ArtRig::at(stay, 170, 40).alpha(), 0) << "no laptop";
}

TEST(SetupTrackpadArtViewTest, AWideViewDrawsAtScaleOneFromTheTopLeft) {
    ArtRig rig({440, 120});
    const QImage image = rig.shoot("trackpad-art-wide");
    EXPECT_EQ(ArtRig::at(image, 160, 40), rig.token(TWColorToken::setupTile)) << "the laptop's screen at scale 1";
    EXPECT_EQ(ArtRig::at(image, kPadX, kPadY), rig.token(TWColorToken::setupTile));
    // Samples every sixth point to the right of the 220-wide drawing, so a picture that was
    // stretched or centred in the 440-wide view would be caught.
    for (int x = 222; x < 440; x += 6) {
        for (int y = 0; y < 120; y += 6) ASSERT_EQ(ArtRig::at(image, x, y).alpha(), 0) << x << "," << y;
    }
}

TEST(SetupTrackpadArtViewTest, EveryKindPaintsInBothAppearancesAndAnUnknownOneLikeTheEmpty) {
    for (const KitAppearance look : {KitAppearance::light, KitAppearance::dark}) {
        const std::string suffix = look == KitAppearance::light ? "" : "-dark";
        ArtRig rig({220, 120}, false, look);
        // No advance is needed: the rig starts with the empty kind, and nothing is playing yet.
        const QImage empty = rig.shoot("trackpad-art-cable" + suffix);
        EXPECT_EQ(ArtRig::at(empty, 170, 40), rig.token(TWColorToken::setupTile));
        for (const std::string kind : {"bt", "mouse", "ok", "stay"}) {
            rig.set(kind);
            rig.advance(800);
            rig.shoot("trackpad-art-" + kind + "-settled" + suffix);
        }
        // The loop ended on stay, and leaving stay switches at once, so lamp can follow without a
        // wait and starts from the empty kind.
        rig.set("");
        rig.set("lamp");
        rig.advance(800);
        // Compares whole images, so any pixel left over from the kinds painted before would fail
        // too.
        EXPECT_EQ(rig.shoot(""), empty) << "an unknown kind draws like the empty one";
    }
}

}  // namespace
}  // namespace tarnwick
