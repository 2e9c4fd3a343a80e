// The about window and the tray icon's drawing, rendered offscreen and probed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>

#include "app/AboutModel.hpp"
#include "app/TarnApp.hpp"
#include "app/TarnUpdater.hpp"
#include "app/qt/AboutWindow.hpp"
#include "app/qt/QtAppWindows.hpp"
#include "app/qt/TermsLineView.hpp"
#include "app/qt/TrayStatusItem.hpp"
#include "kit/MotionClock.hpp"
#include "app/ProductSite.hpp"
#include "kit/qt/KitLink.hpp"
#include "kit/qt/KitPaint.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/FakeStatusItem.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/setup/SetupAssistant.hpp"
#include "ui/setup/SetupExtras.hpp"

namespace tarnwick {
namespace {

// Counts the pixels whose alpha is above 40 of 255, so faint anti-aliased edges are left out.
// Colour plays no part: an opaque white pixel counts like a black one.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 40;
    return count;
}

// Shared by the window tests. Addresses that an about window asks to open land in opened_, where
// openedByEachLink reads them back. A window made from aboutSources holds a pointer to the
// fixture, so it must be gone before the fixture is. GoogleTest builds a new fixture for each
// test, so the list starts empty.
class AppWindowsTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is made, and the offscreen platform
    // draws without a display server.
    void SetUp() override { testing::ensureQtApplication("offscreen"); }

    // The language is read through the pointer at each call, so a test can change its own variable
    // and have a refresh pick up the new value. That variable has to outlive the window.
    AboutContent::Sources aboutSources(DisplaySenderLanguage* language) {
        AboutContent::Sources sources;
        sources.language = [language] { return *language; };
        sources.stageWord = [] { return std::string("sapling"); };
        // The spaces around the address are there for the trimming check: the Website link is
        // expected to open it without them.
        sources.bundleInfo = {{"SupportURL", "  https://help.example.org  "}};
        sources.openURL = [this](const std::string& address) { opened_.push_back(address); };
        return sources;
    }
    // The links inside the named rows, in their order, each with the address
    // its click asked the window to open (empty when it asked none).
    std::vector<std::pair<std::string, std::string>> openedByEachLink(QWidget* window, std::vector<const char*> rows) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const char* row : rows) {
            auto* shown = window->findChild<QWidget*>(row);
            // A row that is not found adds nothing here; the test notices it as missing entries
            // when it compares the whole list.
            if (!shown) continue;
            for (auto* link : shown->findChildren<KitLink*>()) {
                // The list only grows, so its size before the click tells whether this link added
                // an address. Without the comparison, a link that opens nothing would be credited
                // with the address of the link before it.
                const size_t before = opened_.size();
                link->click();
                out.emplace_back(link->title().toStdString(), opened_.size() > before ? opened_.back() : std::string());
            }
        }
        return out;
    }
    std::vector<std::string> opened_;
    // Fixed surroundings for the window: light appearance, motion not reduced, and a clock of its
    // own that moves by hand, so the pictures don't depend on the desktop's settings.
    MotionWindow::Sources motion() {
        MotionWindow::Sources sources;
        sources.clock = std::make_shared<ManualMotionClock>();
        sources.appearance = [] { return std::optional(KitAppearance::light); };
        sources.reduceMotion = [] { return false; };
        return sources;
    }
};

