// The empty state: the iMac model its cable help names, its buttons and
// looking for iMacs while shown, and its logo drawn against an rsvg-convert
// rendering of the same 48-unit shapes.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeEmptyState.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

TEST(HomeEmptyState, TheCableHelpNamesTheFirstReadableModelOnceTrimmed) {
    struct Case {
        std::vector<std::string> candidates;
        std::optional<std::string> model;
    };
    // A model is letters, digits, a comma and digits, after blanks at the ends are trimmed. The
    // sixth row breaks that shape in a different way with each entry: no number after the comma,
    // no letters, no number before the comma, a trailing letter, and a hyphen. The last row shows
    // that the letters need not be iMac.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"", "iMac"}, std::nullopt},
        {{"  iMac19,1\n"}, "iMac19,1"},
        {{"iMac Pro", "iMac14,2"}, "iMac14,2"},  // a bare name is skipped
        {{"iMac19,1", "iMac14,2"}, "iMac19,1"},  // receivers come before sightings
        {{"iMac19,", "19,1", "iMac,1", "iMac19,1x", "iMac-19,1"}, std::nullopt},
        {{"MacBookPro18,3"}, "MacBookPro18,3"},
    };
    for (const auto& c : cases) {
        // The first row has no candidates, and front() on an empty vector is undefined, so the
        // failure message checks for that.
        EXPECT_EQ(homeEmptyIMacModel(c.candidates), c.model) << (c.candidates.empty() ? "" : c.candidates.front());
    }
}

// A leaf is bounded by two arcs that share their end points, so both ends of both arcs are turned
// into coordinates and compared with those points.
TEST(HomeEmptyState, ALeafsArcsRunBetweenItsPointsOnCircleOfItsRadius) {
    const HomeLogoLeaf leaf = HomeLogoShapes::leaf1();
    for (const auto& arc : {leaf.first, leaf.second}) {
        for (const double angle : {arc.start, arc.end}) {
            const double x = arc.centre.x + arc.radius * std::cos(angle), y = arc.centre.y + arc.radius * std::sin(angle);
            // Sine and cosine round, so the points are compared within a tiny distance and not for
            // equality.
            const bool atP1 = std::hypot(x - leaf.p1.x, y - leaf.p1.y) < 1e-9;
            const bool atP2 = std::hypot(x - leaf.p2.x, y - leaf.p2.y) < 1e-9;
            EXPECT_TRUE(atP1 || atP2) << x << ", " << y;
        }
    }
    // The two centres lie on either side of the chord.
    EXPECT_NE(leaf.first.centre.x, leaf.second.centre.x);
}

// Records what the page asks for. The feed's functions capture this object, so it must outlive the
// page, which still calls looking while it is being destroyed.
struct Shown {
    int helps = 0, setUps = 0;
    // The whole sequence is kept rather than the latest value, so a repeated or missing call fails
    // the test.
    std::vector<bool> looks;
    HomeEmptyStateFeed feed() {
        HomeEmptyStateFeed f;
        f.openCableHelp = [this] { ++helps; };
        f.setUp = [this] { ++setUps; };
        f.looking = [this](bool on) { looks.push_back(on); };
        return f;
    }
};

// The language is fixed, so the page's text does not depend on the settings of the machine running
// the test.
QString english(const char* key) {
    return QString::fromStdString(LocalizationStore::shared().text(key, DisplaySenderLanguage::english));
}

TEST(HomeEmptyState, ButtonsReturnAndLookingWhileShown) {
    testing::ensureHomeQtApplication();
    Shown shown;
    {
        auto page = std::make_unique<HomeEmptyState>(shown.feed(), english);
        page->resize(640, 480);
        EXPECT_TRUE(shown.looks.empty()) << "not shown yet";
        page->show();
        ASSERT_TRUE(testing::processHomeEventsUntil([&] { return page->isVisible(); }));
        EXPECT_EQ(shown.looks, std::vector<bool>{true});
        page->findChild<QPushButton*>("home.empty.cables")->click();
        EXPECT_EQ(shown.helps, 1);
        EXPECT_EQ(shown.setUps, 0);
        QShortcut* returnKey = nullptr;
        // The shortcut is found by its key, since the page may hold others.
        for (QShortcut* shortcut : page->findChildren<QShortcut*>())
            if (shortcut->key() == QKeySequence(Qt::Key_Return)) returnKey = shortcut;
        ASSERT_NE(returnKey, nullptr);
        // A window shortcut works whichever widget in the window has the focus.
        EXPECT_EQ(returnKey->context(), Qt::WindowShortcut);
        // The signal is emitted directly, so the test needs neither keyboard focus nor an active
        // window.
        emit returnKey->activated();
        EXPECT_EQ(shown.setUps, 1) << "Return presses the set-up button";
        page->hide();
        EXPECT_EQ(shown.looks, (std::vector<bool>{true, false}));
        // The page is shown again so that it is still visible when the scope ends; the last false
        // then comes from its destruction and not from hide().
        page->show();
    }
    EXPECT_EQ(shown.looks, (std::vector<bool>{true, false, true, false})) << "leaving the window stops looking";
}

