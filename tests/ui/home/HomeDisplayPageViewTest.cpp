// The display page's widgets offscreen: the segments held by a closed lid, a
// live pick that waits for the segments (not on the streamed window), the
// dashes without controls, the resolution and colour profile menus' picks,
// the slider's fill on a manual clock, the Arrange button's transition, the
// drawn sunrise that follows the sunrise switch, the segments' cross-fade on a
// new arrangement, the custom profile's name read off the page, and pictures
// of the page in light and dark.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "display/DisplayModeController.hpp"
#include "ui/home/qt/HomeDisplayPageModeContent.hpp"
#include "ui/home/qt/HomeLightSection.hpp"
#include "ui/home/qt/HomeSwapHost.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeText.hpp"

namespace tarnwick {
namespace {

using testing::homeText;

// A window root on a manual clock with the light appearance; the blocks'
// arrival is off unless asked for.
MotionWindow::Sources windowSources(std::shared_ptr<ManualMotionClock> clock, bool reduce, bool streamed = false,
                                    bool arrive = false) {
    MotionWindow::Sources sources;
    sources.clock = std::move(clock);
    sources.appearance = [] { return std::optional(KitAppearance::light); };
    sources.reduceMotion = [reduce] { return reduce; };
    sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(1); };
    sources.streamedScreens = [streamed] { return streamed ? std::set<uint32_t>{1} : std::set<uint32_t>{}; };
    sources.arriveEnabled = arrive;
    return sources;
}

DisplayPreviewView* previewOf(QWidget* page) {
    for (QWidget* w : page->findChildren<QWidget*>())
        if (auto* p = dynamic_cast<DisplayPreviewView*>(w)) return p;
    return nullptr;
}

struct Page {
    ManualClock clock;
    HomeDisplayFacts facts;
    std::function<void()> changed, profilesChanged;
    int snapshots = 0;
    std::vector<DisplayMode> modes;
    std::vector<DisplayCapturePreset> presets;
    std::vector<ColourProfileChoice> profiles;
    std::function<void(const std::filesystem::path&)> sheet;
    std::vector<bool> sunrises;
    bool systemReducesMotion = false;
    bool anyStreaming = false;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    bool displaySettingsOpen = false;               // whether Arrange… opens the desktop's settings
    std::optional<DisplaySide> fixedDisplayPlace;   // where the display stands while nothing can move it
    // Profile names asked for, answered when the test says.
    std::vector<std::pair<std::filesystem::path, std::function<void(std::optional<std::string>)>>> nameReads;
    std::unique_ptr<HomeDisplayPageView> view;