TEST_F(AppWindowsTest, TheAboutWindowShowsTheModelAtTheLinksWidth) {
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    std::unique_ptr<QWidget> window(makeAboutWindow(aboutSources(&language), motion()));
    auto* content = window->findChild<AboutContent*>();
    ASSERT_NE(content, nullptr);
    // The expected width is worked out with the same model function and a font of size 11,
    // measured here, so the check holds whichever font the machine supplies.
    const QFontMetricsF metrics(kitFont(11));
    const double want = AboutModel::width(language, [&](std::string_view t) {
        return metrics.horizontalAdvance(QString::fromUtf8(t.data(), int(t.size())));
    });
    // A fractional width is rounded up, so that the widest line still fits: 371.2 would give 372.
    EXPECT_EQ(content->width(), int(std::ceil(want)));
    EXPECT_GE(content->width(), 320);
    EXPECT_EQ(window->size(), content->size()) << "the window is exactly its content";
    // Equal minimum and maximum sizes are how a Qt widget is held at one size.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_EQ(window->windowTitle().toStdString(), "About Tarnwick");
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    auto text = [&](const char* name) { return window->findChild<QLabel*>(name)->text().toStdString(); };
    EXPECT_EQ(text("about.name"), AboutModel::appName(language));
    EXPECT_EQ(text("about.version"), "Version 1.0.2 (1000299)");
    EXPECT_EQ(text("about.stage"), AboutModel::stageLine(language, "sapling"));
    // Each link opens its own address (the support address trimmed).
    const auto opened = openedByEachLink(window.get(), {"about.links", "about.copyright"});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Website", "https://help.example.org"},
        {AboutModel::links(language, "", std::nullopt)[1].title, std::string(receiverDownloadURL())},
        {"Acknowledgements", "https://help.example.org/acknowledgements"},
        {"Licence Agreement", "https://help.example.org/eula"}};
    EXPECT_EQ(opened, expected);

    const QImage shot = testing::renderWidget(window.get(), window->sizeHint().width(), window->sizeHint().height());
    // Text alone would not cover half of the picture, so this fails if the background is left
    // transparent. A picture of 320 by 200 has 64000 pixels and needs more than 32000 inked.
    EXPECT_GT(inkedPixels(shot), shot.width() * shot.height() / 2) << "the window colour fills the window";

    // Another language: texts and title follow on refresh.
    language = DisplaySenderLanguage::german;
    // Nothing tells this window, made without the app, that the variable changed, so the refresh
    // is called by hand.
    content->refresh();
    EXPECT_EQ(window->windowTitle().toStdString(), "Über Tarnwick");
    EXPECT_EQ(text("about.version"), AboutModel::versionLine(language));
}

TEST_F(AppWindowsTest, TheMascotIsDrawnInItsPose) {
    StatusItemPort::Icon bare;
    StatusItemPort::Icon grown;
    grown.state = MenuBarIconState::live;
    grown.pose = MenuBarWickPose::rest(true);
    // A copy of the grown icon that differs only in the opacity of its leaves, so any ink it lacks
    // is the ink of the leaves.
    StatusItemPort::Icon hidden = grown;
    hidden.pose.leavesOpacity = 0;
    StatusItemPort::Icon attention;
    attention.state = MenuBarIconState::attention;
    // The bare icon is faint but still counts as ink: 0.45 of 255 is about 115, well above the
    // threshold of 40 in inkedPixels. The comparison with the grown icon is therefore about shape,
    // not opacity.
    const int bareInk = inkedPixels(drawStatusIcon(bare, 44, 0xff000000u));
    const int grownInk = inkedPixels(drawStatusIcon(grown, 44, 0xff000000u));
    EXPECT_GT(bareInk, 0);
    EXPECT_GT(grownInk, bareInk + 40) << "the leaves add ink";
    EXPECT_LT(inkedPixels(drawStatusIcon(hidden, 44, 0xff000000u)), grownInk) << "stem and ground only";
    EXPECT_NE(drawStatusIcon(attention, 44, 0xff000000u), drawStatusIcon(bare, 44, 0xff000000u));
    // The bare mascot is drawn at 0.45 opacity.
    const QImage image = drawStatusIcon(bare, 48, 0xff000000u);
    // The largest alpha comes from a pixel the shape covers fully; edge pixels are weaker. The
    // target is 114.75, so with the tolerance of 3 the values 112 to 117 pass.
    int strongest = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
    EXPECT_NEAR(strongest, 0.45 * 255, 3);
}

