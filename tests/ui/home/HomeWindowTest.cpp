#include "ui/home/qt/HomeWindow.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "DisplayShared/LocalizationStore.hpp"
#include "input/watch/WatchCardModel.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeWindowFixture.hpp"
#include "ui/home/qt/DrivePage.hpp"
#include "ui/home/qt/HomeCameraPage.hpp"
#include "ui/home/qt/HomeConnectionPage.hpp"
#include "ui/home/qt/HomeKeyboardPage.hpp"
#include "ui/home/qt/HomeSoundPageView.hpp"

namespace tarnwick {
namespace {

using D = HomeDestination;
using S = HomeSelection;

// A window over one streaming iMac, its words fixed.
struct Fixture {
    std::vector<HomeRootSession> sessions{{{1, true, true, false}, true, false, "a"}};
    std::shared_ptr<HomeNavigator> navigator = std::make_shared<HomeNavigator>();
    std::shared_ptr<HomeRequests> requests = std::make_shared<HomeRequests>();

    std::unique_ptr<HomeWindow> make() {
        HomeRootPorts ports;
        ports.sessions = [this] { return sessions; };
        ports.firstRunDone = [] { return true; };
        auto root = std::make_unique<HomeRoot>(navigator, requests, std::move(ports));
        HomeWindowSources sources;
        sources.language = [] { return DisplaySenderLanguage::english; };
        sources.lines = [this] {
            std::vector<HomeSessionLine> lines;
            for (const auto& s : sessions) {
                HomeSessionLine l;
                l.id = s.facts.id;
                l.name = "Den iMac";
                l.summary = {"Live", HomeStatusTone::live, true};
                l.phase = PanelPhase::streaming;
                lines.push_back(l);
            }
            return lines;
        };
        sources.thisMacTitle = [] { return std::string("studio \u00B7 Host"); };
        sources.text = [](const char* key) {
            return LocalizationStore::shared().text(key, DisplaySenderLanguage::english);
        };
        return std::make_unique<HomeWindow>(std::move(root), std::move(sources));
    }
};

void saveArtifact(QWidget& window, const char* name) {
    const std::filesystem::path folder = testing::testArtifacts("home");
    std::filesystem::create_directories(folder);
    window.grab().save(QString::fromStdString((folder / name).string()));
}

TEST(HomeWindowTest, ColumnsHeadingAndHistory) {
    testing::ensureHomeQtApplication();
    Fixture f;
    auto window = f.make();
    window->resize(1280, 800);
    window->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();  // settle the layout

    auto* columns = window->findChild<QSplitter*>("home.columns");
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(columns->sizes().front(), HomeWindow::kSidebarStart);
    auto* title = window->findChild<QLabel*>("home.heading.title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText) << "the heading names the iMac: outside text";
    auto* toolbar = window->findChild<QWidget*>("home.toolbar");
    ASSERT_NE(toolbar, nullptr);
    // The toolbar's lead starts 4 px right of the divider.
    const QPoint lead = toolbar->mapTo(window.get(), QPoint(toolbar->layout()->contentsMargins().left(), 0));
    EXPECT_EQ(lead.x(), HomeWindow::kSidebarStart + columns->handleWidth() + HomeWindow::kHeadingInset);

    // Sidebar colour left of the handle, window colour right of it.
    const QImage shot = window->grab().toImage();
    saveArtifact(*window, "window.png");
    const QColor left = shot.pixelColor(HomeWindow::kSidebarStart - 3, 400);
    const QColor right = shot.pixelColor(HomeWindow::kSidebarStart + 6, 700);
    EXPECT_NE(left, right);

    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::display));
    window->root().select(S::onPage(1, HomePage::sound));
    window->root().select(S::onPage(1, HomePage::camera));
    EXPECT_EQ(title->text().toStdString(),
              LocalizationStore::shared().text("sender.v4.tab.camera", DisplaySenderLanguage::english));
    EXPECT_NE(window->findChild<QWidget*>("home.page.camera"), nullptr);
    ASSERT_TRUE(window->backAction()->isEnabled());
    window->backAction()->trigger();
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::sound));

    // With a sheet up the window is blocked and going back does nothing.
    QDialog sheet(window.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    testing::processHomeEventsUntil([&] { return window->root().sheetUp(); });
    EXPECT_TRUE(window->root().sheetUp());
    EXPECT_FALSE(window->backAction()->isEnabled());
    window->root().go(HomeHistory::Direction::back);
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::sound));
    sheet.close();
    testing::processHomeEventsUntil([&] { return !window->root().sheetUp(); });
    window->backAction()->trigger();
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::display));
}

