// The display page's colour and edges and sunrise sections: which rows show
// and what they read, with and without the window's presentation; the
// switches and the warmth slider write through the actions; the even-edges
// note is read whole, its link stays on one line after its words at every
// width, Tab reaches it, and a click, Return and a screen reader's action
// open its https address (any other address gives no link).
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeLightSection.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/KitLink.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"

#include <algorithm>
#include <filesystem>
#include "tests/support/KeyPresses.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"
#include "ui/home/qt/HomeLightSectionNote.hpp"

namespace tarnwick {
namespace {

using testing::clickWidget;

// Each case compares the whole row set that HomeLightRows::of returns, so a change in one field
// fails its case, and the case's name is printed with the failure.
TEST(HomeLightSection, RowsAndValues) {
    struct Case {
        const char* name;
        HomeLightFacts facts;
        HomeLightRows rows;
    };
    // The manual strength is 0.3 in every case, so an expected value of 0.3 means the manual
    // strength is shown, and 0.8 can come only from nightShiftStrength.
    auto facts = [](bool nightShift, bool strength, bool edges, bool match) {
        HomeLightFacts f;
        f.supportsNightShift = nightShift;
        f.supportsNightShiftStrength = strength;
        f.supportsPinkEdges = edges;
        f.matchThisMacDisplayTone = match;
        f.manualNightShiftStrength = 0.3;
        return f;
    };
    // The values are passed by position, and six of the seven are bools, so a new or moved field
    // of HomeLightRows can shift their meaning and still compile. Keep this order in step with the
    // struct.
    auto rows = [](bool followsRow, bool follows, bool writable, bool warmth, double value, bool edgesRow, bool edgesFirst) {
        return HomeLightRows{followsRow, follows, writable, warmth, value, edgesRow, edgesFirst};
    };
    // Matching is off here and the presentation says follows. The expected row reads as on but is
    // not writable, so the presentation wins over the stored choice.
    HomeLightFacts presented = facts(true, false, false, false);
    presented.presentationFollows = true;
    // Night shift, its strength and following are all on, which is enough to show the warmth row
    // in the "strength shown over manual" case. Only presentationShowsWarmth = false takes it away
    // here.
    HomeLightFacts presentedWarmth = facts(true, true, false, true);
    presentedWarmth.presentationShowsWarmth = false;
    HomeLightFacts strength = facts(true, true, true, true);
    strength.nightShiftStrength = 0.8;
    // In each case edgesFirst is the opposite of followsRow: the edges row leads only when no
    // follows row stands above it. The switch and warmth values are filled in even when their rows
    // are not shown, as "nothing supported" expects follows on and 0.3.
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

// A line can break at an ordinary space, so the link's words may hold none. The English check at
// the end looks for a no-break space, which shows that the words are joined and not just a single
// word. It passes an empty address, so the words must not depend on having one.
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
    // Both sections write to this one log, so a test can check the order of calls across them as
    // well as their content.
    std::vector<std::string> calls;
    // Owns the whole widget tree. It is declared after the log and is therefore destroyed before
    // it, so the log outlives the widgets whose actions write to it.
    std::unique_ptr<QWidget> view;
    // Not owned here: adding the sections to the column makes them children of the view, which
    // deletes them.
    HomeColourSection* colour = nullptr;
    HomeSunriseSection* sunrise = nullptr;
    Sections() {
        // Qt needs its application before the first widget is made, so this comes first and the
        // view is created in the body.
        testing::ensureHomeQtApplication();
        // The actions capture this, so a Sections must stay where it was built: a moved one would
        // leave them writing to the old object.
        HomeLightActions a;
        a.setFollows = [this](bool on) { calls.push_back(on ? "follows on" : "follows off"); };
        // The conversion cuts off rather than rounds: 0.7 is logged as "warmth 70", but 0.29 would
        // be logged as 28, because 0.29 * 100 falls just below 29. Pick test values with this in
        // mind.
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
        // Searches by object name at any depth and also finds hidden widgets. Null therefore means
        // that no such widget was built, not that it is out of sight.
        return view->findChild<T*>(name);
    }
};

TEST(HomeLightSection, ControlsWriteThroughTheSession) {
    Sections s;
    HomeLightFacts facts;
    facts.supportsNightShift = facts.supportsNightShiftStrength = facts.supportsPinkEdges = true;
    // Following starts on, so the click on its switch is logged as "follows off".
    facts.matchThisMacDisplayTone = true;
    s.show(facts, DisplaySenderLanguage::english);
    clickWidget(s.child<SpringSwitch>("home.display.followsNightShift"));
    clickWidget(s.child<SpringSwitch>("home.display.evenEdges"));
    clickWidget(s.child<SpringSwitch>("home.display.sunrise"));
    QSlider* warmth = s.child<QSlider>("night-shift-warmth-slider");
    ASSERT_NE(warmth, nullptr);
    // The press and release are emitted by hand around the value change, standing for a drag. The
    // log must then read editing, warmth, released, with 700 of the slider's 1000 steps arriving
    // as 0.7.
    emit warmth->sliderPressed();
    warmth->setValue(700);
    emit warmth->sliderReleased();
    auto* link = s.child<KitLink>("home.display.edgesLink");
    ASSERT_NE(link, nullptr);
    clickWidget(link);
    // Comparing the full list also catches a control that writes twice or writes to another
    // control's action.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"follows off", "edges on", "sunrise off", "editing", "warmth 70",
                                                  "released", "open https://halvane.app"}));

    // The session's values come back in place: the slider is the same one.
    facts.matchThisMacDisplayTone = false;
    // With following off the warmth row is no longer wanted (see "warmth needs following" above),
    // yet the slider must stay the same object and take the new value: 0.2 becomes step 200.
    facts.manualNightShiftStrength = 0.2;
    s.show(facts, DisplaySenderLanguage::english);
    EXPECT_EQ(s.child<QSlider>("night-shift-warmth-slider"), warmth);
    EXPECT_EQ(warmth->value(), 200);
    EXPECT_FALSE(s.child<SpringSwitch>("home.display.followsNightShift")->isOn());
    // The seven are the calls listed above. Setting a slider or switch from the facts can fire its
    // change signal, so show has to keep such changes from reaching the actions.
    EXPECT_EQ(s.calls.size(), 7u) << "nothing written back";
}

