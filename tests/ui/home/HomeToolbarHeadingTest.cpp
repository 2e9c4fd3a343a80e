/*
 * Checks the pure functions behind the home window's toolbar: which heading a destination gives
 * for a list of session lines, which window title follows from that heading, and which titlebar
 * action a desktop setting selects. Expected words come from the same localization store in
 * English, so the tests pin which text is chosen and how the parts are joined, not the wording.
 * One test goes further and lays the status line out with Qt, because the order of mixed-direction
 * text shows only in the positions after layout.
 */
#include "tests/ui/home/HomeText.hpp"
#include "ui/home/HomeToolbarHeading.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextLayout>

#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

using testing::en;
using testing::homeText;
using D = HomeDestination;

// Builds the baseline line that tests then alter. The cable is Thunderbolt, so a live status names
// that link unless a test sets another cable, and fields not set here keep their defaults.
HomeSessionLine session(HomeSessionId id, HomeSummary summary, PanelPhase phase) {
    HomeSessionLine l;
    l.id = id;
    l.name = "Den iMac";
    l.summary = std::move(summary);
    l.phase = phase;
    l.cable = TarnHomeCable::thunderbolt3;
    return l;
}

TEST(HomeToolbarHeadingTest, Headings) {
    const HomeSummary live{homeText("sender.panel.live"), HomeStatusTone::live, true};
    const HomeSummary idle{homeText("sender.panel.not_connected"), HomeStatusTone::none, false};
    const HomeSummary connecting{homeText("sender.panel.connecting"), HomeStatusTone::wait, false};
    const HomeHeadingContext context{"studio \u00B7 Host", "All good", en};
    // Matches the cable that session() sets. The local network row builds its own text, since its
    // link word differs.
    const std::string liveOver =
        LocalizationStore::shared().text("sender.home.live_over", en, {{"link", homeText("sender.connection.thunderbolt_short")}});
    struct Case {
        const char* what;
        D destination;
        // Changes the baseline line before the heading is made. Left empty where the summary and
        // phase already say enough.
        std::function<void(HomeSessionLine&)> set;
        HomeSummary summary;
        PanelPhase phase;
        // Both optionals at the ends matter: with no session to show, as for status(9) when the
        // list holds only id 1, the status, dot and id are all nullopt and the title falls back to
        // the app's name.
        HomeToolbarHeading expected;
    } cases[] = {
        {"empty", D::empty(), {}, idle, PanelPhase::idle, {homeText("common.app_name"), std::nullopt, std::nullopt, false, std::nullopt}},
        {"gone", D::status(9), {}, idle, PanelPhase::idle, {homeText("common.app_name"), std::nullopt, std::nullopt, false, std::nullopt}},
        {"this Mac", D::thisMac(), {}, idle, PanelPhase::idle, {"studio \u00B7 Host", "All good", std::nullopt, true, std::nullopt}},
        {"status page", D::status(1), {}, idle, PanelPhase::idle, {"Den iMac", idle.text, HomeDot::off, true, 1}},
        {"live page", D::onPage(1, HomePage::sound), {}, live, PanelPhase::streaming,
         {homeText("sender.v4.tab.sound"), "Den iMac \u00B7 " + liveOver, HomeDot::ok, true, 1}},
        {"display while connecting reads as the iMac", D::onPage(1, HomePage::display), {}, connecting,
         PanelPhase::connecting, {"Den iMac", connecting.text, HomeDot::amber, true, 1}},
        {"updating the iMac app", D::onPage(1, HomePage::display), [](auto& l) { l.updating = true; }, live,
         PanelPhase::streaming,
         {homeText("sender.v4.tab.display"), "Den iMac \u00B7 " + homeText("sender.display.updating_status"), HomeDot::off, true, 1}},
        {"lid closed, even while live", D::onPage(1, HomePage::display), [](auto& l) { l.lidClosedIMacOnly = true; },
         live, PanelPhase::streaming,
         {homeText("sender.v4.tab.display"), "Den iMac \u00B7 " + homeText("sender.panel.imac_only") + " \u00B7 " + homeText("sender.lid.closed"),
          HomeDot::ok, true, 1}},
        {"over the local network", D::onPage(1, HomePage::connection), [](auto& l) { l.cable = TarnHomeCable::network; },
         live, PanelPhase::streaming,
         {homeText("sender.v4.tab.connection"),
          "Den iMac \u00B7 " + LocalizationStore::shared().text("sender.home.live_over", en,
                                                                {{"link", homeText("sender.connection.local_network")}}),
          HomeDot::ok, true, 1}},
        {"bridge not holding", D::onPage(1, HomePage::sound), [](auto& l) { l.thunderboltNotHolding = true; }, live,
         PanelPhase::streaming, {homeText("sender.v4.tab.sound"), "Den iMac \u00B7 " + liveOver, HomeDot::amber, true, 1}},
    };
    for (const auto& c : cases) {
        // A fresh line for each row, so one row's flags can't leak into the next. Its id is 1, the
        // id the session rows point at.
        HomeSessionLine line = session(1, c.summary, c.phase);
        // Calling an empty std::function would throw, so rows without a change are skipped.
        if (c.set) c.set(line);
        EXPECT_EQ(makeHomeToolbarHeading(c.destination, {line}, context), c.expected) << c.what;
    }
}