    explicit Page(PanelPhase phase, bool waitingAtCable = false, bool arrivedFromLive = false,
                  DisplaySenderLanguage shownIn = DisplaySenderLanguage::english)
        : language(shownIn) {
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
        feed.language = [this] { return language; };
        feed.openDisplaysSettings = [this](std::function<void(bool)> opened) { opened(displaySettingsOpen); };
        feed.fixedDisplayPlace = [this] { return fixedDisplayPlace; };
        feed.watch = [this](std::function<void()> c) -> std::shared_ptr<void> {
            changed = std::move(c);
            return nullptr;
        };
        feed.chooseDisplayMode = [this](DisplayMode m) {
            modes.push_back(m);
            facts.displayMode = m;  // the session takes the arrangement
        };
        feed.choosePreset = [this](DisplayCapturePreset p) { presets.push_back(p); };
        feed.chooseColourProfile = [this](const ColourProfileChoice& c) { profiles.push_back(c); };
        feed.clock = clock.clock();
        feed.updateSnapshot = [this] { ++snapshots; };
        feed.watchProfiles = [this](std::function<void()> c) -> std::shared_ptr<void> {
            profilesChanged = std::move(c);
            return nullptr;
        };
        feed.arrivedFromLive = arrivedFromLive;
        feed.reduceMotion = [this] { return systemReducesMotion; };
        feed.anySessionStreaming = [this] { return anyStreaming; };
        feed.readProfileName = [this](const std::filesystem::path& file,
                                      std::function<void(std::optional<std::string>)> named) {
            nameReads.emplace_back(file, std::move(named));
        };
        // The session stores the switch's choice and tells the page.
        feed.light.setSunrise = [this](bool on) {
            sunrises.push_back(on);
            facts.sunriseOn = facts.light.sunriseEnabled = on;
            if (changed) changed();
        };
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

// A screen reader's press on a segment (the first action, the one it does
// on Enter) picks the arrangement as a click does; one segment is chosen.
TEST(HomeDisplayPageView, AScreenReadersPressOnASegmentPicksItsArrangement) {
    Page page(PanelPhase::streaming);
    page.facts.displayMode = DisplayMode::mirror;
    page.update();
    QAccessibleInterface* mirror = QAccessible::queryAccessibleInterface(page.child<QAbstractButton>("home.display.useAs.1"));
    QAccessibleInterface* extend = QAccessible::queryAccessibleInterface(page.child<QAbstractButton>("home.display.useAs.0"));
    ASSERT_EQ(extend->role(), QAccessible::RadioButton);
    ASSERT_TRUE(mirror->state().checked);
    auto* actions = extend->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(actions->actionNames().value(0));
    page.clock.advance(0.36);
    EXPECT_EQ(page.modes, std::vector<DisplayMode>{DisplayMode::extend}) << "the session was not told";
    page.update();
    std::vector<bool> checked;
    for (int i = 0; i < 3; ++i)
        checked.push_back(QAccessible::queryAccessibleInterface(
                              page.child<QAbstractButton>(("home.display.useAs." + std::to_string(i)).c_str()))
                              ->state()
                              .checked);
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false}));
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

// The page's six blocks arrive one after another on the window's clock (the
// drawing's header first, the sunrise section last in a block of its own);
// under reduce motion they only fade, in place.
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
        ASSERT_EQ(blocks.size(), 6u);
        std::sort(blocks.begin(), blocks.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        EXPECT_NE(blocks[4]->findChild<QWidget*>("home.display.colourAndEdges"), nullptr);
        EXPECT_EQ(blocks[4]->findChild<QWidget*>("home.display.sunriseSection"), nullptr);
        EXPECT_NE(blocks[5]->findChild<QWidget*>("home.display.sunriseSection"), nullptr);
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

// A live pick waits for the segments' motion as long as the window asks for
// it: 360 ms, 240 ms under reduce motion, and not at all on the window
// streamed to the iMac.
TEST(HomeDisplayPageView, ALivePickWaitsAsLongAsItsWindowsMotion) {
    struct Case {
        const char* name;
        bool reduce, streamed;
        double delay;
    } cases[] = {
        {"full motion", false, false, 0.36},
        {"reduce motion", true, false, 0.24},
        {"the streamed window", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(PanelPhase::streaming);
        auto* view = page.view.release();
        MotionWindow window(view, windowSources(std::make_shared<ManualMotionClock>(1000), c.reduce, c.streamed));
        window.resize(720, 640);
        window.show();
        QApplication::processEvents();
        ASSERT_EQ(window.context().streamedWindow, c.streamed);
        auto* mirror = view->findChild<QAbstractButton*>("home.display.useAs.1");
        mirror->click();
        EXPECT_TRUE(mirror->isChecked());
        if (c.delay > 0) {
            page.clock.advance(c.delay - 0.01);
            EXPECT_TRUE(page.modes.empty()) << "still waiting";
            EXPECT_EQ(view->useAs().pending(), std::optional(DisplayMode::mirror));
            page.clock.advance(0.01);
        } else {
            EXPECT_EQ(view->useAs().pending(), std::nullopt) << "nothing is held back";
        }
        EXPECT_EQ(page.modes, std::vector<DisplayMode>{DisplayMode::mirror});
    }
}

// Arrange… on a desktop without display settings: where nothing can move the
// display, the note says that its place is fixed and on which side it stands;
// elsewhere it says how to arrange the displays. In every language the note
// wraps within the page, drawn whole.
TEST(HomeDisplayPageView, ArrangeWithoutSettingsSaysWhereTheFixedDisplayStands) {
    const std::optional<DisplaySide> places[] = {DisplaySide::right, DisplaySide::left, DisplaySide::above,
                                                 DisplaySide::below, DisplaySide::same, std::nullopt};
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::italian, DisplaySenderLanguage::german,
                          DisplaySenderLanguage::french, DisplaySenderLanguage::chinese}) {
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(toString(language)) + " " + std::string(place ? toString(*place) : "movable"));
            Page page(PanelPhase::streaming, false, false, language);
            page.facts.source = DisplayCaptureSource::extendedDesktop;
            page.fixedDisplayPlace = place;
            auto clock = std::make_shared<ManualMotionClock>(1000);
            auto* view = page.view.release();
            MotionWindow window(view, windowSources(clock, false));
            window.resize(720, 640);
            window.show();
            QApplication::processEvents();
            auto* note = view->findChild<KitText*>("home.display.arrangeNote");
            auto* arrange = view->findChild<QPushButton*>("home.display.arrange");
            ASSERT_NE(note, nullptr);
            ASSERT_NE(arrange, nullptr);
            EXPECT_FALSE(note->isVisible());
            arrange->click();
            for (int i = 0; i < 30; ++i) QApplication::processEvents();
            ASSERT_TRUE(note->isVisible());
            EXPECT_EQ(note->text().toStdString(),
                      LocalizationStore::shared().text(arrangeNoteKey(place), language));
            EXPECT_EQ(note->text().contains("xrandr"), !place.has_value()) << "xrandr moves only a display it can reach";
            EXPECT_LE(note->mapTo(&window, QPoint(note->width(), 0)).x(), window.width()) << "the note runs past the page";
            EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "the note is cut";
            EXPECT_EQ(note->shownText(), note->text()) << "the note is elided";
            if (language == DisplaySenderLanguage::english && place == DisplaySide::right) {
                std::filesystem::create_directories(testing::testArtifacts("home"));
                window.grab().save(QString::fromStdString((testing::testArtifacts("home") / "display-arrange-fixed.png").string()));
            }
            page.displaySettingsOpen = true;
            arrange->click();
            QApplication::processEvents();
            EXPECT_FALSE(note->isVisible()) << "settings opened: no note";
        }
    }
}