// The app object with its Qt windows and a recorded tray item.
TarnApp::Parts windowParts() {
    TarnApp::Parts parts;
    // The app and its windows share one store and one clock. A value that a test sets through
    // parts.defaults is thus the value the windows read, and the ephemeral store keeps the
    // person's own settings out of the test.
    auto defaults = UserDefaults::ephemeral();
    auto clock = std::make_shared<ManualMotionClock>();
    parts.defaults = defaults;
    parts.clock = clock;
    parts.makeWindows = [defaults, clock](TarnApp& app) { return makeQtAppWindows(app, defaults, clock); };
    parts.makeStatusItem = [](TarnApp&) {
        // The record is handed over and not kept, as no test here looks at what the tray item was
        // told.
        return std::make_unique<testing::FakeStatusItem>(std::make_shared<testing::FakeStatusItem::Record>());
    };
    return parts;
}

TEST_F(AppWindowsTest, WindowsOpenOnceAndComeForward) {
    TarnApp app({"tarnwick"}, windowParts());
    auto count = [](const char* name) {
        int n = 0;
        // Only visible windows count, so a window that was closed but still exists as a hidden
        // widget is not taken for an open one.
        for (QWidget* w : QApplication::topLevelWidgets()) n += w->objectName() == name && w->isVisible();
        return n;
    };
    // Main, about and setup are asked for twice in a row; a second request that made a second
    // window would raise its count to 2.
    for (const char* url : {"tarnwick://main", "tarnwick://main", "tarnwick://about", "tarnwick://about",
                            "tarnwick://settings", "tarnwick://setup", "tarnwick://setup"}) {
        app.handleOpenURL(url);
    }
    testing::processQtEvents();
    EXPECT_EQ(count("main"), 1);
    EXPECT_EQ(count("about"), 1);
    EXPECT_EQ(count("settings"), 1);
    EXPECT_EQ(count("mac-setup"), 1);
    app.handleOpenURL("tarnwick://setup?close=1");
    testing::processQtEvents();
    EXPECT_EQ(count("mac-setup"), 0);
}

// The home window's set-up requests reach the real setup window: the empty
// state's "Set up an iMac" and the sidebar's set-up row post the first-run
// request, which opens it; the close request puts it away; the permissions
// request opens it on the screen step.
TEST_F(AppWindowsTest, TheHomeWindowsSetUpRequestsOpenAndCloseTheSetupWindow) {
    auto parts = windowParts();
    auto defaults = parts.defaults;
    defaults->set(SetupKeys::firstRunDone, true);  // no first-run walk of its own
    TarnApp app({"tarnwick"}, parts);
    auto requests = std::make_shared<HomeRequests>();
    // Set before the main window is opened, so that the requests posted below go through the
    // object the test holds.
    app.service.homeRequests = requests;
    auto shown = [](const char* name) {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += w->objectName() == name && w->isVisible();
        return n;
    };
    app.handleOpenURL("tarnwick://main");
    testing::processQtEvents();
    ASSERT_EQ(shown("main"), 1);
    // With the first run marked as done, opening the main window alone must not bring up the walk;
    // otherwise the next check would prove nothing about the request.
    ASSERT_EQ(shown("mac-setup"), 0);
    requests->post(HomeRequests::FirstRun{});
    testing::processQtEvents();
    EXPECT_EQ(shown("mac-setup"), 1) << "set up an iMac opens the setup window";
    requests->post(HomeRequests::CloseSetup{});
    testing::processQtEvents();
    EXPECT_EQ(shown("mac-setup"), 0);
    // A step other than the expected one is stored first. The 1 read back below can then only come
    // from the permissions request, not from a value left over.
    defaults->set(SetupKeys::firstRunStep, int64_t(4));
    requests->post(HomeRequests::Permissions{});
    testing::processQtEvents();
    EXPECT_EQ(shown("mac-setup"), 1);
    EXPECT_EQ(defaults->integerForKey(SetupKeys::firstRunStep), 1) << "the walk opens on its screen step";
}