TEST(HomeWindowTest, APendingRequestAppliesWhenTheWindowShows) {
    testing::ensureHomeQtApplication();
    Fixture f;
    f.requests->post(HomeRequests::SetupCheck{});
    auto window = f.make();
    EXPECT_TRUE(f.requests->pending.get().has_value());
    window->show();
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::connection));
    EXPECT_FALSE(f.requests->pending.get().has_value());
    // One posted while the window is up applies on the next turn.
    f.requests->post(HomeRequests::PointerHome{});
    ASSERT_TRUE(testing::processHomeEventsUntil(
        [&] { return window->root().destination() == D::onPage(1, HomePage::keyboard); }));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The most common colour where a widget lies in the window's picture (its
// background) and the one furthest from it (its text).
struct Drawn {
    QColor background, ink;
};
Drawn drawn(const QImage& shot, QWidget* window, QWidget* widget) {
    const QImage image = shot.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb most = counts.begin()->first;
    for (const auto& [rgb, n] : counts)
        if (n > counts[most]) most = rgb;
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    QRgb far = most;
    for (const auto& [rgb, n] : counts)
        if (distance(rgb, most) > distance(far, most)) far = rgb;
    return {QColor(most), QColor(far)};
}

// The columns, the toolbar heading and the status page's name take the
// appearance of the window they sit in: dark from the start, and after the
// appearance turns while the window is open.
TEST(HomeWindowTest, ColumnsHeadingAndNameFollowTheAppearance) {
    struct Case {
        const char* name;
        KitAppearance opened, shown;
    };
    for (const Case& c : {Case{"dark", KitAppearance::dark, KitAppearance::dark},
                          Case{"light-then-dark", KitAppearance::light, KitAppearance::dark},
                          Case{"dark-then-light", KitAppearance::dark, KitAppearance::light}}) {
        SCOPED_TRACE(c.name);
        testing::ScriptedHome h;
        h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", false)};
        h.appearance = c.opened;
        auto window = h.open();
        h.clock->advance(2000);  // the first page's blocks arrive on the window's clock
        QApplication::processEvents();
        if (c.shown != c.opened) {
            h.appearance = c.shown;
            window->refresh();
            QApplication::processEvents();
        }
        ASSERT_EQ(h.home->root().destination(), D::status(1));
        const bool dark = c.shown == KitAppearance::dark;
        saveArtifact(*window, dark ? "window-status-dark.png" : "window-status-light.png");
        const auto token = [&](TWColorToken t) { return toQColor(TWColor::resolve(t, c.shown)); };

        auto* sidebar = window->findChild<QWidget*>("home.sidebar");
        auto* toolbar = window->findChild<QWidget*>("home.toolbar");
        ASSERT_TRUE(sidebar && toolbar);
        const QImage shot = window->grab().toImage();
        EXPECT_EQ(drawn(shot, window.get(), sidebar).background.rgb(), token(TWColorToken::sidebar).rgb());
        EXPECT_EQ(drawn(shot, window.get(), toolbar).background.rgb(), token(TWColorToken::window).rgb());
        EXPECT_EQ(shot.pixelColor(HomeWindow::kSidebarStart, 400).rgb(), token(TWColorToken::sidebarBorder).rgb());

        // Text reads lighter than its ground on dark and darker on light.
        for (const char* name : {"home.heading.title", "home.status.name", "home.sidebar.header.imacs"}) {
            auto* label = window->findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr) << name;
            const Drawn d = drawn(shot, window.get(), label);
            const double contrast = d.ink.lightnessF() - d.background.lightnessF();
            if (dark) EXPECT_GT(contrast, 0.3) << name;
            else EXPECT_LT(contrast, -0.3) << name;
        }
    }
}

