// Every home page drawn from a presentation alone (no session), light and
// dark, saved under test-artifacts/home-pages for a look, with the few pixels
// that matter probed: the status dot red in trouble and amber while
// connecting, the paused instant pointer's amber pill and its hint, the
// display header naming the model, the camera switch the fixed picture shows,
// the drive's mounted folder; and every plain button and menu of a page
// takes the appearance's face and words.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeText.hpp"
#include "ui/home/CameraPageContent.hpp"
#include "ui/home/HomeDrivePage.hpp"
#include "ui/home/HomeKeyboardPage.hpp"
#include "ui/home/HomeSoundPage.hpp"
#include "ui/home/qt/DrivePage.hpp"
#include "ui/home/qt/HomeCameraPage.hpp"
#include "ui/home/qt/HomeConnectionPage.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"
#include "ui/home/qt/HomeEmptyState.hpp"
#include "ui/home/qt/HomeKeyboardPage.hpp"
#include "ui/home/qt/HomeSoundPageView.hpp"
#include "ui/home/qt/HomeStatusPage.hpp"

namespace tarnwick {
namespace {

using testing::en;
using testing::homeQText;
using testing::homeText;

// The common starting point for the pages below, which adjust the fields they need. Phases other
// than live and problem read "Connecting". Several probes depend on these values, among them the
// connected time, the model and the panel size, so a change here can alter what they find.
HomePresentation studio(PanelRowPhase phase) {
    HomePresentation p;
    p.name = "Studio iMac";
    p.phase = phase;
    p.state = phase == PanelRowPhase::live ? "Live" : phase == PanelRowPhase::problem ? "Needs attention" : "Connecting";
    p.paired = true;
    p.encrypted = true;
    p.connectedSeconds = 30;
    p.model = "iMac19,1";
    p.panelPixels = HomePresentation::PanelPixels{5120, 2880};
    p.hertz = 60;
    p.displayMode = DisplayMode::extend;
    p.checksPassed = true;
    return p;
}

// The widget of that type and name: the kit's widgets carry no meta-object of
// their own, so they are told apart by a cast.
template <typename T>
T* findNamed(const QWidget* root, const char* name) {
    // Searches all descendants but not the root itself, and returns the first match or null.
    // Callers must check for null before using the result.
    for (auto* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w); t && w->objectName() == name) return t;
    return nullptr;
}

// The colour tests compare channels by margins instead of exact values, so different shades can
// pass. Amber needs green well above blue: (230, 160, 40) passes, while (220, 50, 40) fails
// because 50 is not above 70.
bool amber(const QColor& c) { return c.red() > c.blue() + 60 && c.green() > c.blue() + 30 && c.red() > 150; }
// For (220, 50, 40), red must exceed 110 and 100, and does. A grey has equal channels and fails.
bool red(const QColor& c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }

bool anyPixel(const QWidget* widget, const std::function<bool(const QColor&)>& test) {
    // QWidget::grab is not const, hence the cast. The loops run over the image's own size, which
    // can differ from the widget's on a scaled screen.
    const QImage image = const_cast<QWidget*>(widget)->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) return true;
    return false;
}

// Only the text lookup is filled in; the other members keep their defaults.
HomePageContext context() {
    HomePageContext c;
    c.text = [](const char* key) { return homeQText(key); };
    return c;
}

QWidget* statusPage(PanelRowPhase phase) {
    const HomePresentation p = studio(phase);  // read while the page is built
    HomeSessionLine line;
    line.id = 1;
    line.hasReceiver = true;
    return makeHomeIMacStatusPage(context(), line, &p);
}

QWidget* connectionPage() {
    HomeConnectionFeed feed;
    feed.facts = [] {
        HomeConnectionFacts f;
        f.checkRan = true;
        return f;
    };
    return new HomeConnectionPageView(context(), std::move(feed), studio(PanelRowPhase::live));
}

QWidget* soundPage() {
    HomeSoundPageFeed feed;
    // The feed hands out values through callbacks. They capture nothing local, so the page may
    // call them after this function has returned.
    feed.values = [] {
        HomeSoundValues v;
        v.playSound = true;
        v.soundAvailable = true;
        v.soundOutputName = "iMac speakers";
        v.disconnected = false;
        return v;
    };
    feed.language = [] { return en; };
    return new HomeSoundPageView(std::move(feed), studio(PanelRowPhase::live));
}