// The snapshot's picture of the walk, drawn with no walk on screen, ends the
// walk's looking for iMacs and nothing else: the pair-agains a walk asked for
// stand until a walk is put away.
TEST_F(AppWindowsTest, TheSnapshotsWalkPictureOnlyEndsTheWalksLooking) {
    auto parts = windowParts();
    parts.defaults->set(SetupKeys::firstRunDone, true);  // no first-run walk of its own
    TarnApp app({"tarnwick"}, parts);
    int closed = 0, stopped = 0;
    app.service.setupWalkClosed = [&] { ++closed; };
    app.service.setupWalkStopsLooking = [&] { ++stopped; };
    ASSERT_TRUE(app.service.writeWindowSnapshots);
    testing::TempDir folder;
    app.service.writeWindowSnapshots(folder.path());
    // This also gives the zero below its meaning: if no walk had been pictured, neither hook would
    // run and the check of closed alone would pass.
    EXPECT_GT(stopped, 0) << "the pictures leave a walk looker";
    EXPECT_EQ(closed, 0) << "a picture put a walk away";
}

// The walk finished from its done page goes out on the app's notification
// centre: its completion and the finished walk's analytics event.
TEST_F(AppWindowsTest, TheFinishedWalkIsPostedOnTheAppsNotificationCentre) {
    auto parts = windowParts();
    auto defaults = parts.defaults;
    defaults->set(SetupKeys::firstRunDone, true);  // no first-run walk of its own
    // The stored step takes the walk straight to its end, so the test need not click through the
    // earlier pages.
    defaults->set(SetupKeys::firstRunStep, int64_t(7));
    TarnApp app({"tarnwick"}, parts);
    // Both hook makers are set after the app is built but before the first-run request, which is
    // what opens the walk that uses them.
    app.service.setupWalkHooks = [](const std::optional<std::string>&) {
        SetupAssistantHooks hooks;
        hooks.pairingPolicy = [] { return PairingPolicy::optional; };
        return hooks;
    };
    // Every extra is on already: the end shows its done page.
    app.service.setupExtrasHooks = [](const std::optional<std::string>&) {
        SetupExtrasHooks hooks;
        hooks.facts = [] { return SetupExtrasFacts{true, false, false, false, false}; };
        return hooks;
    };
    // Both observers write to one list, so the comparison at the end checks the order as well: the
    // analytics event comes before the completion, whose object is empty.
    std::vector<std::string> heard;
    auto completed = app.notifications->observe(SetupAssistant::didComplete,
                                                [&](const std::string& object) { heard.push_back("completed " + object); });
    auto analytics = app.notifications->observe("app.tarnwick.preferences.analytics.event",
                                                [&](const std::string& object) { heard.push_back("analytics " + object); });
    auto requests = std::make_shared<HomeRequests>();
    app.service.homeRequests = requests;
    app.handleOpenURL("tarnwick://main");
    requests->post(HomeRequests::FirstRun{});
    testing::processQtEvents();
    QWidget* walk = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "mac-setup" && w->isVisible()) walk = w;
    ASSERT_NE(walk, nullptr);
    // The page is put in place a moment after the window shows.
    const auto doneButton = [&]() -> QAbstractButton* {
        // The button is looked up by its key property and not by its label, so the language
        // doesn't matter. It must also be visible, as a button may exist before its page is shown.
        for (auto* b : walk->findChildren<QAbstractButton*>())
            if (b->property("key").toString() == "sender.onboarding.done" && b->isVisible()) return b;
        return nullptr;
    };
    QAbstractButton* done = nullptr;
    // Waits in real time, at most 100 rounds of 20 ms, so about two seconds, and stops at the
    // first round that finds the button. Events must be processed in each round, or the page would
    // never be put in place.
    for (int tries = 0; tries < 100 && !(done = doneButton()); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        testing::processQtEvents();
    }
    ASSERT_NE(done, nullptr) << "the walk stands on its end";
    done->click();
    testing::processQtEvents();
    EXPECT_EQ(heard, (std::vector<std::string>{"analytics SetupCompleted", "completed "}));
    // The walk is still reached through its pointer here, so finishing has to hide the window and
    // not delete it by this point.
    EXPECT_FALSE(walk->isVisible());
}

