// The automation's window pictures over stand-in windows: every screen light
// before any dark, the file names and sizes, a screen with no size skipped, the
// steps and panes stored as each screen is made, and the person's stored
// setup step and settings pane kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QPainter>
#include <QWidget>

#include <fstream>
#include <memory>

#include "app/SnapshotWiring.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// A plain widget of one colour (dark or light) and a preferred size.
class Swatch : public QWidget {
public:
    Swatch(bool dark, QSize hint) : dark_(dark), hint_(hint) {}
    // The size a picture takes unless the screen has a fixed one, as the about window's 160 by 120
    // shows below.
    QSize sizeHint() const override { return hint_; }

protected:
    // Fills the whole widget, so one pixel anywhere tells both the appearance and whether the
    // widget reached that far.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), dark_ ? QColor(0x1E1D1B) : QColor(0xF4F2EF)); }

private:
    bool dark_;
    QSize hint_;
};

// Makers that note what was stored at the moment each screen was built. The lambdas hold a pointer
// to the recorder, so it must outlive them.
struct Recorder {
    // The same store has to go to snapshotScreens and writeWindowSnapshots, or the makers would
    // read steps and panes from a store nobody writes.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    // Only the settings, about and main screens are noted here; the guide is followed through
    // `steps`, and the panel only by its files.
    std::vector<std::string> made;  // "<what>-<light|dark>" in the order made
    std::vector<std::optional<int64_t>> steps;
    std::vector<std::optional<std::string>> panes;
    QSize panelSize{120, 80};

    SnapshotMakers makers() {
        auto swatch = [this](std::string what, QSize size) {
            // The name and size are captured by copy, because the call that supplied them is over
            // when the maker runs.
            return [this, what, size](bool dark) -> QWidget* {
                made.push_back(what + (dark ? "-dark" : "-light"));
                return new Swatch(dark, size);
            };
        };
        SnapshotMakers m;
        m.settings = [this](const std::string& pane, bool dark) -> QWidget* {
            // Reads the store and not the argument: this shows that the pane was stored before the
            // screen was made.
            panes.push_back(defaults->stringForKey(kSnapshotPaneKey));
            made.push_back("settings-" + pane + (dark ? "-dark" : "-light"));
            return new Swatch(dark, {200, 150});
        };
        m.about = swatch("about", {160, 120});
        // The size is read when the panel is made, so a test can change panelSize beforehand.
        m.panel = [this](bool dark) -> QWidget* { return new Swatch(dark, panelSize); };
        m.guide = [this](bool dark) -> QWidget* {
            // An empty entry would mean that no step was stored yet when the guide was built.
            steps.push_back(defaults->storedInteger(kSnapshotSetupStepKey));
            return new Swatch(dark, {100, 90});
        };
        m.main = swatch("main", {300, 200});
        return m;
    }
};

std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    // A directory is listed in no fixed order, hence the sort before comparing.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SnapshotWiring, EveryScreenLightThenDarkWithItsStepOrPaneStored) {
    // A QWidget needs a running QApplication; the offscreen platform gives one without a display.
    testing::ensureQtApplication("offscreen");
    testing::TempDir folder;
    Recorder r;
    // One file that no screen is named after and one that has a picture's name: the first must
    // survive, the second must be replaced.
    std::ofstream(folder / "notes.txt") << "kept";
    std::ofstream(folder / "about-light.png") << "replaced";
    writeWindowSnapshots(folder.path(), snapshotScreens(r.makers(), r.defaults), *r.defaults, 0);

    std::vector<std::string> expected{"notes.txt"};
    for (const char* look : {"-light.png", "-dark.png"}) {
        // Five screens and eight guide steps in two looks make 26 pictures, 27 files with the
        // note.
        for (std::string n : {"settings-general", "settings-advanced", "about", "panel", "main"}) expected.push_back(n + look);
        for (int step = 0; step <= 7; ++step) expected.push_back("guide-" + std::to_string(step) + look);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(folder.path()), expected);

    // Light before dark; the settings panes in order.
    EXPECT_EQ(r.made, (std::vector<std::string>{"settings-general-light", "settings-advanced-light", "about-light",
                                                "main-light", "settings-general-dark", "settings-advanced-dark",
                                                "about-dark", "main-dark"}));
    ASSERT_EQ(r.steps.size(), 16u);
    // Eight steps in each look: entries 0 to 7 are the light pass, and entry 8 is step 0 again for
    // the dark one.
    for (size_t i = 0; i < r.steps.size(); ++i) EXPECT_EQ(r.steps[i], std::optional<int64_t>(i % 8)) << i;
    EXPECT_EQ(r.panes, (std::vector<std::optional<std::string>>{"general", "advanced", "general", "advanced"}));

    // The main window at its fixed size, in its appearance; the rest at their own size.
    const QImage main(QString::fromStdString((folder / "main-light.png").string()));
    // The maker's preferred size is 300 by 200, so this size comes from the snapshot code.
    EXPECT_EQ(main.size(), QSize(980, 660));
    // A point far outside the preferred 300 by 200: it has the swatch's colour only if the widget
    // was really resized. The mask drops the alpha byte.
    EXPECT_EQ(main.pixelColor(970, 650).rgb() & 0xFFFFFF, 0xF4F2EFu);
    const QImage dark(QString::fromStdString((folder / "main-dark.png").string()));
    EXPECT_EQ(dark.pixelColor(970, 650).rgb() & 0xFFFFFF, 0x1E1D1Bu);
    EXPECT_EQ(QImage(QString::fromStdString((folder / "about-dark.png").string())).size(), QSize(160, 120));
    EXPECT_EQ(testing::readFile(folder / "notes.txt"), "kept");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "about-light.png").c_str(), &st), 0);
    // The file was there before with the default permissions, so replacing it must also narrow
    // them to the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A PNG file starts with one non-text byte and then these three letters.
    EXPECT_EQ(testing::readFile(folder / "about-light.png").substr(1, 3), "PNG");
}