// A screen reader names each switch by the title of its row, the even
// edges' too, whose title stands over its note rather than in a page label.
TEST(HomeLightSection, EverySwitchIsReadByItsRowsTitle) {
    Sections s;
    HomeLightFacts facts;
    // All three are needed for the rows to be built; without support for edges there would be no
    // evenEdges switch to find.
    facts.supportsNightShift = facts.supportsNightShiftStrength = facts.supportsPinkEdges = true;
    s.show(facts, DisplaySenderLanguage::english);
    // Pairs a switch's object name with the text key of its row's title. The expected words come
    // from the tables, so rewording a title does not break the test.
    const std::pair<const char*, const char*> switches[] = {
        {"home.display.followsNightShift", "sender.toggle.night_shift_follows"},
        {"home.display.evenEdges", "sender.v4.even_edges"},
        {"home.display.sunrise", "sender.home.sunrise_label"},
    };
    for (const auto& [name, title] : switches) {
        SCOPED_TRACE(name);
        auto* toggle = s.child<SpringSwitch>(name);
        ASSERT_NE(toggle, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(toggle);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(),
                  LocalizationStore::shared().text(title, DisplaySenderLanguage::english, {}));
    }
}

TEST(HomeLightSection, APresentationsFollowsStandsAndTheEdgesRowNeedsSupport) {
    Sections s;
    HomeLightFacts facts;
    facts.supportsNightShift = true;
    // The click below must change nothing: the switch stays on and no action is called, since the
    // presentation decides this value.
    facts.presentationFollows = true;
    s.show(facts, DisplaySenderLanguage::english);
    auto* follows = s.child<SpringSwitch>("home.display.followsNightShift");
    clickWidget(follows);
    EXPECT_TRUE(follows->isOn());
    EXPECT_TRUE(s.calls.empty());
    // Support for edges is not set, so the row must not be built at all; a hidden row would still
    // be found here.
    EXPECT_EQ(s.child<QWidget>("home.display.edgesRow"), nullptr);
}

// A base class is constructed before the members of the class derived from it. NoteWindow holds a
// QWidget by value, so the application has to be made here and not in the constructor's body.
struct HomeApplication {
    HomeApplication() { testing::ensureHomeQtApplication(); }
};

// The note of the edges row in a window of its own, below a button that Tab leaves.
struct NoteWindow : private HomeApplication {
    // Lives by value and has no parent. The button and the note become its children through the
    // column and are deleted with it.
    QWidget window;
    QPushButton* before = nullptr;
    HomeLightSectionNote* note = nullptr;
    // The addresses passed to the note's callback, in order; a link opened twice leaves two
    // entries.
    std::vector<std::string> opened;