// The logo's shapes as SVG, with the gap cut by a mask.
std::string logoSvg() {
    using S = HomeLogoShapes;
    // An SVG arc starts at the current point and names only its end, so the start angle serves
    // just to choose between the short and the long way round.
    auto arc = [](const HomeLogoArc& a) {
        // fmod keeps the sign of the difference, so an arc that crosses angle zero comes out
        // negative. From 5.5 to 0.5 gives -5, and a full turn added makes about 1.28; that is
        // below half a turn, so the large-arc flag is 0.
        double sweep = std::fmod(a.end - a.start, 2 * std::numbers::pi);
        if (sweep < 0) sweep += 2 * std::numbers::pi;
        const double x = a.centre.x + a.radius * std::cos(a.end), y = a.centre.y + a.radius * std::sin(a.end);
        return "A " + std::to_string(a.radius) + " " + std::to_string(a.radius) + " 0 " +
               (sweep > std::numbers::pi ? "1" : "0") + " 1 " + std::to_string(x) + " " + std::to_string(y) + " ";
    };
    // Starts at the first point, follows one arc away and the other back, then closes the outline.
    auto leaf = [&](const HomeLogoLeaf& l) {
        return "M " + std::to_string(l.p1.x) + " " + std::to_string(l.p1.y) + " " + arc(l.first) + arc(l.second) + "Z";
    };
    const std::string leaves = leaf(S::leaf1()) + " " + leaf(S::leaf2());
    // The mask keeps what is white and cuts what is black, and only the sun uses it. The stem is
    // cut 5.6 wide but drawn 3.4 wide, which leaves a gap of 1.1 on each side; the 2.2 stroke
    // around the leaves reaches out by the same 1.1. The raw string needs its own delimiter
    // because the text contains a closing bracket followed by a quote, as in the fill of the sun.
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
<defs><linearGradient id="sun" gradientUnits="userSpaceOnUse" x1="24" y1="18.5" x2="24" y2="38">
<stop offset="0" stop-color="rgb(255,208,138)"/><stop offset="0.55" stop-color="rgb(255,138,61)"/><stop offset="1" stop-color="rgb(226,88,31)"/>
</linearGradient>
<mask id="gap" maskUnits="userSpaceOnUse" x="0" y="0" width="48" height="48"><rect width="48" height="48" fill="white"/>
<path d="M 24 38 L 24 16.5" stroke="black" stroke-width="5.6" stroke-linecap="round" stroke-linejoin="miter" stroke-miterlimit="10" fill="none"/>
<path d=")svg" + leaves + R"svg(" fill="black" stroke="black" stroke-width="2.2" stroke-linecap="butt" stroke-linejoin="round"/></mask></defs>
<path d="M 4.5 38 A 19.5 19.5 0 0 1 43.5 38 Z" fill="url(#sun)" mask="url(#gap)"/>
<path d="M 24 38 L 24 16.5" stroke="black" stroke-width="3.4" stroke-linecap="round" fill="none"/>
<path d=")svg" + leaves + R"svg(" fill="black"/>
<rect x="3" y="38.9" width="42" height="2.6" rx="1.3" ry="1.3" fill="black"/>
</svg>)svg";
}