TEST(SnapshotWiring, TheStoredStepAndPaneHoldWhatTheyHeldBefore) {
    testing::ensureQtApplication("offscreen");
    struct Case {
        std::optional<int64_t> step;
        std::optional<std::string> pane;
    };
    // A run stores steps up to 7 last, so getting 5 back shows that the old value was put back.
    // The second case starts with neither key and must end that way.
    for (const Case& c : {Case{5, "advanced"}, Case{std::nullopt, std::nullopt}}) {
        testing::TempDir folder;
        Recorder r;
        if (c.step) r.defaults->set(kSnapshotSetupStepKey, *c.step);
        if (c.pane) r.defaults->set(kSnapshotPaneKey, *c.pane);
        writeWindowSnapshots(folder.path(), snapshotScreens(r.makers(), r.defaults), *r.defaults, 0);
        EXPECT_EQ(r.defaults->storedInteger(kSnapshotSetupStepKey), c.step);
        EXPECT_EQ(r.defaults->stringForKey(kSnapshotPaneKey), c.pane);
        EXPECT_EQ(r.defaults->contains(kSnapshotSetupStepKey), c.step.has_value()) << "absent stays absent";
    }
}

TEST(SnapshotWiring, AScreenWithoutASizeGivesNoFile) {
    testing::ensureQtApplication("offscreen");
    testing::TempDir folder;
    Recorder r;
    // One side of zero is enough to leave no picture; the other screens still get theirs.
    r.panelSize = QSize(0, 80);
    writeWindowSnapshots(folder.path(), snapshotScreens(r.makers(), r.defaults), *r.defaults, 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "panel-light.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "panel-dark.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "guide-0-light.png"));
}

// A window of its own size whose wrapped text knows its height only once laid
// out at its width (as the panel's card) is pictured whole, not cut short.
TEST(SnapshotWiring, WrappedTextAtAFixedWidthIsPicturedWhole) {
    testing::ensureQtApplication("offscreen");
    testing::TempDir folder;
    Recorder r;
    // Builds a new card at each call, since the light and the dark picture each ask for one and
    // the test needs a third to measure.
    auto makeCard = [] {
        auto* card = new QWidget;
        card->setFixedWidth(160);
        auto* column = new QVBoxLayout(card);
        // Long enough to wrap over several lines at 160 pixels, so the height depends on the
        // width.
        auto* text = new QLabel(QString("Open the app on the other computer and connect the cable. ").repeated(4));
        text->setWordWrap(true);
        column->addWidget(text);
        return card;
    };
    SnapshotMakers makers = r.makers();
    makers.panel = [makeCard](bool) { return makeCard(); };
    writeWindowSnapshots(folder.path(), snapshotScreens(makers, r.defaults), *r.defaults, 0);
    const QImage picture(QString::fromStdString((folder / "panel-light.png").string()));
    ASSERT_FALSE(picture.isNull());
    // Measured on a card of the same make, so the expected height follows the fonts of the machine
    // and is no fixed number.
    std::unique_ptr<QWidget> shown(makeCard());
    shown->show();
    // Lays the card out now instead of at a later event, before its height is asked for.
    shown->layout()->activate();
    EXPECT_EQ(picture.width(), 160);
    // Extra room below the text is accepted; only a picture that cuts it off fails.
    EXPECT_GE(picture.height(), shown->heightForWidth(160));
}

}  // namespace
}  // namespace tarnwick