// The Arrange button, shown only while live with the extended desktop, comes
// in with the kit's connect transition (after 600 ms, from 0.86 of its size)
// and fades out over 200 ms before it leaves; under reduce motion it fades
// over 240 ms both ways, and on the streamed window it comes and goes at once.
TEST(HomeDisplayPageView, TheArrangeButtonComesAndGoesWithTheConnectTransition) {
    struct Case {
        const char* name;
        bool reduce, streamed;
    } cases[] = {{"full motion", false, false}, {"reduce motion", true, false}, {"the streamed window", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(PanelPhase::streaming);
        page.facts.source = DisplayCaptureSource::desktopMirror;
        page.update();
        auto clock = std::make_shared<ManualMotionClock>(1000);
        auto* view = page.view.release();
        MotionWindow window(view, windowSources(clock, c.reduce, c.streamed));
        window.resize(720, 640);
        window.show();
        QApplication::processEvents();
        auto* button = view->findChild<QWidget*>("home.display.arrange");
        ASSERT_NE(button, nullptr);
        auto* presence = dynamic_cast<MotionHost*>(button->parentWidget());
        ASSERT_NE(presence, nullptr);
        EXPECT_FALSE(button->isVisible()) << "the mirrored desktop has no arrangement";

        page.facts.source = DisplayCaptureSource::extendedDesktop;
        page.update();
        EXPECT_TRUE(button->isVisible());
        clock->advance(100);
        if (c.streamed) {
            EXPECT_EQ(presence->currentPose().opacity, 1.0);
        } else if (c.reduce) {
            EXPECT_GT(presence->currentPose().opacity, 0.0);
            EXPECT_LT(presence->currentPose().opacity, 1.0);
            EXPECT_EQ(presence->currentPose().scale, 1.0);
        } else {
            EXPECT_EQ(presence->currentPose().opacity, 0.0) << "it waits 600 ms";
            EXPECT_NEAR(presence->currentPose().scale, 0.86, 1e-9);
            clock->advance(650);
            EXPECT_GT(presence->currentPose().opacity, 0.0);
            EXPECT_LT(presence->currentPose().opacity, 1.0);
        }
        clock->advance(2000);
        EXPECT_DOUBLE_EQ(presence->currentPose().opacity, 1.0);
        EXPECT_NEAR(presence->currentPose().scale, 1.0, 1e-3);

        page.facts.source = DisplayCaptureSource::desktopMirror;
        page.update();
        clock->advance(100);
        if (c.streamed) {
            QApplication::processEvents();
            EXPECT_FALSE(button->isVisible()) << "gone at once";
            continue;
        }
        EXPECT_TRUE(button->isVisible()) << "it fades out in place";
        EXPECT_GT(presence->currentPose().opacity, 0.0);
        EXPECT_LT(presence->currentPose().opacity, 1.0);
        clock->advance(300);
        QApplication::processEvents();
        EXPECT_FALSE(button->isVisible()) << "and leaves once faded";
    }
}

// The drawing's sunrise follows the page's sunrise switch: turned off on the
// page, the next live change fades the picture in instead; with the system's
// reduce-motion setting on, it fades even in a window with full motion.
TEST(HomeDisplayPageView, TheDrawnSunriseFollowsTheSunriseSwitch) {
    struct Case {
        const char* name;
        bool switchOff, systemReduces;
        TWHeaderPictureMove move;
    } cases[] = {
        {"sunrise on", false, false, TWHeaderPictureMove::sunrise},
        {"turned off on the page", true, false, TWHeaderPictureMove::fadeIn},
        {"the system reduces motion", false, true, TWHeaderPictureMove::fadeIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(PanelPhase::idle);
        auto* view = page.view.release();
        MotionWindow window(view, windowSources(std::make_shared<ManualMotionClock>(1000), false));
        window.resize(720, 900);
        window.show();
        QApplication::processEvents();
        if (c.switchOff) {
            auto* sunrise = view->findChild<SpringSwitch*>("home.display.sunrise");
            ASSERT_NE(sunrise, nullptr);
            testing::clickWidget(sunrise);
            EXPECT_EQ(page.sunrises, std::vector<bool>{false});
            QApplication::processEvents();  // the page reads again on the next turn
            EXPECT_FALSE(sunrise->isOn());
        }
        page.systemReducesMotion = c.systemReduces;
        page.facts.phase = PanelPhase::streaming;
        page.update();
        DisplayPreviewView* preview = previewOf(view);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->model().move(), std::optional(c.move));
    }
}

// The page in a shown window root on `clock`; the page goes with the window.
std::unique_ptr<MotionWindow> shownInWindow(Page& page, std::shared_ptr<ManualMotionClock> clock, bool reduce,
                                            bool streamed = false) {
    auto window = std::make_unique<MotionWindow>(page.view.release(), windowSources(std::move(clock), reduce, streamed));
    window->resize(720, 640);
    window->show();
    QApplication::processEvents();
    return window;
}

HomeDisplayModeContent* modeContentOf(QWidget* page) {
    for (QWidget* w : page->findChildren<QWidget*>())
        if (auto* c = dynamic_cast<HomeDisplayModeContent*>(w)) return c;
    return nullptr;
}

// A new arrangement (picked here or taken by the session) fades the segments
// as they stood out and the new ones in over 180 ms on the window's clock,
// opacity for opacity as the cross-fade's curve gives it; under reduce motion
// and on the streamed window the new segments show at once. A change that
// keeps the arrangement fades nothing.
TEST(HomeDisplayPageView, ANewArrangementCrossFadesTheSegments) {
    struct Case {
        const char* name;
        bool reduce, streamed, pickHere;
    } cases[] = {
        {"a pick, full motion", false, false, true},
        {"the session's own change, full motion", false, false, false},
        {"reduce motion", true, false, true},
        {"the streamed window", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(PanelPhase::streaming);
        auto clock = std::make_shared<ManualMotionClock>(1000);
        QWidget* view = page.view.get();
        const auto window = shownInWindow(page, clock, c.reduce, c.streamed);
        HomeDisplayModeContent* content = modeContentOf(view);
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->mode(), std::optional(DisplayMode::extend));
        EXPECT_EQ(content->incomingOpacity(), 1.0) << "the first arrangement shows at once";
        EXPECT_EQ(content->outgoingOpacity(), 0.0);

        if (c.pickHere) {
            view->findChild<QAbstractButton*>("home.display.useAs.1")->click();
        } else {
            page.facts.displayMode = DisplayMode::mirror;
            page.update();
        }
        EXPECT_EQ(content->mode(), std::optional(DisplayMode::mirror));
        EXPECT_TRUE(view->findChild<QAbstractButton*>("home.display.useAs.1")->isChecked());
        if (c.reduce || c.streamed) {
            EXPECT_EQ(content->incomingOpacity(), 1.0);
            EXPECT_EQ(content->outgoingOpacity(), 0.0) << "nothing leaves";
            continue;
        }
        // The curve starts slowly, is halfway at 90 ms and has all but arrived at 179.
        const struct {
            double ms, least, most;
        } samples[] = {{0, 0, 0}, {30, 0.01, 0.17}, {90, 0.499, 0.501}, {179, 0.99, 0.99999}};
        double elapsed = 0;
        for (const auto& sample : samples) {
            SCOPED_TRACE(sample.ms);
            clock->advance(sample.ms - elapsed);
            elapsed = sample.ms;
            const double in = content->incomingOpacity();
            EXPECT_GE(in, sample.least);
            EXPECT_LE(in, sample.most);
            EXPECT_DOUBLE_EQ(in, DisplayModeAnimatedContent::incomingOpacity(sample.ms / 1000, false, false));
            EXPECT_DOUBLE_EQ(content->outgoingOpacity(), 1 - in);
            EXPECT_DOUBLE_EQ(content->currentPose().opacity, in) << "the new segments are drawn so";
        }
        clock->advance(1);  // 180 ms in
        EXPECT_EQ(content->incomingOpacity(), 1.0);
        EXPECT_EQ(content->outgoingOpacity(), 0.0);

        page.facts.brightness = 0.2;
        page.update();
        EXPECT_EQ(content->incomingOpacity(), 1.0) << "the arrangement stayed";
    }
}

// The row carries whether any session of the service streams, read again on
// each change.
TEST(HomeDisplayPageView, TheSegmentsCarryWhetherAnySessionStreams) {
    Page page(PanelPhase::idle);
    HomeDisplayModeContent* content = modeContentOf(page.view.get());
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->streaming());
    page.anyStreaming = true;
    page.update();
    EXPECT_TRUE(content->streaming()) << "another session streams";
    page.anyStreaming = false;
    page.update();
    EXPECT_FALSE(content->streaming());
}