// A language change reaches the open about window's texts (the content is
// found by its name: a typed look-up would answer any widget).
TEST_F(AppWindowsTest, TheOpenAboutWindowFollowsTheLanguage) {
    TarnApp app({"tarnwick"}, windowParts());
    app.handleOpenURL("tarnwick://about");
    testing::processQtEvents();
    QWidget* about = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "about" && w->isVisible()) about = w;
    ASSERT_NE(about, nullptr);
    // The same label is read before and after the change, so the window must update its texts in
    // place; a rebuilt label would leave this pointer stale.
    auto* version = about->findChild<QLabel*>("about.version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), AboutModel::versionLine(DisplaySenderLanguage::english));
    // Unlike the first about test, nothing calls refresh here: setting the service's language has
    // to reach the window by itself.
    app.service.language.set(DisplaySenderLanguage::german);
    testing::processQtEvents();
    EXPECT_EQ(version->text().toStdString(), AboutModel::versionLine(DisplaySenderLanguage::german));
}

// The panel's placeholder lists the sessions' rows and follows them; its
// picture is kept under the build folder for a look.
TEST_F(AppWindowsTest, ThePanelPlaceholderListsTheRows) {
    auto parts = windowParts();
    // The store and the clock are taken out first, because parts is moved into the app below and
    // must not be read after that.
    auto defaults = parts.defaults;
    auto clock = parts.clock;
    TarnApp app({"tarnwick"}, std::move(parts));
    // Set before the panel is made, so the first check covers the rows a new panel finds and the
    // second one those that arrive later. An empty third field adds no line.
    app.service.panelRows.set({{"Den iMac", "live", ""}, {"iMac 2", "ready", ""}});
    std::unique_ptr<QWidget> panel(makePanelPlaceholder(app, defaults, clock));
    auto lines = [&] {
        std::vector<std::string> out;
        for (auto* row : panel->findChildren<KitText*>("panel.row")) out.push_back(row->text().toStdString());
        return out;
    };
    EXPECT_EQ(lines(), (std::vector<std::string>{"Den iMac \u00B7 live", "iMac 2 \u00B7 ready"}));

    // Two rows now give three lines, as the second row's note gets a line of its own after it.
    app.service.panelRows.set({{"Den iMac", "connecting", ""}, {"iMac 2", "ready", "The Thunderbolt bridge is off."}});
    testing::processQtEvents();  // the replaced lines go
    EXPECT_EQ(lines(), (std::vector<std::string>{"Den iMac \u00B7 connecting", "iMac 2 \u00B7 ready",
                                                 "The Thunderbolt bridge is off."}));

    const auto shot = testing::renderWidget(panel.get(), 320, 160, Qt::white);
    const auto file = testing::inBuild("tests/app") / "panel-placeholder.png";
    // The save reports failure through its result, so a folder that cannot be written fails the
    // test.
    EXPECT_TRUE(shot.save(QString::fromStdString(file.string())));
}