// The iMac's missing permission shows above every page of the iMac but the
// keyboard page, with its own words, and its button asks the service.
TEST(HomeWindowTest, TheIMacPermissionRowStandsAboveEveryPageButTheKeyboard) {
    testing::ScriptedHome h;
    h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", true)};
    h.sessions[0].line.iMacPermissionMissing = TarnPermission::inputMonitoring;
    auto window = h.open();
    for (const HomePage page : {HomePage::display, HomePage::sound, HomePage::keyboard, HomePage::camera,
                                HomePage::connection}) {
        SCOPED_TRACE(std::string(rawValue(page)));
        h.home->root().select(S::onPage(1, page));
        h.clock->advance(1000);
        QApplication::processEvents();
        auto* row = window->findChild<QWidget*>("home.iMacPermission");
        if (page == HomePage::keyboard) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        KitButton* button = nullptr;
        KitText* words = nullptr;
        for (QWidget* w : row->findChildren<QWidget*>()) {
            if (auto* b = dynamic_cast<KitButton*>(w)) button = b;
            if (auto* t = dynamic_cast<KitText*>(w); t && !words) words = t;
        }
        ASSERT_TRUE(button && words);
        EXPECT_EQ(words->text().toStdString(), testing::homeText("sender.permission.imac.inputMonitoring.missing"));
        h.calls.clear();
        testing::click(button);
        EXPECT_EQ(h.calls, std::vector<std::string>{"open iMac permission 1"});
    }
    // Granted: the row goes with the next reading.
    h.sessions[0].line.iMacPermissionMissing.reset();
    h.home->root().select(S::onPage(1, HomePage::display));
    h.changed();
    h.clock->advance(1000);
    QApplication::processEvents();
    EXPECT_EQ(window->findChild<QWidget*>("home.iMacPermission"), nullptr);
}

// The drive page stands for an iMac whose session the window has no line for
// (the page then reads off with its buttons idle): the window asks for it by
// the destination's session, not by a line.
TEST(HomeWindowTest, TheDrivePageStandsWithoutTheSessionsLine) {
    testing::ScriptedHome h;
    h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", true), testing::ScriptedHome::imac(2, "Attic", false)};
    h.sessions[1].line.id = 99;  // the lines no longer name the second iMac
    std::vector<HomeSessionId> asked;
    h.drivePage = [&asked](HomeSessionId id) {
        asked.push_back(id);
        auto* page = new QWidget;
        page->setObjectName("home.page.drive");
        return page;
    };
    auto window = h.open();
    for (const HomeSessionId id : {HomeSessionId(1), HomeSessionId(2)}) {
        SCOPED_TRACE(id);
        asked.clear();
        h.home->root().select(S::onPage(id, HomePage::drive));
        h.clock->advance(1000);
        QApplication::processEvents();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), id);
        EXPECT_NE(window->findChild<QWidget*>("home.page.drive"), nullptr);
    }
}

