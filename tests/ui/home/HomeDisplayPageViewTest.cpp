// The display page's widgets offscreen: the segments held by a closed lid, a
// live pick that waits for the segments, the dashes without controls, the
// resolution and colour profile menus' picks, the slider's fill on a manual
// clock, and pictures of the page in light and dark.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QSlider>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/home/qt/HomeSwapHost.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeText.hpp"

namespace tarnwick {
namespace {

using testing::homeText;

struct Page {
    ManualClock clock;
    HomeDisplayFacts facts;
    std::function<void()> changed, profilesChanged;
    int snapshots = 0;
    std::vector<DisplayMode> modes;
    std::vector<DisplayCapturePreset> presets;
    std::vector<ColourProfileChoice> profiles;
    std::function<void(const std::filesystem::path&)> sheet;
    std::unique_ptr<HomeDisplayPageView> view;

    explicit Page(PanelPhase phase, bool waitingAtCable = false, bool arrivedFromLive = false) {
        testing::ensureHomeQtApplication();
        facts.name = "Studio iMac";
        facts.phase = phase;
        facts.waitingAtCable = waitingAtCable;
        facts.preset = DisplayCapturePreset::crisp2160p60;
        facts.refreshHz = 60;
        facts.displayMode = DisplayMode::extend;
        facts.colourProfile = ColourProfileChoice::displayP3();
        facts.brightness = 0.5;
        HomeDisplayPageFeed feed;
        feed.facts = [this] { return facts; };
        feed.language = [] { return DisplaySenderLanguage::english; };
        feed.watch = [this](std::function<void()> c) -> std::shared_ptr<void> {
            changed = std::move(c);
            return nullptr;
        };
        feed.chooseDisplayMode = [this](DisplayMode m) { modes.push_back(m); };
        feed.choosePreset = [this](DisplayCapturePreset p) { presets.push_back(p); };
        feed.chooseColourProfile = [this](const ColourProfileChoice& c) { profiles.push_back(c); };
        feed.clock = clock.clock();
        feed.updateSnapshot = [this] { ++snapshots; };
        feed.watchProfiles = [this](std::function<void()> c) -> std::shared_ptr<void> {
            profilesChanged = std::move(c);
            return nullptr;
        };
        feed.arrivedFromLive = arrivedFromLive;
        view = std::make_unique<HomeDisplayPageView>(
            std::move(feed), [this](std::function<void(const std::filesystem::path&)> chosen) { sheet = chosen; });
        view->resize(720, 640);
    }
    template <class T>
    T* child(const char* name) {
        return view->findChild<T*>(name);
    }
    // The page reads again on the next turn of the main loop.
    void update() {
        if (changed) changed();
        QApplication::processEvents();
    }
};

// Reached as its stream ended, the page waiting at the cable starts its
// drawing with the sunset; reached otherwise, or not waiting there, it stands still.
TEST(HomeDisplayPageView, ArrivingFromLiveAtTheCableStartsWithTheSunset) {
    struct Case {
        bool waitingAtCable, arrivedFromLive;
        std::optional<TWHeaderPictureMove> move;
    } cases[] = {
        {true, true, TWHeaderPictureMove::sunset},
        {true, false, std::nullopt},
        {false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        Page page(PanelPhase::idle, c.waitingAtCable, c.arrivedFromLive);
        DisplayPreviewView* preview = nullptr;
        for (QWidget* w : page.view->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<DisplayPreviewView*>(w)) preview = p;
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->model().move(), c.move) << c.waitingAtCable << c.arrivedFromLive;
    }
}

TEST(HomeDisplayPageView, AClosedLidDisablesTheSegments) {
    Page page(PanelPhase::streaming);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(page.child<QAbstractButton>(("home.display.useAs." + std::to_string(i)).c_str())->isEnabled());
    page.facts.lidHolds = true;
    page.update();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(page.child<QAbstractButton>(("home.display.useAs." + std::to_string(i)).c_str())->isEnabled());
}

TEST(HomeDisplayPageView, AppearingAndAChangedProfileReadTheDisplayAgain) {
    Page page(PanelPhase::streaming);
    EXPECT_EQ(page.snapshots, 0);
    page.view->show();
    EXPECT_EQ(page.snapshots, 1) << "on appearing";
    ASSERT_TRUE(page.profilesChanged);
    page.profilesChanged();
    EXPECT_EQ(page.snapshots, 2) << "a display's colour profile changed";
}

TEST(HomeDisplayPageView, ALivePickShowsAtOnceAndAppliesAfterTheSegmentsMotion) {
    Page page(PanelPhase::streaming);
    auto* mirror = page.child<QAbstractButton>("home.display.useAs.1");
    mirror->click();
    EXPECT_TRUE(mirror->isChecked());
    EXPECT_TRUE(page.modes.empty());
    page.clock.advance(0.36);
    EXPECT_EQ(page.modes, std::vector<DisplayMode>{DisplayMode::mirror});
}

TEST(HomeDisplayPageView, WithoutControlsBothPictureRowsShowDashes) {
    Page page(PanelPhase::idle);
    page.view->show();
    EXPECT_FALSE(page.child<QComboBox>("home.display.resolution")->isVisible());
    EXPECT_FALSE(page.child<QComboBox>("home.display.colourProfile")->isVisible());
    EXPECT_EQ(page.child<TextSwapView>("home.display.brightnessPercent")->text(), QStringLiteral("\u2014"));
    page.facts.phase = PanelPhase::streaming;
    page.update();
    EXPECT_TRUE(page.child<QComboBox>("home.display.resolution")->isVisible());
    EXPECT_TRUE(page.child<QComboBox>("home.display.colourProfile")->isVisible());
    EXPECT_EQ(page.child<TextSwapView>("home.display.brightnessPercent")->text(), "50%");
}

TEST(HomeDisplayPageView, ResolutionPicksAKnownSizeOnly) {
    Page page(PanelPhase::streaming);
    auto* menu = page.child<QComboBox>("home.display.resolution");
    ASSERT_EQ(menu->count(), 4) << "the three sizes and the current 3840 × 2160";
    EXPECT_EQ(menu->currentIndex(), 3);
    emit menu->activated(3);
    EXPECT_TRUE(page.presets.empty()) << "the current size changes nothing";
    emit menu->activated(1);
    EXPECT_EQ(page.presets, std::vector<DisplayCapturePreset>{DisplayCapturePreset::smooth1800p60});
}

TEST(HomeDisplayPageView, CustomiseOpensTheSheetAndOnlyItsFileIsChosen) {
    Page page(PanelPhase::streaming);
    auto* menu = page.child<QComboBox>("home.display.colourProfile");
    ASSERT_EQ(menu->count(), 3) << "P3, sRGB and customise: the iMac names no colour space";
    EXPECT_FALSE(menu->toolTip().isEmpty());
    emit menu->activated(2);
    EXPECT_TRUE(page.profiles.empty());
    EXPECT_EQ(menu->currentIndex(), 0) << "the session's choice stays shown";
    ASSERT_TRUE(page.sheet);
    page.sheet("/p/panel.icc");
    EXPECT_EQ(page.profiles, std::vector<ColourProfileChoice>{ColourProfileChoice::custom("/p/panel.icc")});
    page.facts.ownProfileMatches = true;
    page.update();
    EXPECT_EQ(menu->count(), 4);
    EXPECT_TRUE(menu->toolTip().isEmpty());
    emit menu->activated(1);
    EXPECT_EQ(page.profiles.back(), ColourProfileChoice::sRGB());
}

TEST(HomeDisplayPageView, TheSliderFillsWhenTheControlsCome) {
    Page page(PanelPhase::idle);
    auto* slider = page.child<QSlider>("home.display.brightness");
    EXPECT_EQ(slider->value(), 0);
    page.facts.phase = PanelPhase::streaming;
    page.update();
    page.clock.advance(0.25);
    page.view->refresh();
    EXPECT_EQ(slider->value(), 0) << "still waiting";
    page.clock.advance(0.75);
    page.view->refresh();
    EXPECT_EQ(slider->value(), 500);
}

TEST(HomeDisplayPageView, FollowingThisComputerReplacesTheSlider) {
    Page page(PanelPhase::streaming);
    page.view->show();
    EXPECT_TRUE(page.child<QSlider>("home.display.brightness")->isVisible());
    page.facts.brightnessMode = LightMode::match;
    page.update();
    EXPECT_FALSE(page.child<QSlider>("home.display.brightness")->isVisible());
    EXPECT_EQ(page.child<KitText>("home.display.followingMac")->text().toStdString(), homeText("sender.home.following_mac"));
}

// The page's five blocks arrive one after another on the window's clock (the
// drawing's header first); under reduce motion they only fade, in place.
TEST(HomeDisplayPageView, TheBlocksArriveInTurn) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        Page page(PanelPhase::streaming);
        auto clock = std::make_shared<ManualMotionClock>(1000);
        MotionWindow::Sources sources;
        sources.clock = clock;
        sources.appearance = [] { return std::optional(KitAppearance::light); };
        sources.reduceMotion = [reduce] { return reduce; };
        auto* view = page.view.release();
        MotionWindow window(view, sources);
        window.resize(720, 640);
        window.show();
        QApplication::processEvents();
        std::vector<ArriveView*> blocks;
        for (QWidget* w : view->findChildren<QWidget*>())
            if (auto* a = dynamic_cast<ArriveView*>(w)) blocks.push_back(a);
        ASSERT_EQ(blocks.size(), 5u);
        std::sort(blocks.begin(), blocks.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        clock->advance(100);
        if (!reduce) {
            EXPECT_GT(blocks.front()->currentPose().opacity, 0.0) << "the header is on its way";
            EXPECT_EQ(blocks.back()->currentPose().opacity, 0.0) << "the last block waits its turn";
            EXPECT_GT(blocks.back()->currentPose().y, 0.0) << "and rests lower";
        } else {
            for (auto* b : blocks) EXPECT_EQ(b->currentPose().y, 0.0) << "no drop under reduce motion";
        }
        clock->advance(2000);
        for (auto* b : blocks) {
            EXPECT_DOUBLE_EQ(b->currentPose().opacity, 1.0);
            EXPECT_NEAR(b->currentPose().y, 0.0, 0.01);
        }
    }
}

// When the controls come, the picture section's dashes swap for the menus and
// the header's line for the live one, with the kit's text swap timing; a
// change that keeps the controls and the line's kind swaps nothing.
TEST(HomeDisplayPageView, ControlsAndTheHeaderLineSwapIn) {
    Page page(PanelPhase::idle);
    auto clock = std::make_shared<ManualMotionClock>(1000);
    MotionWindow::Sources sources;
    sources.clock = clock;
    sources.appearance = [] { return std::optional(KitAppearance::light); };
    sources.reduceMotion = [] { return false; };
    sources.arriveEnabled = false;
    auto* view = page.view.release();
    MotionWindow window(view, sources);
    window.resize(720, 640);
    window.show();
    QApplication::processEvents();
    auto hostOf = [view](const char* name) -> HomeSwapHost* {
        for (QWidget* w = view->findChild<QWidget*>(name); w; w = w->parentWidget())
            if (auto* host = dynamic_cast<HomeSwapHost*>(w)) return host;
        return nullptr;
    };
    HomeSwapHost* resolution = hostOf("home.display.resolution");
    HomeSwapHost* line = hostOf("home.display.line");
    ASSERT_TRUE(resolution && line);
    EXPECT_EQ(resolution->currentPose().opacity, 1.0);
    page.facts.phase = PanelPhase::streaming;
    page.update();
    clock->advance(30);
    EXPECT_LT(resolution->currentPose().opacity, 1.0) << "the menu waits for the dash to leave";
    EXPECT_LT(line->currentPose().opacity, 1.0);
    EXPECT_GT(resolution->currentPose().y, 0.0) << "and rises into place";
    clock->advance(400);
    EXPECT_EQ(resolution->currentPose().opacity, 1.0);
    EXPECT_EQ(line->currentPose().y, 0.0);
    page.facts.brightness = 0.2;
    page.update();
    clock->advance(30);
    EXPECT_EQ(resolution->currentPose().opacity, 1.0) << "the controls stayed";
    EXPECT_EQ(line->currentPose().opacity, 1.0) << "still the live line";
}

// While live, the header's line swaps in again when the Thunderbolt adapter
// stops holding or holds again; other changes of the live line (a locked iMac,
// another refresh) change its words in place.
TEST(HomeDisplayPageView, TheLiveLineSwapsWhenTheAdapterStopsHolding) {
    Page page(PanelPhase::streaming);
    auto clock = std::make_shared<ManualMotionClock>(1000);
    MotionWindow::Sources sources;
    sources.clock = clock;
    sources.appearance = [] { return std::optional(KitAppearance::light); };
    sources.reduceMotion = [] { return false; };
    sources.arriveEnabled = false;
    auto* view = page.view.release();
    MotionWindow window(view, sources);
    window.resize(720, 640);
    window.show();
    QApplication::processEvents();
    auto* line = view->findChild<KitText*>("home.display.line");
    ASSERT_NE(line, nullptr);
    auto* host = dynamic_cast<HomeSwapHost*>(line->parentWidget());
    ASSERT_NE(host, nullptr);
    struct Step {
        const char* name;
        std::function<void()> change;
        bool swaps;
        const char* key;  // the line's words afterwards, when they are one key's
    };
    const Step steps[] = {
        {"another refresh", [&] { page.facts.refreshHz = 30; }, false, nullptr},
        {"the adapter stops holding", [&] { page.facts.thunderboltNotHolding = true; }, true,
         "sender.cable.adapterNotRespondingUsingUSB"},
        {"still not holding", [&] { page.facts.refreshHz = 60; }, false, "sender.cable.adapterNotRespondingUsingUSB"},
        {"the iMac locks", [&] { page.facts.locked = true; }, false, "sender.panel.imac_locked"},
        {"the adapter holds again", [&] { page.facts.thunderboltNotHolding = false; }, true,
         "sender.panel.imac_locked"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        page.update();
        clock->advance(30);
        if (step.swaps) {
            EXPECT_LT(host->currentPose().opacity, 1.0) << "the line comes in again";
            EXPECT_GT(host->currentPose().y, 0.0);
        } else {
            EXPECT_EQ(host->currentPose().opacity, 1.0);
        }
        if (step.key) {
            EXPECT_EQ(line->text().toStdString(), homeText(step.key));
        }
        clock->advance(400);
        EXPECT_EQ(host->currentPose().opacity, 1.0);
    }
}

// The page keeps one layout at every width of the detail pane: the narrow
// pane and the wide one show the same blocks, none cut off on the right.
TEST(HomeDisplayPageView, NarrowAndWidePictures) {
    for (const int width : {440, 900}) {
        SCOPED_TRACE(width);
        Page page(PanelPhase::streaming);
        MotionWindow::Sources sources;
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [] { return std::optional(KitAppearance::light); };
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        auto* view = page.view.release();
        MotionWindow window(view, sources);
        window.resize(width, 720);
        window.show();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const QImage image = window.grab().toImage();
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        image.save(QString::fromStdString((folder / ("display-width-" + std::to_string(width) + ".png")).string()));
        for (const char* name : {"home.display.useAs", "home.display.resolution", "home.display.brightness"}) {
            auto* control = view->findChild<QWidget*>(name);
            ASSERT_TRUE(control) << name;
            const QRect at(control->mapTo(&window, QPoint(0, 0)), control->size());
            EXPECT_LE(at.right(), window.width()) << name << " stays inside the pane";
            EXPECT_GE(at.left(), 0) << name;
        }
    }
}

TEST(HomeDisplayPageView, PicturesInLightAndDark) {
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        Page page(PanelPhase::streaming);
        page.facts.model = "iMac19,1";
        page.facts.panelWidth = 5120;
        page.facts.panelHeight = 2880;
        page.update();
        MotionWindow::Sources sources;
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        auto* view = page.view.release();
        MotionWindow window(view, sources);
        window.resize(720, 640);
        window.show();
        QApplication::processEvents();
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        const QImage image = window.grab().toImage();
        EXPECT_FALSE(image.isNull());
        const bool dark = appearance == KitAppearance::dark;
        image.save(QString::fromStdString((folder / (dark ? "display-dark.png" : "display-light.png")).string()));
        EXPECT_EQ(qGray(image.pixel(5, image.height() - 5)) < 128, dark) << "the page's ground";
        const auto line = view->findChild<KitText*>("home.display.line")->text().toStdString();
        EXPECT_NE(line.find(homeText("sender.home.model_27_5k")), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tarnwick