// Without an updater on this system the app menu offers no update check.
TEST_F(AppWindowsTest, TheAppMenuHasNoUpdateCheckWithoutAnUpdater) {
    TarnApp app({"tarnwick"}, windowParts());
    app.handleOpenURL("tarnwick://main");
    testing::processQtEvents();
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "main" && w->isVisible()) main = w;
    ASSERT_NE(main, nullptr);
    std::vector<std::string> titles;
    // Every menu below the bar is searched, submenus included, so an update check would be found
    // wherever it was placed.
    for (auto* bar : main->findChildren<QMenuBar*>())
        for (auto* menu : bar->findChildren<QMenu*>())
            for (auto* action : menu->actions()) titles.push_back(action->text().toStdString());
    // Compares with the app's own text for the key, so the check follows the language in use.
    const auto has = [&](const std::string& key) {
        return std::find(titles.begin(), titles.end(), app.text(key)) != titles.end();
    };
    // Checked first, because an empty list of titles would also have no update check in it.
    ASSERT_TRUE(has("sender.menu.quit")) << "the app menu was found";
    // The premise of the test: the missing menu item is only expected while no updater is
    // available.
    EXPECT_FALSE(TarnUpdater::shared().isAvailable());
    EXPECT_FALSE(has("sender.menu.check_for_updates"));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(TermsLineView, LinksStayWholeAndLinesBalance) {
    // This test doesn't use the fixture above, so it has to make the application object itself.
    testing::ensureQtApplication("offscreen");
    const std::string nbsp = "\u00a0";
    // The sentence is cut at its two placeholders into text, link, text, link, text, which is why
    // the links are runs 1 and 3 below.
    TermsLine line{TarnTerms::runs(
        "By continuing you agree to the %{terms} and confirm that you have read the %{privacy} of this app today.",
        "Terms of Use", "Privacy Policy")};
    std::vector<std::string> opened;
    TermsLineView view(line, [&](const std::string& address) { opened.push_back(address); });
    EXPECT_EQ(view.objectName().toStdString(), "setup-terms-line");
    const auto& broken = view.brokenRuns();
    // Breaking a line may change the text of a run but not the number of runs; the loop below
    // relies on this to index both lists alike.
    ASSERT_EQ(broken.size(), line.runs.size());
    std::string joined;
    int feeds = 0;
    for (size_t i = 0; i < broken.size(); ++i) {
        EXPECT_EQ(broken[i].link, line.runs[i].link) << i;
        if (broken[i].link) {
            EXPECT_EQ(broken[i].text, line.runs[i].text) << "a link is never split";
        }
        joined += broken[i].text;
        // Counting bytes is enough: in UTF-8 a line feed byte is never part of a longer character,
        // such as the no-break space.
        for (char c : broken[i].text) feeds += c == '\n';
    }
    EXPECT_GE(feeds, 1) << "a sentence longer than 395 points breaks";
    // The words of a link are joined by no-break spaces, so its text offers no ordinary space to
    // break at.
    EXPECT_NE(line.runs[1].text.find(nbsp), std::string::npos);
    // Each link is whole, on one line, and opens its page.
    const auto links = view.findChildren<KitLink*>();
    ASSERT_EQ(links.size(), 2);
    std::vector<std::string> titles;
    for (auto* link : links) {
        titles.push_back(link->title().toStdString());
        link->click();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{line.runs[1].text, line.runs[3].text}));
    EXPECT_EQ(opened, (std::vector<std::string>{TarnTerms::termsURL(), TarnTerms::privacyURL()}));
    // Trailing: each line ends at the view's right edge.
    view.resize(int(TermsLineView::kWidth) + 40, view.sizeHint().height());
    // The positions of the parts are only settled once the view is shown and its events are
    // processed, so the geometry is read after both.
    view.show();
    QCoreApplication::processEvents();
    // Only direct children are taken, one widget for each line; n line feeds make n + 1 lines.
    const auto lines = view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(lines.size(), feeds + 1);
    for (QWidget* shown : lines) {
        int right = 0;
        for (auto* part : shown->findChildren<QWidget*>()) right = std::max(right, part->geometry().right());
        EXPECT_EQ(right, shown->width() - 1);
    }

    // Balanced: the lines are of similar width, none far shorter than another.
    const QFontMetricsF metrics(kitFont(13));
    double shortest = 1e9, longest = 0;
    for (const auto& part : QString::fromStdString(joined).split(u'\n')) {
        shortest = std::min(shortest, metrics.horizontalAdvance(part));
        longest = std::max(longest, metrics.horizontalAdvance(part));
    }
    EXPECT_LE(longest, TermsLineView::kWidth);
    // Filling each line before starting the next could leave a single word on the last one. With a
    // longest line of 390, the shortest has to be wider than 234.
    EXPECT_GT(shortest, longest * 0.6);
}

}  // namespace
}  // namespace tarnwick