// A page that follows its session stays while the window goes on showing it
// for the same iMac: a change of the sessions redraws it in place (so a cable
// of another kind counts as a change); a change of the frame around it (its
// language, a warning above it) or another page builds it anew.
TEST(HomeWindowTest, AFollowingPageStaysUntilItsFrameChanges) {
    testing::ScriptedHome h;
    h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", true)};
    HomeConnectionFacts facts;
    facts.name = "Den iMac";
    facts.live = true;
    facts.checkRan = true;
    facts.cable = TarnHomeCable::thunderbolt3;
    int built = 0;
    h.connectionFeed = [&](HomeSessionId) {
        ++built;
        HomeConnectionFeed feed;
        feed.facts = [&facts] { return facts; };
        return std::optional(feed);
    };
    auto window = h.open();
    h.home->root().select(S::onPage(1, HomePage::connection));
    h.clock->advance(1000);
    QApplication::processEvents();
    auto shownPage = [&] {
        for (auto* w : window->findChildren<QWidget*>("home.page.connection"))
            if (w->isVisibleTo(window.get())) return dynamic_cast<HomeConnectionPageView*>(w);
        return static_cast<HomeConnectionPageView*>(nullptr);
    };
    HomeConnectionPageView* page = shownPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(built, 1);

    struct Step {
        const char* name;
        std::function<void()> change;
        bool rebuilt;
        int cableChanges;  // the shown page counted
    };
    const Step steps[] = {
        {"the session changed", [] {}, false, 0},
        {"a cable of another kind", [&] { facts.cable = TarnHomeCable::usbA; }, false, 1},
        {"the iMac's permission went missing",
         [&] { h.sessions[0].line.iMacPermissionMissing = TarnPermission::accessibility; }, true, 0},
        {"another language", [&] { h.language = DisplaySenderLanguage::german; }, true, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = built;
        step.change();
        h.changed();
        h.clock->advance(1000);
        QApplication::processEvents();
        EXPECT_EQ(built, before + (step.rebuilt ? 1 : 0));
        if (!step.rebuilt) {
            EXPECT_EQ(shownPage(), page) << "the same page";
        }
        page = shownPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->cableChanges(), step.cableChanges);
    }
    EXPECT_NE(window->findChild<QWidget*>("home.iMacPermission"), nullptr) << "the frame's warning shows";
}