TEST(HomeEmptyState, TheLogoMatchesARenderingOfItsShapes) {
    testing::ensureHomeQtApplication();
    // The shell reports a non-zero status when the tool is not found, and the test is then skipped
    // rather than failed.
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert is missing (Debian package librsvg2-bin)";
    const std::filesystem::path folder = testing::testArtifacts("home") / "empty-logo";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the converter reads it.
    std::ofstream(folder / "logo.svg") << logoSvg();
    // 192 pixels is four times the 48 units of the view box. The quotes keep a path with spaces in
    // one piece.
    const std::string command = "rsvg-convert -w 192 -h 192 -o '" + (folder / "reference.png").string() + "' '" +
                                (folder / "logo.svg").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QImage reference =
        QImage(QString::fromStdString((folder / "reference.png").string())).convertToFormat(QImage::Format_ARGB32);
    // This also catches a picture that failed to load, since a null image has no size.
    ASSERT_EQ(reference.size(), QSize(192, 192));
    QImage drawn(192, 192, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before anything is painted over
    // it.
    drawn.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that painting has ended before the image is saved
        // and read.
        QPainter painter(&drawn);
        paintHomeTarnwickLogo(painter, QRectF(0, 0, 192, 192), Qt::black);
    }
    // Saved before the checks, so that both pictures are there to look at when one fails.
    drawn.save(QString::fromStdString((folder / "drawn.png").string()));
    double mean = 0, far = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 192; ++x) {
            const QRgb a = drawn.pixel(x, y), b = reference.pixel(x, y);
            // Colour differences are weighted by the reference's alpha, because the colour of a
            // clear pixel means nothing. A red difference of 200 at alpha 51 counts as 40, and at
            // alpha 0 only the difference in alpha counts.
            const int diff = std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)) * qAlpha(b) / 255,
                                       std::abs(qGreen(a) - qGreen(b)) * qAlpha(b) / 255});
            mean += diff;
            // The mean shows a broad shift, while this share shows a small part that is badly off.
            // Under 1 % means at most 368 of the 36864 pixels.
            far += diff > 64 ? 1 : 0;
        }
    mean /= 192 * 192;
    far /= 192 * 192;
    EXPECT_LT(mean, 4.0) << "saved in " << folder;
    EXPECT_LT(far, 0.01) << "saved in " << folder;
    // The gap around the stem is cut out of the sun: clear beside the stem.
    EXPECT_LT(qAlpha(drawn.pixel(96 + 10, 4 * 30)), 40);
    // Pixels are units times four. The point above is at 26.5, 30: it lies 2.5 from the stem's
    // axis, between the stem's edge at 1.7 and the gap's edge at 2.8. This one is at 34, 34, about
    // 10.8 from the sun's centre and well inside its radius of 19.5.
    EXPECT_GT(qAlpha(drawn.pixel(96 + 40, 4 * 34)), 200) << "the sun itself";
}

TEST(HomeEmptyState, PicturesInLightAndDark) {
    testing::ensureHomeQtApplication();
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        Shown shown;
        MotionWindow::Sources sources;
        // The clock is never advanced, and motion and arrival are both turned off, so the picture
        // shows the page at rest.
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        MotionWindow window(new HomeEmptyState(shown.feed(), english), sources);
        window.resize(720, 520);
        window.show();
        // Lets the pending show and layout events run before the window is grabbed.
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        const bool dark = appearance == KitAppearance::dark;
        image.save(QString::fromStdString((folder / (dark ? "empty-dark.png" : "empty-light.png")).string()));
        // Samples near the bottom left corner, where the ground shows. The grey value must fall on
        // the dark side exactly when the appearance is dark.
        EXPECT_EQ(qGray(image.pixel(5, image.height() - 5)) < 128, dark) << "the page's ground";
    }
}