// Changing the custom profile to another file before the first file's name
// comes back never shows the first file's name, however the reads return.
TEST(HomeDisplayPageView, AnEarlierProfileFilesNameNeverShows) {
    Page page(PanelPhase::streaming);
    auto* menu = page.child<QComboBox>("home.display.colourProfile");
    auto titles = [menu] {
        std::vector<std::string> out;
        for (int i = 0; i < menu->count(); ++i) out.push_back(menu->itemText(i).toStdString());
        return out;
    };
    auto has = [&](const std::string& title) {
        const auto all = titles();
        return std::find(all.begin(), all.end(), title) != all.end();
    };
    page.facts.colourProfile = ColourProfileChoice::custom("/p/first.icc");
    page.update();
    page.facts.colourProfile = ColourProfileChoice::custom("/p/second.icc");
    page.update();
    ASSERT_EQ(page.nameReads.size(), 2u) << "each new file is read once";
    EXPECT_EQ(page.nameReads[0].first, "/p/first.icc");
    EXPECT_TRUE(has("second.icc")) << "the file's name until its description comes";
    page.nameReads[1].second(std::string("Second Panel"));
    EXPECT_TRUE(has("Second Panel"));
    page.nameReads[0].second(std::string("First Panel"));
    EXPECT_FALSE(has("First Panel")) << "the first file's read came back late";
    EXPECT_TRUE(has("Second Panel"));
    page.update();
    EXPECT_EQ(page.nameReads.size(), 2u) << "the same file is not read again";
    // A read that comes back after the page went does nothing.
    page.facts.colourProfile = ColourProfileChoice::custom("/p/third.icc");
    page.update();
    ASSERT_EQ(page.nameReads.size(), 3u);
    page.view.reset();
    page.nameReads[2].second(std::string("Third Panel"));
}

