// The sound page's widgets offscreen: the play switch and slider write
// through the feed, the sound device's row has no installer to offer, the
// output section comes and goes with the sound, a
// volume change moves the slider in place, the facts are asked for when the
// page appears, and pictures of the page in light and dark.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeSoundPageView.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QMouseEvent>
#include <QSlider>

#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

using testing::clickWidget;

// Holds the page together with the state its feed reads. Writes are only recorded in plays and
// volumes and never change values, so a test sets values itself and calls update(). The feed's
// callbacks capture this, so a Page must stay at its address. The view is declared last and
// therefore destroyed first, while everything its feed refers to still exists.
struct Page {
    HomeSoundValues values;
    // The page's own callback, handed over through feed.watch; it is empty until the page starts
    // watching.
    std::function<void()> changed;
    std::vector<bool> plays;
    std::vector<double> volumes;
    int refreshes = 0;
    std::unique_ptr<HomeSoundPageView> view;

    explicit Page(std::optional<HomePresentation> presentation = std::nullopt) {
        testing::ensureHomeQtApplication();
        // These values are set before the view is built, because tests look for the output section
        // straight after construction.
        values.playSound = true;
        values.soundAvailable = true;
        values.volume = 0.5;
        values.soundOutputName = "iMac speakers";
        values.disconnected = false;
        HomeSoundPageFeed feed;
        feed.values = [this] { return values; };
        feed.language = [] { return DisplaySenderLanguage::english; };
        feed.setPlaySound = [this](bool on) { plays.push_back(on); };
        feed.setVolume = [this](double v) { volumes.push_back(v); };
        feed.refresh = [this] { ++refreshes; };
        // The null handle means there is nothing to release: the callback simply stays in changed
        // for update() to call.
        feed.watch = [this](std::function<void()> c) -> std::shared_ptr<void> {
            changed = std::move(c);
            return nullptr;
        };
        view = std::make_unique<HomeSoundPageView>(std::move(feed), std::move(presentation));
        view->resize(720, 560);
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

TEST(HomeSoundPageView, TheSwitchAndTheSliderWriteThroughTheFeedAndTheDeviceRowHasNoButton) {
    Page page;
    page.values.driverNeedsInstall = true;
    page.update();
    // processEvents() alone does not carry out deleteLater(), so widgets replaced by the update
    // could still be found by name or type. Sending the deferred deletes here leaves just the
    // current page to search.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page.view->show();
    // The click needs a switch that is really on screen, so the test waits for it to become
    // visible first.
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return page.child<SpringSwitch>("home.sound.play")->isVisible(); }));
    clickWidget(page.child<SpringSwitch>("home.sound.play"));
    // The page started with the sound on, so one click asks for false.
    EXPECT_EQ(page.plays, std::vector<bool>{false});
    // The slider counts in thousandths: 800 is written to the feed as 0.8.
    page.child<QSlider>("home.sound.volume")->setValue(800);
    EXPECT_EQ(page.volumes, std::vector<double>{0.8});
    ASSERT_NE(page.child<QWidget>("home.sound.install"), nullptr);
    // The search covers the whole page, not just the install row. It comes back empty although the
    // play switch is there, so the switch must not be a QAbstractButton either.
    EXPECT_TRUE(page.view->findChildren<QAbstractButton*>().empty()) << "nothing of ours to install";
    EXPECT_GE(page.refreshes, 1) << "the page asks for the sound facts as it appears";
}

TEST(HomeSoundPageView, TheOutputSectionLeavesWithTheSoundAndTheNameRowWithTheName) {
    Page page;
    EXPECT_NE(page.child<QWidget>("home.sound.output"), nullptr);
    EXPECT_EQ(page.child<KitText>("home.sound.outputName")->text(), QStringLiteral("iMac speakers"));
    page.values.soundOutputName.reset();
    page.update();
    EXPECT_NE(page.child<QSlider>("home.sound.volume"), nullptr) << "the volume row stays";
    // The removed name row may still hang in the widget tree until its deferred delete runs, so
    // the null check has to come after this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.child<KitText>("home.sound.outputName"), nullptr);
    page.values.playSound = false;
    page.update();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.child<QWidget>("home.sound.output"), nullptr);
    EXPECT_EQ(page.child<QSlider>("home.sound.volume"), nullptr);
}

TEST(HomeSoundPageView, AVolumeFromTheSessionMovesTheSliderInPlaceWithoutWritingItBack) {
    Page page;
    // The pointer is kept from before the change and compared afterwards; a rebuilt output section
    // would bring a different slider.
    QSlider* slider = page.child<QSlider>("home.sound.volume");
    page.values.volume = 0.25;
    page.update();
    EXPECT_EQ(page.child<QSlider>("home.sound.volume"), slider) << "the same slider";
    // 0.25 of the slider's 1000 steps is 250.
    EXPECT_EQ(slider->value(), 250);
    EXPECT_EQ(page.child<KitText>("home.sound.percent")->text(), QStringLiteral("25%"));
    // The first test shows that setValue() on this slider reaches setVolume. A refresh moves the
    // same slider, so it has to keep its own move from being sent back as a new volume.
    EXPECT_TRUE(page.volumes.empty());
}

TEST(HomeSoundPageView, APresentationSaysWhetherTheSoundAppliesOnConnecting) {
    const std::string later = LocalizationStore::shared().text("sender.v4.apply_on_connect", DisplaySenderLanguage::english);
    // Page sets disconnected to false, so the footer for ready and connecting comes from the
    // presentation's phase and not from the session's values.
    for (const auto phase : {PanelRowPhase::live, PanelRowPhase::ready, PanelRowPhase::connecting}) {
        HomePresentation presentation;
        presentation.phase = phase;
        Page page(presentation);
        EXPECT_EQ(page.view->content().playFooter.has_value(), phase != PanelRowPhase::live);
        if (page.view->content().playFooter) {
            EXPECT_EQ(*page.view->content().playFooter, later);
        }
    }
}

TEST(HomeSoundPageView, PicturesInLightAndDark) {
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        HomePresentation presentation;
        presentation.name = "Studio iMac";
        presentation.phase = PanelRowPhase::ready;
        Page page(presentation);
        page.values.driverNeedsInstall = true;
        page.update();
        MotionWindow::Sources sources;
        // A hand-driven clock, reduced motion and no arrival keep the picture from depending on
        // when it is taken.
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        // release() gives the view away, so page.view is null and child() can no longer be used.
        // The page must still outlive the window, since the view's feed refers to it; being
        // declared earlier, it is destroyed later.
        MotionWindow window(page.view.release(), sources);
        window.resize(720, 560);
        window.show();
        QApplication::processEvents();
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const bool dark = appearance == KitAppearance::dark;
        image.save(QString::fromStdString((folder / (dark ? "sound-dark.png" : "sound-light.png")).string()));
        // Samples a pixel near the bottom left corner, away from the rows, and takes a grey value
        // below 128 as dark.
        EXPECT_EQ(qGray(image.pixel(5, image.height() - 5)) < 128, dark) << "the page's ground";
    }
}

}  // namespace
}  // namespace tarnwick