    NoteWindow(DisplaySenderLanguage language, const std::string& address) {
        auto* column = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("Calibrate"));
        column->addWidget(before);
        note = new HomeLightSectionNote(homeEdgesNote(language, address),
                                        [this](const std::string& page) { opened.push_back(page); });
        column->addWidget(note);
        // The stretch takes the spare height, so the note is not pulled taller than its text.
        column->addStretch(1);
        window.resize(420, 200);
    }
};

TEST(HomeLightSection, TheNoteIsReadWholeAndTabReturnEnterSpaceAClickAndTheReadersActionOpenItsLink) {
    NoteWindow w(DisplaySenderLanguage::english, "https://halvane.app");
    KeyboardNavigation keys;  // as the app answers its windows' keys
    // Key presses go to the focused widget of the active window, so the window is shown and made
    // active before any are sent.
    testing::showActive(&w.window);
    const HomeEdgesNote words = homeEdgesNote(DisplaySenderLanguage::english, "https://halvane.app");
    KitLink* link = w.note->link();
    ASSERT_NE(link, nullptr);

    // One text, the note's words and the link's in the order they are seen, the link inside it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w.note);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(), words.text + " " + words.link);
    ASSERT_EQ(face->childCount(), 1);
    QAccessibleInterface* linkFace = face->child(0);
    EXPECT_EQ(linkFace->role(), QAccessible::Link);
    EXPECT_EQ(linkFace->text(QAccessible::Name).toStdString(), words.link);

    // Focus starts on the button just before the note, so a single Tab has to land on the link.
    w.before->setFocus(Qt::OtherFocusReason);
    testing::pressTab(&w.window);
    // This stops the test on failure because the Return, Enter and Space cases below go to
    // whatever holds the focus.
    ASSERT_EQ(w.window.focusWidget(), link) << "Tab does not reach the link";
    struct Way {
        const char* what;
        std::function<void()> open;
    };
    // Return and the keypad's Enter are different keys in Qt, so each has its own case. The focus
    // is not set again between cases, so opening the link by key must leave the focus on it.
    const Way ways[] = {
        {"Return", [&] { testing::pressKey(&w.window, Qt::Key_Return); }},
        {"Enter", [&] { testing::pressKey(&w.window, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Space", [&] { testing::pressKey(&w.window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")); }},
        {"a click", [&] { clickWidget(link); }},
        {"the reader's action",
         [&] { linkFace->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        // Starting from an empty list makes each way prove that it opens the address exactly once.
        w.opened.clear();
        way.open();
        EXPECT_EQ(w.opened, std::vector<std::string>{"https://halvane.app"});
    }
}

TEST(HomeLightSection, OnlyAnHttpsAddressMakesTheReadMoreWordsALink) {
    const struct {
        const char* address;
        bool link;
    } cases[] = {
        {"https://halvane.app", true}, {"http://halvane.app", false},  {"", false},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"HTTPS://halvane.app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        NoteWindow w(DisplaySenderLanguage::english, c.address);
        testing::showActive(&w.window);
        const HomeEdgesNote words = homeEdgesNote(DisplaySenderLanguage::english, c.address);
        EXPECT_EQ(w.note->link() != nullptr, c.link);
        EXPECT_EQ(w.note->spokenText().toStdString(), words.text + " " + words.link) << "the words are read all the same";
        // Without a link the pointer is null and must match no tab stop, so the words are read but
        // Tab passes them by. With a link it must be among the stops.
        const auto stops = tabStops(&w.window);
        EXPECT_EQ(std::any_of(stops.begin(), stops.end(), [&](const TabStop& stop) { return stop.widget == w.note->link(); }),
                  c.link);
    }
}

// Whether any pixel of `area` of the picture differs from its first pixel's colour.
bool drawnIn(const QImage& picture, const QRect& area) {
    // The area is clipped first, since reading a pixel outside the picture is not valid.
    const QRect inside = area.intersected(picture.rect());
    // An empty area counts as not drawn, so it passes a check for blank space and fails a check
    // for words.
    if (inside.isEmpty()) return false;
    // The top left pixel stands for the background. An area filled evenly with one colour
    // therefore counts as empty, whatever that colour is.
    const QRgb ground = picture.pixel(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (picture.pixel(x, y) != ground) return true;
    return false;
}

TEST(HomeLightSection, TheLinkStandsWholeOnTheNotesLastLineAfterItsWordsAtEveryWidth) {
    for (const auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german,
                                DisplaySenderLanguage::french, DisplaySenderLanguage::italian,
                                DisplaySenderLanguage::chinese}) {
        NoteWindow w(language, "https://halvane.app");
        testing::showActive(&w.window);
        KitLink* link = w.note->link();
        ASSERT_NE(link, nullptr);
        for (const int width : {90, 140, 200, 260, 330, 420, 560, 900}) {
            // The note gets exactly the height it asks for at this width. The link's place is read
            // only after that, because it depends on how the words wrap.
            w.note->resize(width, w.note->heightForWidth(width));
            const QRect at = link->geometry();
            SCOPED_TRACE(std::to_string(static_cast<int>(language)) + " at " + std::to_string(width) + ": the link at " +
                         std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(at.width()) + "x" +
                         std::to_string(at.height()) + " in " + std::to_string(w.note->height()));
            EXPECT_GE(at.left(), 0);
            // The link's words never break, so in a very narrow note the link may be wider than
            // the note itself; the right edge is checked only where it can fit. QRect's right() is
            // the last column inside, so a width of 200 allows 199.
            if (at.width() <= width) {
                EXPECT_LE(at.right(), width - 1) << "the link runs off the note";
            }
            // Below it, the note's last line spacing and height at most.
            EXPECT_GT(at.bottom(), w.note->height() - at.height() - HomeLightSectionNote::kLineSpacing - 1)
                << "the link is not on the note's last line";
            // Together with the check above this leaves a narrow band. If the note were 60 high,
            // the link 16 and the spacing 4, the bottom could lie from 40 to 61.
            EXPECT_LE(at.bottom(), w.note->height() + 1);
            // The note's own words leave the link's place empty, and fill the lines before it.
            link->hide();
            // Grabbing a widget also draws its visible children, so the link is hidden to leave
            // only the note's own words, and shown again for the next width.
            const QImage words = w.note->grab().toImage();
            link->show();
            // One pixel is left out on each side, so the soft edge of a neighbouring letter does
            // not count as a word under the link.
            EXPECT_FALSE(drawnIn(words, at.adjusted(1, 1, -1, -1))) << "words drawn under the link";
            // With less than a link's height above it, the link stands on the first line and there
            // is no full line of words to look for.
            if (at.top() >= at.height()) {
                EXPECT_TRUE(drawnIn(words, QRect(0, 0, width, at.top()))) << "no words on the lines above the link";
            }
            // One picture is kept to be looked at; nothing compares it.
            if (language == DisplaySenderLanguage::chinese && width == 200) {
                const std::filesystem::path folder = testing::testArtifacts("home");
                std::filesystem::create_directories(folder);
                w.note->grab().save(QString::fromStdString((folder / "edges-note-zh.png").string()));
            }
        }
    }
}

TEST(HomeLightSection, PicturesInLightAndDark) {
    std::vector<QImage> links;
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        Sections s;
        HomeLightFacts facts;
        facts.supportsNightShift = facts.supportsNightShiftStrength = facts.supportsPinkEdges = true;
        facts.matchThisMacDisplayTone = true;
        facts.pinkEdgesEnabled = true;
        s.show(facts, DisplaySenderLanguage::english);
        // The hand-driven clock, reduced motion and the switched-off arrival keep animation out of
        // the picture, so the two appearances differ by their colours and not by a moment in time.
        MotionWindow::Sources sources;
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        auto* page = new HomeCentredPage;  // the page's ground under the sections
        // Release gives up ownership, so the view is not deleted a second time by Sections. From
        // here s.view is null and s.child must not be called, which is why the lookups below go
        // through the window. The window is declared after s and goes first, so the actions'
        // captured object outlives the widgets.
        page->addSection(s.view.release());
        MotionWindow window(page, sources);
        window.resize(720, 360);
        window.show();
        // Lets the showing and layout events run before the picture is taken.
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        const bool dark = appearance == KitAppearance::dark;
        image.save(QString::fromStdString((folder / (dark ? "light-section-dark.png" : "light-section-light.png")).string()));
        EXPECT_NE(window.findChild<QSlider*>("night-shift-warmth-slider"), nullptr);
        auto* link = window.findChild<KitLink*>("home.display.edgesLink");
        ASSERT_NE(link, nullptr);
        // Only the link's own area is kept, so the comparison at the end is not decided by the
        // page's background elsewhere.
        links.push_back(link->grab().toImage());
    }
    // Index 0 is light and 1 is dark, in the loop's order. A failed ASSERT in the loop leaves the
    // test, so both pictures exist here.
    EXPECT_NE(links[0], links[1]) << "the link's colour follows the appearance";
}

}  // namespace
}  // namespace tarnwick