// The other pages that follow their session the same way: each stays on a
// change of the sessions and shows what its feed says now (a switch), and is
// built anew when its frame changes.
TEST(HomeWindowTest, AFollowingPageStaysUntilItsFrameChangesOnEveryPage) {
    struct PageCase {
        const char* name;
        HomePage page;
        // Installs a page that counts its builds and shows `on` as its switch.
        std::function<void(testing::ScriptedHome&, int& built, const bool& on)> install;
        std::function<std::optional<bool>(QWidget*)> switchShown;  // none: not this page
    };
    const PageCase pages[] = {
        {"drive", HomePage::drive,
         [](testing::ScriptedHome& h, int& built, const bool& on) {
             h.drivePage = [&built, &on](HomeSessionId) -> QWidget* {
                 ++built;
                 DrivePageFeed feed;
                 feed.state = [&on] {
                     return DrivePageState::of(on ? DrivePageState::Case::connecting : DrivePageState::Case::off);
                 };
                 return makeDrivePage(std::move(feed));
             };
         },
         [](QWidget* w) -> std::optional<bool> {
             if (auto* view = dynamic_cast<DrivePageView*>(w)) return view->content().switchOn;
             return std::nullopt;
         }},
        {"camera", HomePage::camera,
         [](testing::ScriptedHome& h, int& built, const bool& on) {
             h.cameraPage = [&built, &on](HomeSessionId) -> QWidget* {
                 ++built;
                 HomeCameraPageFeed feed;
                 feed.state = [&on] { return CameraPageState::of(on ? CameraPageState::Case::ready : CameraPageState::Case::off); };
                 feed.extensionInstalled = [] { return true; };
                 feed.showOnIMac = [] { return true; };
                 return new HomeCameraPage(std::move(feed));
             };
         },
         [](QWidget* w) -> std::optional<bool> {
             if (auto* view = dynamic_cast<HomeCameraPage*>(w)) return view->content().switchOn;
             return std::nullopt;
         }},
        {"sound", HomePage::sound,
         [](testing::ScriptedHome& h, int& built, const bool& on) {
             h.soundPage = [&built, &on](HomeSessionId) -> QWidget* {
                 ++built;
                 HomeSoundPageFeed feed;
                 feed.values = [&on] {
                     HomeSoundValues values;
                     values.playSound = on;
                     values.disconnected = false;
                     return values;
                 };
                 return new HomeSoundPageView(std::move(feed));
             };
         },
         [](QWidget* w) -> std::optional<bool> {
             if (auto* view = dynamic_cast<HomeSoundPageView*>(w)) return view->content().playOn;
             return std::nullopt;
         }},
        {"keyboard", HomePage::keyboard,
         [](testing::ScriptedHome& h, int& built, const bool& on) {
             h.keyboardPage = [&built, &on](HomeSessionId) -> QWidget* {
                 ++built;
                 HomeKeyboardPageFeed feed;
                 feed.live = [&on] {
                     HomeKeyboardLive live;
                     live.isConnected = true;
                     live.largeCursor = on;
                     return live;
                 };
                 return new HomeKeyboardPage(std::move(feed));
             };
         },
         [](QWidget* w) -> std::optional<bool> {
             if (auto* view = dynamic_cast<HomeKeyboardPage*>(w)) return view->facts().largeCursor;
             return std::nullopt;
         }},
    };
    for (const PageCase& pc : pages) {
        SCOPED_TRACE(pc.name);
        testing::ScriptedHome h;
        h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", true)};
        int built = 0;
        bool on = false;
        pc.install(h, built, on);
        auto window = h.open();
        h.home->root().select(S::onPage(1, pc.page));
        h.clock->advance(1000);
        QApplication::processEvents();
        auto shown = [&]() -> std::pair<QWidget*, std::optional<bool>> {
            for (auto* w : window->findChildren<QWidget*>())
                if (w->isVisibleTo(window.get()))
                    if (auto on = pc.switchShown(w)) return {w, on};
            return {nullptr, std::nullopt};
        };
        auto [page, shownOn] = shown();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(built, 1);
        EXPECT_EQ(shownOn, false);

        struct Step {
            const char* name;
            std::function<void()> change;
            bool rebuilt;
        };
        const Step steps[] = {
            {"the session changed", [] {}, false},
            {"what the page shows changed", [&] { on = true; }, false},
            {"the iMac's permission went missing",
             [&] { h.sessions[0].line.iMacPermissionMissing = TarnPermission::accessibility; }, true},
            {"another language", [&] { h.language = DisplaySenderLanguage::german; }, true},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            const int before = built;
            step.change();
            h.changed();
            h.clock->advance(1000);
            QApplication::processEvents();
            EXPECT_EQ(built, before + (step.rebuilt ? 1 : 0));
            auto [now, nowOn] = shown();
            ASSERT_NE(now, nullptr);
            if (!step.rebuilt) {
                EXPECT_EQ(now, page) << "the same page";
            }
            EXPECT_EQ(nowOn, on) << "the page shows its feed now";
            page = now;
        }
    }
}