// Pictures of the row halfway through the cross-fade and at rest.
TEST(HomeDisplayPageView, CrossFadePictures) {
    Page page(PanelPhase::streaming);
    auto clock = std::make_shared<ManualMotionClock>(1000);
    QWidget* view = page.view.get();
    const auto shown = shownInWindow(page, clock, false);
    MotionWindow& window = *shown;
    HomeDisplayModeContent* content = modeContentOf(view);
    ASSERT_NE(content, nullptr);
    view->findChild<QAbstractButton*>("home.display.useAs.1")->click();
    clock->advance(90);
    QApplication::processEvents();
    const std::filesystem::path folder = testing::testArtifacts("home");
    std::filesystem::create_directories(folder);
    auto shoot = [&](const char* name) {
        const QImage image = window.grab().toImage();
        image.save(QString::fromStdString((folder / name).string()));
        return image;
    };
    const QImage mid = shoot("display-arrangement-mid.png");
    clock->advance(200);
    QApplication::processEvents();
    const QImage rest = shoot("display-arrangement-rest.png");
    const QRect row(content->mapTo(&window, QPoint(0, 0)), content->size());
    const QPoint extend = row.topLeft() + QPoint(row.width() / 6, row.height() / 2);
    const QPoint mirror = row.topLeft() + QPoint(row.width() / 2, row.height() / 2);
    // Halfway, the pressed-in look is on both segments at once, each half as strong.
    EXPECT_NE(mid.pixel(extend), rest.pixel(extend)) << "the old pick still shows";
    EXPECT_NE(mid.pixel(mirror), rest.pixel(mirror)) << "the new pick is not all there yet";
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