QWidget* keyboardPage() {
    HomeKeyboardPageFeed feed;
    feed.live = [] { return HomeKeyboardLive{}; };
    HomePresentation p = studio(PanelRowPhase::live);
    // These values are filled in by position, so reordering the fields of HomeMouseState would
    // change the picture without any change here.
    p.mouse = HomeMouseState{true, true, 1, true, true};  // the instant pointer paused
    p.inputChecks = std::vector<ConfigurationCheck>{};
    feed.presentation = p;
    return new HomeKeyboardPage(std::move(feed));
}

QWidget* displayPage() {
    HomeDisplayPageFeed feed;
    feed.language = [] { return en; };
    feed.presentation = studio(PanelRowPhase::live);
    return makeHomeDisplayPage(std::move(feed), nullptr);
}

QWidget* cameraPage() {
    // The feed is built from a fixed state, so the page needs no camera or session to be drawn.
    return new HomeCameraPage(homeCameraPictureFeed(CameraPageState::of(CameraPageState::Case::ready), [] { return en; }));
}

QWidget* drivePage() {
    HomePresentation p = studio(PanelRowPhase::live);
    // The drive state must be set before the feed is made, because the call below dereferences
    // p.drive. The folder name appears both here and in the mounted entry, and the drive probe
    // searches for that word.
    p.drive = DrivePageState{DrivePageState::Case::inFinder, {"Documents"}, "anna"};
    p.driveMounted = {{"192.0.2.7", "Documents", "/run/media/anna/Documents"}};
    return makeDrivePage(homeDrivePictureFeed(*p.drive, p, [] { return en; }));
}

QWidget* emptyPage() { return new HomeEmptyState(HomeEmptyStateFeed{}, [](const char* key) { return homeQText(key); }); }

// make is called once for each appearance, so it must return a new widget every time. A null probe
// is allowed.
struct Page {
    const char* name;
    std::function<QWidget*()> make;
    // Probes the shown page inside its window (none: the picture only).
    std::function<void(QWidget* page)> probe;
};

void statusDot(QWidget* page, bool wantRed) {
    TarnStatusDot* dot = nullptr;
    // Walks the descendants with a cast; if a page held several dots, the last one found would be
    // probed.
    for (QWidget* w : page->findChildren<QWidget*>())
        if (auto* d = dynamic_cast<TarnStatusDot*>(w)) dot = d;
    ASSERT_NE(dot, nullptr);
    const QColor centre = dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
    if (wantRed) EXPECT_TRUE(red(centre)) << centre.name().toStdString();
    else EXPECT_TRUE(amber(centre)) << centre.name().toStdString();
}