// The window's title follows the page: a page's own title, also while its
// iMac connects; the heading's title elsewhere.
TEST(HomeToolbarHeadingTest, TheWindowTitleFollowsThePage) {
    const HomeToolbarHeading named{"Den iMac", std::nullopt, std::nullopt, true, 1};
    EXPECT_EQ(homeWindowTitle(D::onPage(1, HomePage::camera), named, en), homeText("sender.v4.tab.camera"));
    // The toolbar heading for this page reads "Den iMac" while connecting, as the table above
    // expects; the window title still names the page.
    EXPECT_EQ(homeWindowTitle(D::onPage(1, HomePage::display), named, en), homeText("sender.v4.tab.display"));
    EXPECT_EQ(homeWindowTitle(D::status(1), named, en), "Den iMac");
    const HomeToolbarHeading app{homeText("common.app_name"), std::nullopt, std::nullopt, false, std::nullopt};
    EXPECT_EQ(homeWindowTitle(D::empty(), app, en), homeText("common.app_name"));
}

// An iMac named in Arabic: its name goes into the status line isolated, so
// that laid out as a window manager or a notice server lays a line out (its
// direction taken from its first strong letter) the line still reads left to
// right: the name first, then the app's own words in their order.
TEST(HomeToolbarHeadingTest, ARightToLeftNameLeavesTheAppsWordsInTheirOrder) {
    // Needed before the QFont and QTextLayout below, which rely on a running Qt GUI application.
    testing::ensureHomeQtApplication();
    // Arabic letters followed by a digit. The digit has no strong direction of its own, so it
    // shows whether the name holds together next to left-to-right words.
    const std::string name = "\u0639\u0645\u0631 2";
    HomeSessionLine line = session(1, {homeText("sender.panel.live"), HomeStatusTone::live, true}, PanelPhase::streaming);
    line.name = name;
    line.cable = TarnHomeCable::network;
    const std::string liveOver = homeText("sender.home.live_over", {{"link", homeText("sender.connection.local_network")}});
    const HomeHeadingContext context{"studio \u00B7 Host", "All good", en};
    const auto heading = makeHomeToolbarHeading(D::onPage(1, HomePage::connection), {line}, context);
    // Stops the test here when there is no status, as the next lines dereference it.
    ASSERT_TRUE(heading.status);
    // U+2068 opens an isolate and U+2069 closes it. Text inside an isolate is passed over when the
    // line's direction is sought, so the first strong letter counted is the "L" of "Live" and the
    // line runs left to right. The separator stays outside the pair.
    EXPECT_EQ(*heading.status, "\u2068" + name + "\u2069 \u00B7 " + liveOver);

    const QString text = QString::fromStdString(*heading.status);
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    // Wide enough to keep the whole status on one line; the x positions below compare only within
    // a single line.
    laid.setLineWidth(4000);
    layout.endLayout();
    // Turns a part's place in the stored string into its place on screen. The parts are literal
    // English words, so rewording those texts means changing them here too.
    const auto x = [&](const QString& part) { return laid.cursorToX(text.indexOf(part)); };
    EXPECT_EQ(layout.textOption().textDirection(), Qt::LayoutDirectionAuto);
    EXPECT_LT(x(QString::fromUtf8("\u0639")), x(QStringLiteral("Live"))) << "the name stands after the app's words";
    EXPECT_LT(x(QStringLiteral("2")), x(QStringLiteral("Live"))) << "the name's figure left it";
    EXPECT_LT(x(QStringLiteral("Live")), x(QStringLiteral("over")));
    EXPECT_LT(x(QStringLiteral("over")), x(QStringLiteral("Local")));
    EXPECT_LT(x(QStringLiteral("Local")), x(QStringLiteral("network")));
}

TEST(HomeToolbarHeadingTest, ADoubleClickOnTheHeadingFollowsTheDesktopsSetting) {
    struct Row {
        // nullopt stands for a setting that could not be read, which is different from the string
        // "none": the first still toggles maximize, the second does nothing.
        std::optional<std::string> setting;
        HomeTitlebarAction action;
    };
    const Row rows[] = {
        {std::nullopt, HomeTitlebarAction::toggleMaximize},
        {"toggle-maximize", HomeTitlebarAction::toggleMaximize},
        {"menu", HomeTitlebarAction::toggleMaximize},
        {"minimize", HomeTitlebarAction::minimize},
        {"none", HomeTitlebarAction::none},
    };
    for (const auto& row : rows) EXPECT_EQ(homeTitlebarAction(row.setting), row.action) << row.setting.value_or("(unread)");
}

}  // namespace
}  // namespace tarnwick
