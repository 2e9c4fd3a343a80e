// The display page's colour and edges and sunrise sections: which rows show
// and what they read, with and without the window's presentation; the
// switches and the warmth slider write through the actions; the even-edges
// note's link stays on one line and opens only its https address.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeLightSection.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"

#include <filesystem>
#include "tests/ui/home/HomeQtApp.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"

namespace tarnwick {
namespace {

using testing::clickWidget;

TEST(HomeLightSection, RowsAndValues) {
    struct Case {
        const char* name;
        HomeLightFacts facts;
        HomeLightRows rows;
    };
    auto facts = [](bool nightShift, bool strength, bool edges, bool match) {
        HomeLightFacts f;
        f.supportsNightShift = nightShift;
        f.supportsNightShiftStrength = strength;
        f.supportsPinkEdges = edges;
        f.matchThisMacDisplayTone = match;
        f.manualNightShiftStrength = 0.3;
        return f;
    };
    auto rows = [](bool followsRow, bool follows, bool writable, bool warmth, double value, bool edgesRow, bool edgesFirst) {
        return HomeLightRows{followsRow, follows, writable, warmth, value, edgesRow, edgesFirst};
    };
    HomeLightFacts presented = facts(true, false, false, false);
    presented.presentationFollows = true;
    HomeLightFacts presentedWarmth = facts(true, true, false, true);
    presentedWarmth.presentationShowsWarmth = false;
    HomeLightFacts strength = facts(true, true, true, true);
    strength.nightShiftStrength = 0.8;
    const Case cases[] = {
        {"nothing supported", facts(false, false, false, true), rows(false, true, true, false, 0.3, false, true)},
        {"edges alone come first", facts(false, false, true, false), rows(false, false, true, false, 0.3, true, true)},
        {"warmth needs strength", facts(true, false, true, true), rows(true, true, true, false, 0.3, true, false)},
        {"warmth needs following", facts(true, true, false, false), rows(true, false, true, false, 0.3, false, false)},
        {"strength shown over manual", strength, rows(true, true, true, true, 0.8, true, false)},
        {"the presentation's follows", presented, rows(true, true, false, false, 0.3, false, false)},
        {"the presentation's warmth", presentedWarmth, rows(true, true, true, false, 0.3, false, false)},
    };
    for (const auto& c : cases) EXPECT_EQ(HomeLightRows::of(c.facts), c.rows) << c.name;
}

TEST(HomeLightSection, TheReadMoreWordsNeverBreak) {
    for (const auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german,
                                DisplaySenderLanguage::french}) {
        const HomeEdgesNote note = homeEdgesNote(language, "https://halvane.app");
        EXPECT_EQ(note.link.find(' '), std::string::npos) << note.link;
        EXPECT_FALSE(note.link.empty());
    }
    EXPECT_NE(homeEdgesNote(DisplaySenderLanguage::english, "").link.find("\u00A0"), std::string::npos);
}

// The two sections one above the other, as the page stacks them.
struct Sections {
    std::vector<std::string> calls;
    std::unique_ptr<QWidget> view;
    HomeColourSection* colour = nullptr;
    HomeSunriseSection* sunrise = nullptr;
    Sections() {
        testing::ensureHomeQtApplication();
        HomeLightActions a;
        a.setFollows = [this](bool on) { calls.push_back(on ? "follows on" : "follows off"); };
        a.setWarmth = [this](double v) { calls.push_back("warmth " + std::to_string(int(v * 100))); };
        a.setEditingWarmth = [this](bool e) { calls.push_back(e ? "editing" : "released"); };
        a.setPinkEdges = [this](bool on) { calls.push_back(on ? "edges on" : "edges off"); };
        a.calibrate = [this] { calls.push_back("calibrate"); };
        a.setSunrise = [this](bool on) { calls.push_back(on ? "sunrise on" : "sunrise off"); };
        a.companionAddress = [] { return std::string("https://halvane.app"); };
        a.openAddress = [this](const std::string& address) { calls.push_back("open " + address); };
        view = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(view.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        colour = new HomeColourSection(a);
        sunrise = new HomeSunriseSection(a);
        column->addWidget(colour);
        column->addWidget(sunrise);
        view->resize(700, 400);
    }
    void show(const HomeLightFacts& facts, DisplaySenderLanguage language) {
        colour->show(facts, language);
        sunrise->show(facts, language);
    }
    template <class T>
    T* child(const char* name) {
        return view->findChild<T*>(name);
    }
};

TEST(HomeLightSection, ControlsWriteThroughTheSession) {
    Sections s;
    HomeLightFacts facts;
    facts.supportsNightShift = facts.supportsNightShiftStrength = facts.supportsPinkEdges = true;
    facts.matchThisMacDisplayTone = true;
    s.show(facts, DisplaySenderLanguage::english);
    clickWidget(s.child<SpringSwitch>("home.display.followsNightShift"));
    clickWidget(s.child<SpringSwitch>("home.display.evenEdges"));
    clickWidget(s.child<SpringSwitch>("home.display.sunrise"));
    QSlider* warmth = s.child<QSlider>("night-shift-warmth-slider");
    ASSERT_NE(warmth, nullptr);
    emit warmth->sliderPressed();
    warmth->setValue(700);
    emit warmth->sliderReleased();
    auto* note = s.child<QLabel>("home.display.edgesNote");
    emit note->linkActivated("https://halvane.app");
    emit note->linkActivated("file:///etc/passwd");
    EXPECT_EQ(s.calls, (std::vector<std::string>{"follows off", "edges on", "sunrise off", "editing", "warmth 70",
                                                  "released", "open https://halvane.app"}));
    EXPECT_NE(note->text().indexOf("href=\"https://halvane.app\""), -1);

    // The session's values come back in place: the slider is the same one.
    facts.matchThisMacDisplayTone = false;
    facts.manualNightShiftStrength = 0.2;
    s.show(facts, DisplaySenderLanguage::english);
    EXPECT_EQ(s.child<QSlider>("night-shift-warmth-slider"), warmth);
    EXPECT_EQ(warmth->value(), 200);
    EXPECT_FALSE(s.child<SpringSwitch>("home.display.followsNightShift")->isOn());
    EXPECT_EQ(s.calls.size(), 7u) << "nothing written back";
}

TEST(HomeLightSection, APresentationsFollowsStandsAndTheEdgesRowNeedsSupport) {
    Sections s;
    HomeLightFacts facts;
    facts.supportsNightShift = true;
    facts.presentationFollows = true;
    s.show(facts, DisplaySenderLanguage::english);
    auto* follows = s.child<SpringSwitch>("home.display.followsNightShift");
    clickWidget(follows);
    EXPECT_TRUE(follows->isOn());
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(s.child<QWidget>("home.display.edgesRow"), nullptr);
}

TEST(HomeLightSection, PicturesInLightAndDark) {
    std::vector<QString> notes;
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        Sections s;
        HomeLightFacts facts;
        facts.supportsNightShift = facts.supportsNightShiftStrength = facts.supportsPinkEdges = true;
        facts.matchThisMacDisplayTone = true;
        facts.pinkEdgesEnabled = true;
        s.show(facts, DisplaySenderLanguage::english);
        MotionWindow::Sources sources;
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        auto* page = new HomeCentredPage;  // the page's ground under the sections
        page->addSection(s.view.release());
        MotionWindow window(page, sources);
        window.resize(720, 360);
        window.show();
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        const bool dark = appearance == KitAppearance::dark;
        image.save(QString::fromStdString((folder / (dark ? "light-section-dark.png" : "light-section-light.png")).string()));
        EXPECT_NE(window.findChild<QSlider*>("night-shift-warmth-slider"), nullptr);
        notes.push_back(window.findChild<QLabel*>("home.display.edgesNote")->text());
    }
    EXPECT_NE(notes[0], notes[1]) << "the link's colour follows the appearance";
}

}  // namespace
}  // namespace tarnwick