// A failed ASSERT inside a probe leaves only that probe or helper, so the remaining pages are
// still drawn. An ASSERT in the loop body itself ends the whole test.
TEST(HomePresentationPictures, EveryPageLightAndDark) {
    testing::ensureHomeQtApplication();
    const std::filesystem::path folder =
        testing::testArtifacts("home-pages");
    // Saving an image does not create missing folders, so this has to come first. A folder left
    // from an earlier run is no error.
    std::filesystem::create_directories(folder);
    const std::vector<Page> pages{
        {"status-problem", [] { return statusPage(PanelRowPhase::problem); },
         [](QWidget* page) { statusDot(page, true); }},
        {"status-connecting", [] { return statusPage(PanelRowPhase::connecting); },
         [](QWidget* page) { statusDot(page, false); }},
        {"connection", connectionPage,
         [](QWidget* page) {
             auto* page_ = dynamic_cast<HomeConnectionPageView*>(page);
             ASSERT_NE(page_, nullptr);
             // The 30 connected seconds set in studio are few enough to read as just connected.
             EXPECT_EQ(page_->connectedForShown(), homeQText("sender.home.just_connected"));
         }},
        {"sound", soundPage, nullptr},
        {"keyboard", keyboardPage,
         [](QWidget* page) {
             auto* pill = page->findChild<QWidget*>("home.keyboard.instant.paused");
             ASSERT_NE(pill, nullptr);
             // isVisibleTo asks whether the pill would show whenever the page does, so it catches
             // a pill, or a parent below the page, that was hidden explicitly.
             EXPECT_TRUE(pill->isVisibleTo(page));
             EXPECT_TRUE(anyPixel(pill, amber)) << "the paused pill is amber";
             auto* hint = page->findChild<QWidget*>("home.keyboard.instant.pausedHint");
             ASSERT_NE(hint, nullptr);
             EXPECT_TRUE(hint->isVisibleTo(page));
         }},
        {"display", displayPage,
         [](QWidget* page) {
             auto* line = findNamed<KitText>(page, "home.display.line");
             ASSERT_NE(line, nullptr);
             // Only the model words are looked for, so the line may hold other text around them.
             EXPECT_TRUE(line->text().contains(homeQText("sender.home.model_27_5k"))) << line->text().toStdString();
             auto* resolution = page->findChild<QWidget*>("home.display.resolution");
             ASSERT_NE(resolution, nullptr);
             EXPECT_TRUE(resolution->isVisibleTo(page)) << "live: the controls, not dashes";
         }},
        {"camera", cameraPage,
         [](QWidget* page) {
             auto* toggle = page->findChild<QWidget*>("home.camera.switch");
             ASSERT_NE(toggle, nullptr) << "the fixed picture reads the extension installed";
         }},
        {"drive", drivePage,
         [](QWidget* page) {
             bool folder = false;
             // The text is searched for across all visible labels, so this probe does not depend
             // on an object name.
             for (auto* w : page->findChildren<QWidget*>())
                 if (auto* t = dynamic_cast<KitText*>(w); t && t->isVisibleTo(page) && t->text().contains("Documents"))
                     folder = true;
             EXPECT_TRUE(folder) << "the mounted folder shows";
         }},
        {"empty", emptyPage, nullptr},
    };
    for (const auto& page : pages) {
        for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
            const bool dark = appearance == KitAppearance::dark;
            // Gives each picture its own file name, such as sound-dark, and labels failures with
            // it through the trace below.
            const std::string name = std::string(page.name) + (dark ? "-dark" : "-light");
            SCOPED_TRACE(name);
            MotionWindow::Sources sources;
            // The clock is never advanced, motion is reduced and the arrival is off, so a picture
            // shows a page at rest and not part way through an animation.
            sources.clock = std::make_shared<ManualMotionClock>(1000);
            sources.appearance = [appearance] { return std::optional(appearance); };
            sources.reduceMotion = [] { return true; };
            sources.arriveEnabled = false;
            QWidget* shown = page.make();
            MotionWindow window(shown, sources);
            window.resize(760, 640);
            window.show();
            // Handling one round of events can post further layout and paint events, so several
            // rounds are run before the picture is taken.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            const QImage image = window.grab().toImage();
            ASSERT_FALSE(image.isNull());
            image.save(QString::fromStdString((folder / (name + ".png")).string()));
            // Samples a pixel near the bottom left corner. A grey value below 128 counts as dark,
            // and that answer must match the appearance asked for: 30 passes in dark and fails in
            // light.
            EXPECT_EQ(qGray(image.pixel(4, image.height() - 4)) < 128, dark) << "the page's ground";
            // The prominent (default) button carries the accent in both appearances.
            for (QWidget* control : shown->findChildren<QWidget*>()) {
                auto* button = dynamic_cast<QPushButton*>(control);
                // Keeps combo boxes and push buttons that are not the default. For a default
                // button both halves of the condition are true, so it is skipped; for a combo box
                // the cast to a button is null, but the second half is false, so it stays.
                if (!(button && !button->isDefault()) && !dynamic_cast<QComboBox*>(control)) continue;
                // Hidden controls are left out, since they are not part of the picture.
                if (!control->isVisibleTo(shown)) continue;
                const QPalette palette = control->palette();
                // The palette is read instead of pixels, so words drawn over the face cannot
                // disturb the result. Face and words must fall on opposite sides of the middle
                // grey: in dark the face is below 128 and the words above it.
                EXPECT_EQ(qGray(palette.color(QPalette::Button).rgb()) < 128, dark)
                    << control->objectName().toStdString() << "'s face";
                EXPECT_EQ(qGray(palette.color(QPalette::ButtonText).rgb()) > 128, dark)
                    << control->objectName().toStdString() << "'s words";
            }
            // Probing comes after saving, so a page that fails its probe still leaves a picture to
            // look at.
            if (page.probe) page.probe(shown);
        }
    }
}

}  // namespace
}  // namespace tarnwick