// Built before the home window arrived, the logo arrives first as the drawing
// (rising and growing from 90 %), then the title, the text and the buttons as
// parts; built after, they stand in place on the first frame. Settled, both
// pages look the same, and Return still presses the set-up button.
TEST(HomeEmptyState, TheBlocksArriveOnlyWhenBuiltBeforeTheWindowArrived) {
    testing::ensureHomeQtApplication();
    const std::filesystem::path folder = testing::testArtifacts("home");
    std::filesystem::create_directories(folder);
    // Kept outside the loop so that the two rounds can be compared at the end; index 0 is the page
    // that arrived.
    QImage settled[2];
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "built before the window arrived" : "built after");
        Shown shown;
        // Each round has its own clock starting at the same time, and it moves only when the test
        // advances it.
        auto clock = std::make_shared<ManualMotionClock>(1000);
        MotionWindow::Sources sources;
        sources.clock = clock;
        sources.appearance = [] { return std::optional(KitAppearance::light); };
        // Motion must be allowed here, or there would be no arrival to observe.
        sources.reduceMotion = [] { return false; };
        auto* page = new HomeEmptyState(shown.feed(), english, arrives);
        MotionWindow window(page, sources);
        window.resize(720, 520);
        window.show();
        QApplication::processEvents();
        std::vector<ArriveView*> blocks;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (auto* a = dynamic_cast<ArriveView*>(w)) blocks.push_back(a);
        // Sorted from top to bottom as laid out on the page, because the order of the widget tree
        // need not be the order on screen. The events processed above have to settle the layout
        // first.
        std::sort(blocks.begin(), blocks.end(), [page](auto* a, auto* b) {
            return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
        });
        if (arrives) {
            const char* order[] = {"home.empty.logo", "home.empty.title", "home.empty.body", "home.empty.buttons"};
            // Stops the test on a wrong count, since the checks below index both lists by
            // position.
            ASSERT_EQ(blocks.size(), std::size(order));
            for (size_t i = 0; i < blocks.size(); ++i) {
                EXPECT_EQ(blocks[i]->child()->objectName().toStdString(), order[i]);
                // The clock has not moved since the window was shown, so the starting pose can be
                // compared exactly.
                EXPECT_EQ(blocks[i]->currentPose().opacity, 0.0) << order[i] << " hidden at first";
            }
            EXPECT_DOUBLE_EQ(blocks[0]->currentPose().scale, 0.9) << "the drawing grows into place";
            EXPECT_DOUBLE_EQ(blocks[0]->currentPose().y, 8.0);
            for (size_t i = 1; i < blocks.size(); ++i) {
                EXPECT_DOUBLE_EQ(blocks[i]->currentPose().scale, 1.0) << order[i] << " a part only rises";
                EXPECT_DOUBLE_EQ(blocks[i]->currentPose().y, 10.0) << order[i];
            }
            // A short step into the stagger: long enough for the first block to begin, too short
            // for the last one.
            clock->advance(40);
            EXPECT_GT(blocks[0]->currentPose().opacity, 0.0) << "the logo comes first";
            EXPECT_EQ(blocks[3]->currentPose().opacity, 0.0) << "the buttons wait their turn";
            // Early in the stagger the logo alone shows, for a look.
            window.grab().save(QString::fromStdString((folder / "empty-arriving.png").string()));
            // Goes well past the whole stagger, after which each block must rest in the identity
            // pose, with no offset or scaling left.
            clock->advance(2000);
            QApplication::processEvents();
            for (auto* block : blocks) EXPECT_EQ(block->currentPose(), MotionPose::identity());
        } else {
            // A page built after the arrival has no arriving wrappers at all, rather than wrappers
            // that have already finished.
            EXPECT_TRUE(blocks.empty()) << "in place on the first frame";
        }
        auto* setUp = page->findChild<QPushButton*>("home.empty.setUp");
        ASSERT_NE(setUp, nullptr);
        EXPECT_TRUE(setUp->isDefault());
        QShortcut* returnKey = nullptr;
        for (QShortcut* shortcut : page->findChildren<QShortcut*>())
            if (shortcut->key() == QKeySequence(Qt::Key_Return)) returnKey = shortcut;
        ASSERT_NE(returnKey, nullptr);
        emit returnKey->activated();
        EXPECT_EQ(shown.setUps, 1) << "Return presses the set-up button";
        // Grabbed after the same steps in both rounds, so the only difference between the pictures
        // can come from how the page was built.
        settled[arrives ? 0 : 1] = window.grab().toImage();
        settled[arrives ? 0 : 1].save(
            QString::fromStdString((folder / (arrives ? "empty-arrived.png" : "empty-in-place.png")).string()));
    }
    // QImage compares size and pixels with no tolerance, so a block left even slightly out of
    // place fails here.
    EXPECT_EQ(settled[0], settled[1]) << "the settled page looks the same; saved in " << folder;
}

}  // namespace
}  // namespace tarnwick