// The toolbar's watch button: only over an iMac's page, with the switch on and
// the feature on; its words name the iMac once per placeholder; pressing runs
// the command of the phase shown, a phase without one does nothing.
TEST(HomeWindowTest, TheWatchButtonFollowsTheSwitchTheFeatureAndThePhase) {
    testing::ScriptedHome h;
    h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", true)};
    auto window = h.open();
    auto* button = window->findChild<QPushButton*>("home.watch");
    ASSERT_NE(button, nullptr);
    auto reread = [&] {
        h.changed();
        QApplication::processEvents();
    };
    struct Case {
        const char* name;
        bool onSwitch;
        std::optional<WatchViewModel> watch;
        bool shown;
    };
    const WatchViewModel ready{WatchViewPhase::ready, "Den %{name} iMac", true};
    for (const Case& c : {Case{"switch off", false, ready, false},
                          Case{"feature off", true, WatchViewModel{WatchViewPhase::ready, "Den", false}, false},
                          Case{"no watch", true, std::nullopt, false}, Case{"ready", true, ready, true}}) {
        SCOPED_TRACE(c.name);
        h.watchSwitch = c.onSwitch;
        h.watch = c.watch;
        reread();
        EXPECT_EQ(button->isVisibleTo(window.get()), c.shown);
    }
    // "%{name}" inside the name is put in as it is, not expanded again.
    const std::string want = withWatchName(testing::homeText("sender.protected_video.watch_on_imac"), "Den %{name} iMac");
    EXPECT_EQ(button->text().toStdString(), want);
    EXPECT_TRUE(button->isEnabled());
    h.calls.clear();
    button->click();
    EXPECT_EQ(h.calls, std::vector<std::string>{"watch " + std::to_string(int(WatchAction::watch)) + " 1"});

    // Preparing: shown, but disabled and pressing does nothing.
    h.watch = WatchViewModel{WatchViewPhase::preparing, "Den", true};
    reread();
    EXPECT_FALSE(button->isEnabled());
    h.calls.clear();
    button->click();
    EXPECT_TRUE(h.calls.empty());
    // Watching: come back.
    h.watch = WatchViewModel{WatchViewPhase::watching, "Den", true};
    reread();
    EXPECT_EQ(button->text().toStdString(), testing::homeText("sender.protected_video.come_back"));
    button->click();
    EXPECT_EQ(h.calls, std::vector<std::string>{"watch " + std::to_string(int(WatchAction::comeBack)) + " 1"});

    // The iMac's name in the tooltip is plain text: its markup shows as typed.
    h.watch = WatchViewModel{WatchViewPhase::watching, "<b>Den</b>", true};
    reread();
    QTextDocument tip;
    tip.setHtml(button->toolTip());
    EXPECT_NE(tip.toPlainText().toStdString().find("<b>Den</b>"), std::string::npos) << button->toolTip().toStdString();

    // Not over an iMac's page: no button.
    h.home->root().select(S::thisMac());
    QApplication::processEvents();
    EXPECT_FALSE(button->isVisibleTo(window.get()));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The window's title names what the detail pane shows: the page on a page,
// the iMac on its status page, the app on the empty page; it follows every
// change of the selection.
TEST(HomeWindowTest, TheWindowsTitleFollowsThePage) {
    testing::ScriptedHome h;
    h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", true)};
    auto window = h.open();
    auto title = [&] { return window->windowTitle().toStdString(); };
    EXPECT_EQ(title(), testing::homeText("sender.v4.tab.display"));
    for (HomePage page : kHomePages) {
        h.home->root().select(HomeSelection::onPage(1, page));
        QApplication::processEvents();
        EXPECT_EQ(title(), testing::homeText(titleKey(page))) << rawValue(page);
    }
    h.sessions[0] = testing::ScriptedHome::imac(1, "Den iMac", false);
    h.home->root().select(HomeSelection::session(1));
    h.changed();
    EXPECT_EQ(h.home->root().destination(), HomeDestination::status(1));
    EXPECT_EQ(title(), "Den iMac");
    h.sessions.clear();
    h.changed();
    EXPECT_EQ(title(), testing::homeText("common.app_name"));
}

// An iMac whose stream ends while its page is shown arrives at its status
// page with the drawn iMac's sunset; the same page built again later stands
// still.
TEST(HomeWindowTest, TheStatusPageReachedAsTheStreamEndsStartsWithTheSunset) {
    testing::ScriptedHome h;
    h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", true)};
    auto window = h.open();
    h.home->root().select(HomeSelection::session(1));
    QApplication::processEvents();
    EXPECT_EQ(h.home->root().destination(), HomeDestination::onPage(1, HomePage::display));
    h.sessions[0] = testing::ScriptedHome::imac(1, "Den iMac", false);
    h.changed();
    ASSERT_EQ(h.home->root().destination(), HomeDestination::status(1));
    auto* preview = dynamic_cast<DisplayPreviewView*>(window->findChild<QWidget*>("home.status.preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->model().move(), std::optional(TWHeaderPictureMove::sunset));

    h.clock->advance(2000);
    h.sessions[0].line.statusLine = "Ready";
    h.changed();
    preview = dynamic_cast<DisplayPreviewView*>(window->findChild<QWidget*>("home.status.preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->model().move(), std::nullopt) << "reported once";
}

}  // namespace
}  // namespace tarnwick
