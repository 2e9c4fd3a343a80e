// The connection diagnostics window offscreen with a stand-in session: its
// sections in order, what streaming adds, the encoder's figures of the last
// second under a footer that says so, the graph's export to the Desktop,
// a health log answer that arrives after the session changed, and across its
// refreshes the scroll place, the rows kept with their new figures, and only
// the rows that came or changed made again; the page worked with the keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "DisplayShared/LocalizationStore.hpp"
#include "diagnostics/HealthGraphExport.hpp"
#include "diagnostics/qt/ConnectionDiagnosticsWindow.hpp"
#include "diagnostics/qt/HealthChartView.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "protocol/SessionLiveMetrics.hpp"
#include "tests/kit/TextsSpoken.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/KeyPresses.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/settings/LinkBadgeText.hpp"
#include "ui/settings/qt/LinkBadgeViews.hpp"
#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

// The half second is exact in a double, so adding and subtracting whole seconds gives exact report
// times.
constexpr double kWindowNow = 1'800'000'000.5;

// Facts that fill the page outside the beta channel: streaming brings the graph and the encoder
// section, and the cable brings the USB health section with its speed warning. Tests start here
// and change only the fields they are about.
DiagnosticsPageFacts streamingOnCable() {
    DiagnosticsPageFacts f;
    f.sessionKey = "one";
    f.healthSessionID = "health-1";
    f.streaming = true;
    f.usbCable = true;
    f.receiverText = "iMac 27-inch, 5120 × 2880";
    f.virtualDisplayText = "2560 × 1440 at 60 Hz";
    f.streamSummary = "Tiles, 1440p";
    f.shownFPS = 60;
    f.glassMs = 12.34;
    ConnectionDiagnostics::TransportDisplayValues transport;
    transport.wireGbps = "1.20";
    f.transport = transport;
    f.usb.negotiatedSpeedMbps = 480;
    f.usb.speedWarningVisible = true;
    TilePerformanceCounters tiles;
    tiles.frames = 10;
    tiles.tiles = 10;
    tiles.payloadBytes = 2'500'000;
    f.tilePerformance = tiles;
    return f;
}

// Thirty reports one second apart, from 30 seconds before now to one second before it. There is
// none at now itself, which the export test relies on.
std::vector<HealthSample> reportsUntilNow(const std::string& session) {
    std::vector<HealthSample> samples;
    for (int i = 0; i < 30; ++i) {
        HealthSample s;
        s.sessionID = session;
        s.time = kWindowNow - 30 + i;
        // Cycles through 55 to 59, so the last report (i = 29) shows 55 + 4 = 59 frames.
        s.framesShown = 55 + i % 5;
        s.onTimePercent = 95;
        s.panelP50Ms = 11.5;
        samples.push_back(s);
    }
    return samples;
}

// Stands in for the session and the health log. The sources capture this object, so it must be
// declared before the window and outlive it. A change to `facts` reaches the page at the next
// refresh, and an empty `facts` means no session.
struct Harness {
    std::optional<DiagnosticsPageFacts> facts = streamingOnCable();
    std::vector<std::function<void(std::vector<HealthSample>)>> asked;
    std::filesystem::path desktop;

    ConnectionDiagnosticsWindow::Sources sources() {
        ConnectionDiagnosticsWindow::Sources s;
        s.facts = [this] { return facts; };
        s.language = [] { return DisplaySenderLanguage::english; };
        // Keeps the callback instead of answering, so that a test decides when the log answers,
        // with which reports, and whether an old request is answered late. The latest request is
        // at the back.
        s.samples = [this](std::function<void(std::vector<HealthSample>)> done) { asked.push_back(std::move(done)); };
        s.wallNow = [] { return kWindowNow; };
        s.desktop = [this] { return desktop; };
        return s;
    }
};

// Reads the order from where the sections stand on screen and not from the order they were made
// in. A section that does not exist is left out, so one comparison checks both presence and order.
std::vector<std::string> sectionsInOrder(QWidget& window) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();  // lays the new page out
    std::vector<std::pair<int, std::string>> found;
    for (const char* name : {"DiagnosticsLivePicture", "DiagnosticsTesting", "DiagnosticsRows", "DiagnosticsUsbHealth", "DiagnosticsHealthGraph",
                             "DiagnosticsEncoder"})
        if (auto* w = window.findChild<QWidget*>(name)) found.push_back({w->mapTo(&window, QPoint()).y(), name});
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [y, name] : found) names.push_back(name);
    return names;
}

// Null when the page has no graph, as dynamic_cast passes a null through; callers that wait for
// the chart rely on that.
HealthMetricChart* framesChart(QWidget& window) {
    return dynamic_cast<HealthMetricChart*>(window.findChild<QWidget*>("HealthGraph.frames"));
}

class ConnectionDiagnosticsWindowTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is made.
    void SetUp() override { testing::ensureHomeQtApplication(); }
};

TEST_F(ConnectionDiagnosticsWindowTest, AStreamingSessionOnTheCableShowsEverySectionInOrder) {
    Harness h;
    ConnectionDiagnosticsWindow window(h.sources());
    window.resize(600, 1500);
    window.show();
    ASSERT_FALSE(h.asked.empty());
    h.asked.back()(reportsUntilNow("health-1"));
    // The latest text ends in "fps" only once the chart holds reports, so this waits for the
    // answer to be drawn and not merely for the chart to exist.
    ASSERT_TRUE(testing::processHomeEventsUntil([&] {
        auto* chart = framesChart(window);
        return chart && chart->latestText().endsWith("fps");
    }));
    // No testing section is expected, because these facts are not on the beta channel.
    EXPECT_EQ(sectionsInOrder(window),
              (std::vector<std::string>{"DiagnosticsLivePicture", "DiagnosticsRows", "DiagnosticsUsbHealth",
                                        "DiagnosticsHealthGraph", "DiagnosticsEncoder"}));
    EXPECT_NE(window.findChild<QWidget*>("ConnectionDiagnosticsView.speedWarningBanner"), nullptr);

    const std::filesystem::path artifacts = testing::testArtifacts("diagnostics");
    std::filesystem::create_directories(artifacts);
    // The picture is kept for people to look at; the result of saving is not checked, so a failed
    // write does not fail the test.
    window.grab().save(QString::fromStdString((artifacts / "live.png").string()));

    // The stream stops: the graph and the encoder figures go.
    h.facts->streaming = false;
    window.refresh();
    EXPECT_EQ(sectionsInOrder(window),
              (std::vector<std::string>{"DiagnosticsLivePicture", "DiagnosticsRows", "DiagnosticsUsbHealth"}));
    // No session: the window colour only.
    h.facts.reset();
    window.refresh();
    EXPECT_TRUE(sectionsInOrder(window).empty());
}

TEST_F(ConnectionDiagnosticsWindowTest, TheBetaChannelAddsTheTestingSwitchesAfterTheLivePicture) {
    Harness h;
    h.facts->streaming = false;
    h.facts->usbCable = false;
    std::vector<bool> stored;
    // The switch is in the facts from the start, while the channel is not yet beta, so the first
    // check shows that the channel and not the list decides whether the section appears.
    h.facts->testingSwitches.push_back({"vd-clock-toggle", "Clock guard", "Keeps the clock", false,
                                        [&](bool on) { stored.push_back(on); }, {}});
    h.facts->currentLinkBadge = "Thunderbolt";
    ConnectionDiagnosticsWindow window(h.sources());
    window.resize(600, 900);
    window.show();
    EXPECT_EQ(sectionsInOrder(window), (std::vector<std::string>{"DiagnosticsLivePicture", "DiagnosticsRows"}));

    h.facts->betaChannel = true;
    window.refresh();
    EXPECT_EQ(sectionsInOrder(window),
              (std::vector<std::string>{"DiagnosticsLivePicture", "DiagnosticsTesting", "DiagnosticsRows"}));
    auto* row = window.findChild<QWidget*>("vd-clock-toggle");
    ASSERT_NE(row, nullptr);
    SpringSwitch* toggle = nullptr;
    // Kit widgets cannot be looked up by their own type through findChildren, so every child
    // widget is tried with dynamic_cast.
    for (QWidget* child : row->findChildren<QWidget*>())
        if (auto* s = dynamic_cast<SpringSwitch*>(child)) toggle = s;
    ASSERT_NE(toggle, nullptr);
    const QPointF centre(toggle->width() / 2.0, toggle->height() / 2.0);
    // The press reports the left button as held and the release reports none held, as Qt does for
    // a real click. sendEvent delivers at once, so the callback has run by the time `stored` is
    // read.
    QMouseEvent press(QEvent::MouseButtonPress, centre, toggle->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, toggle->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(toggle, &press);
    QApplication::sendEvent(toggle, &release);
    // The switch began off, so one click must hand over true, and exactly once.
    EXPECT_EQ(stored, std::vector<bool>{true});
}

TEST_F(ConnectionDiagnosticsWindowTest, TheTestingSectionShowsTheLinkBadgeAndTheGPUStagingSwitch) {
    Harness h;
    h.facts->betaChannel = true;
    h.facts->currentLinkKind = "usbCable";
    std::vector<bool> stored;
    h.facts->gpuStagingPath = DiagnosticsSwitch{"gpu-staging-path", "GPU staging path", "On the card", true,
                                                [&](bool on) { stored.push_back(on); }, {}};
    ConnectionDiagnosticsWindow window(h.sources());
    window.resize(600, 900);
    window.show();
    auto* badge = dynamic_cast<ActiveLinkBadge*>(window.findChild<QWidget*>("active-link-badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->showsGlyph());
    // The link kind reaches the page as the string "usbCable"; the badge must show the same words
    // as the typed kind gives.
    EXPECT_EQ(badge->text().toStdString(), badgeText(TransportKind::usbCable, DisplaySenderLanguage::english));
    auto* gpu = dynamic_cast<GPUBudgetToggleView*>(window.findChild<QWidget*>("gpu-staging-path"));
    ASSERT_NE(gpu, nullptr);
    EXPECT_TRUE(gpu->toggle()->isOn());
    // Calls the handler directly, which tests its connection to the fact's callback and leaves out
    // the handling of the pointer.
    gpu->toggle()->onToggle(false);
    EXPECT_EQ(stored, std::vector<bool>{false});

    // The GPU budget stands after the built-in display's refresh and before the clock guard.
    h.facts->testingSwitches.push_back({"builtin-refresh-60-toggle", "Built-in at 60 Hz", "", false, {}, {}});
    h.facts->testingSwitches.push_back({"vd-clock-toggle", "Clock guard", "Keeps the clock", false, {}, {}});
    window.refresh();
    QApplication::processEvents();
    auto* refreshRow = window.findChild<QWidget*>("builtin-refresh-60-toggle");
    auto* clockRow = window.findChild<QWidget*>("vd-clock-toggle");
    // Looked up again because the refresh may have replaced the row, and the old pointer would
    // then dangle.
    gpu = dynamic_cast<GPUBudgetToggleView*>(window.findChild<QWidget*>("gpu-staging-path"));
    ASSERT_TRUE(refreshRow && clockRow && gpu);
    // All three places are taken in the window's coordinates; y values relative to different
    // parents could not be compared.
    const int gpuY = gpu->mapTo(&window, QPoint(0, 0)).y();
    EXPECT_LT(refreshRow->mapTo(&window, QPoint(0, 0)).y(), gpuY);
    EXPECT_LT(gpuY, clockRow->mapTo(&window, QPoint(0, 0)).y());

    h.facts->currentLinkKind.reset();  // not connected: the text alone
    window.refresh();
    badge = dynamic_cast<ActiveLinkBadge*>(window.findChild<QWidget*>("active-link-badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->showsGlyph());
}

// Every section says every word it paints, in the order it is seen: a
// streaming session on the cable with its graph filled, and on the beta
// channel with the testing switches, the link badge and the GPU staging switch.
TEST_F(ConnectionDiagnosticsWindowTest, EverySectionSaysEveryWordItPaintsInTheOrderSeen) {
    // The second round adds the testing section with its badge and switches to the same streaming
    // page, so both forms of the page are checked.
    for (const bool beta : {false, true}) {
        SCOPED_TRACE(beta ? "beta channel" : "streaming on the cable");
        Harness h;
        if (beta) {
            h.facts->betaChannel = true;
            h.facts->currentLinkKind = "usbCable";
            h.facts->gpuStagingPath = DiagnosticsSwitch{"gpu-staging-path", "GPU staging path", "On the card", true, {}, {}};
            h.facts->testingSwitches.push_back({"vd-clock-toggle", "Clock guard", "Keeps the clock", false, {}, {}});
        }
        ConnectionDiagnosticsWindow window(h.sources());
        window.resize(600, 1800);
        window.show();
        ASSERT_FALSE(h.asked.empty());
        // The graph must be filled first: its figures are painted words too, and an empty chart
        // would leave them unchecked.
        h.asked.back()(reportsUntilNow("health-1"));
        ASSERT_TRUE(testing::processHomeEventsUntil([&] {
            auto* chart = framesChart(window);
            return chart && chart->latestText().endsWith("fps");
        }));
        const auto unspoken = testing::textsNotSpoken(window);
        EXPECT_TRUE(unspoken.empty()) << testing::describeAll(unspoken);
        const auto outOfOrder = testing::readingOrderBreaks(window);
        EXPECT_TRUE(outOfOrder.empty()) << testing::describeAll(outOfOrder);
    }
}

TEST_F(ConnectionDiagnosticsWindowTest, TheExportWritesTheGraphAsShownToTheDesktop) {
    testing::TempDir home;
    Harness h;
    // A folder inside the temporary one keeps the export off the real Desktop. The test does not
    // create it beforehand.
    h.desktop = home / "Desktop";
    ConnectionDiagnosticsWindow window(h.sources());
    window.show();
    h.asked.back()(reportsUntilNow("health-1"));
    ASSERT_TRUE(testing::processHomeEventsUntil([&] {
        auto* chart = framesChart(window);
        return chart && chart->latestText().endsWith("fps");
    }));
    window.exportGraph();
    const auto file = h.desktop / "Tarnwick-diagnostics-graph.json";
    const auto document = HealthGraphExport::read(testing::readFile(file));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->sessionID, "health-1");
    // One point a second with both ends counted: point 300 is now, point 299 is a second earlier
    // and point 0 is 300 seconds before now.
    ASSERT_EQ(document->points.size(), 301u);
    EXPECT_EQ(document->points[299].frames, 59.0);  // the last report, one second before now
    EXPECT_EQ(document->points[300].frames, 59.0);  // held
}

// The texts drawn in a section, top to bottom.
std::vector<std::string> textsIn(QWidget& section) {
    // The sort key is y * 10000 + x, so texts go by line first and from left to right within a
    // line: a text at (12, 20) gets 200012 and comes before one at (300, 20) with 200300. This
    // holds while x stays below 10000.
    std::vector<std::pair<int, std::string>> found;
    for (auto* widget : section.findChildren<QWidget*>())  // kit widgets have no meta-object of their own
        if (auto* text = dynamic_cast<KitText*>(widget))
            found.push_back({text->mapTo(&section, QPoint()).y() * 10000 + text->mapTo(&section, QPoint()).x(),
                             text->text().toStdString()});
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [at, text] : found) out.push_back(text);
    return out;
}

// The session hands the encoder's counters of each second on as they come
// (the pipeline starts them again after each take): the section shows the
// latest second's figures, and its footer says they are one second's.
TEST_F(ConnectionDiagnosticsWindowTest, TheEncoderSectionShowsTheLastSecondAndSaysSo) {
    Harness h;
    SessionLiveMetrics metrics;
    TilePerformanceCounters first, second;
    first.frames = 30;
    first.changedFrames = 30;
    second.frames = 24;
    second.changedFrames = 12;
    metrics.updateTilePerformance(first);
    // The second update must replace the first. If the two were added up, the row would read "54 /
    // 42" instead of "24 / 12".
    metrics.updateTilePerformance(second);
    h.facts->tilePerformance = metrics.tilePerformance.get();
    ConnectionDiagnosticsWindow window(h.sources());
    window.resize(600, 1500);
    window.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    auto* encoder = window.findChild<QWidget*>("DiagnosticsEncoder");
    ASSERT_NE(encoder, nullptr);
    const auto texts = textsIn(*encoder);
    const auto english = [](const char* key) {
        return LocalizationStore::shared().text(key, DisplaySenderLanguage::english);
    };
    // Frames, then changed frames, both from the second update.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "24 / 12"), texts.end()) << "the frames row is not the last second's";
    ASSERT_FALSE(texts.empty());
    // The footer is the lowest text of the section, hence the last one in the sorted list.
    EXPECT_EQ(texts.back(), english("sender.diagnostics.encoder_scope"));
    EXPECT_NE(texts.back().find("last second"), std::string::npos) << texts.back();
    // Wording that speaks of figures "since" some moment would describe a running total, which
    // these are not.
    EXPECT_EQ(texts.back().find("since"), std::string::npos) << texts.back();
}

TEST_F(ConnectionDiagnosticsWindowTest, AnAnswerForAnEarlierSessionIsDropped) {
    Harness h;
    ConnectionDiagnosticsWindow window(h.sources());
    window.show();
    ASSERT_FALSE(h.asked.empty());
    // A copy, because the refresh below may add a request to the list and move its elements.
    auto late = h.asked.back();
    h.facts->healthSessionID = "health-2";  // a new connection before the log answers
    window.refresh();
    late(reportsUntilNow("health-1"));
    // That something does not happen cannot be waited for, so a few rounds of events give a
    // wrongly accepted answer the chance to show itself before the check.
    QApplication::processEvents();
    QApplication::processEvents();
    auto* chart = framesChart(window);
    ASSERT_NE(chart, nullptr);
    EXPECT_FALSE(chart->latestText().endsWith("fps"));

    // This must be a newer request than the late one: the window has to ask again for the new
    // session and take that answer, even though the earlier request was still open when the
    // session changed.
    h.asked.back()(reportsUntilNow("health-2"));
    EXPECT_TRUE(testing::processHomeEventsUntil([&] {
        auto* c = framesChart(window);
        return c && c->latestText().endsWith("fps");
    }));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// At its 600 × 640 size, scrolled down to the tile encoder's figures, the
// window stays there across its refreshes and the health log's answers.
TEST_F(ConnectionDiagnosticsWindowTest, TheScrolledPageStaysWhereThePersonLeftItAcrossRefreshes) {
    Harness h;
    ConnectionDiagnosticsWindow window(h.sources());
    window.resize(600, 640);
    window.show();
    ASSERT_FALSE(h.asked.empty());
    h.asked.back()(reportsUntilNow("health-1"));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page is taller than the window";
    auto* encoder = window.findChild<QWidget*>("DiagnosticsEncoder");
    ASSERT_NE(encoder, nullptr);
    // The scroll bar stops at its maximum, so a section near the bottom may never reach the top of
    // the view. With the section at 900 and a maximum of 700 the place is 700, and that is the
    // value later compared.
    const int to = std::min(encoder->mapTo(scroll->widget(), QPoint()).y(), scroll->verticalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(to);
    // Both the refresh and the log's answer can change the page's content, and either could move
    // the scroll place, so each round does both.
    for (int tick = 0; tick < 3; ++tick) {
        window.refresh();
        ASSERT_FALSE(h.asked.empty());
        h.asked.back()(reportsUntilNow("health-1"));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        // Found anew in each round: the rule here is that the place is kept, whether or not the
        // scroll area is the same widget.
        scroll = window.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), to) << "tick " << tick;
        encoder = window.findChild<QWidget*>("DiagnosticsEncoder");
        ASSERT_NE(encoder, nullptr);
        // The bar's value alone would not show content moving under it. The visible region is
        // empty once the section is scrolled out of view.
        EXPECT_TRUE(encoder->visibleRegion().boundingRect().height() > 0) << "the encoder's section is in view";
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Expected texts come from the same store the page reads, so a change of wording does not break
// the tests.
QString english(const char* key) {
    return QString::fromStdString(LocalizationStore::shared().text(key, DisplaySenderLanguage::english));
}

// The row of the page whose accessible name (its title) or object name is `name`.
QWidget* rowNamed(QWidget& window, const QString& name) {
    // Some rows are found by title and others by identifier, so either name matches. The first
    // match wins, and null means that no such row is on the page.
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (dynamic_cast<TarnPageRow*>(widget) && (widget->accessibleName() == name || widget->objectName() == name))
            return widget;
    return nullptr;
}

// A row's figure: its one-line value.
KitText* valueOf(QWidget* row) {
    // Accepts null so that it can take the result of rowNamed directly.
    if (!row) return nullptr;
    // A row holds several texts, such as its title; the one that elides is the value.
    for (QWidget* widget : row->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<KitText*>(widget); text && text->elides()) return text;
    return nullptr;
}

// Null when there is no row or when the row has no switch.
SpringSwitch* switchOf(QWidget* row) {
    if (!row) return nullptr;
    for (QWidget* widget : row->findChildren<QWidget*>())
        if (auto* toggle = dynamic_cast<SpringSwitch*>(widget)) return toggle;
    return nullptr;
}

// Adds the testing section to the streaming page, so that all six sections are present. The last
// field of the switch is the tooltip its row must keep.
DiagnosticsPageFacts onTheBetaChannel() {
    DiagnosticsPageFacts f = streamingOnCable();
    f.betaChannel = true;
    f.testingSwitches.push_back({"usb-link-dynamic-bandwidth", "Dynamic USB bandwidth", "", false, [](bool) {},
                                 "Lets the bit rate follow the link."});
    f.currentLinkKind = "usbCable";
    return f;
}

// Handling one event can post another, for example a layout request, so a single round is not
// enough. No time is waited for, so animations need a wait of their own.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Once a second the window reads its session again and the health log
// answers: the rows stay the same widgets (so that the one under the pointer
// keeps its tooltip), and their figures, switches and graph change in place.
TEST_F(ConnectionDiagnosticsWindowTest, TheRowsStayAcrossRefreshesWhileTheirFiguresChange) {
    Harness h;
    h.facts = onTheBetaChannel();
    ConnectionDiagnosticsWindow window(h.sources());
    window.resize(600, 1500);
    window.show();
    h.asked.back()(reportsUntilNow("health-1"));
    settle();
    // A QPointer turns null when its widget is deleted. A plain pointer could compare equal to a
    // new row that happened to get the old address, and a row made again would go unnoticed.
    QPointer<QWidget> wire = rowNamed(window, english("sender.diagnostics.video_wire"));
    QPointer<QWidget> bandwidth = rowNamed(window, "usb-link-dynamic-bandwidth");
    QPointer<QWidget> frameRate = rowNamed(window, "sender.panel.fps");
    QPointer<QWidget> receiver = rowNamed(window, english("sender.label.receiver"));
    QPointer<QWidget> chart = framesChart(window);
    ASSERT_TRUE(wire && bandwidth && frameRate && receiver && chart);
    EXPECT_EQ(wire->toolTip(), english("sender.diagnostics.video_wire_help"));
    EXPECT_EQ(bandwidth->toolTip(), "Lets the bit rate follow the link.");
    const QString framesBefore = framesChart(window)->latestText();

    // One changed fact for each kind of row: a plain figure, a rolling figure, a text and a
    // switch.
    h.facts->transport->wireGbps = "2.40";
    h.facts->shownFPS = 48;
    h.facts->receiverText = "iMac 24-inch, 4480 × 2520";
    h.facts->testingSwitches.back().on = true;
    // The first round brings the changed facts and the next two repeat them, so a refresh with
    // nothing new must leave the rows alone too.
    for (int tick = 0; tick < 3; ++tick) {
        window.refresh();
        auto samples = reportsUntilNow("health-1");
        // Copies the last report and then edits the copy into a thirty-first one. The newest
        // figure drops from 59 frames to 30, so the chart's latest text has to change.
        samples.push_back(samples.back());  // a new report at the window's now, of fewer frames
        samples.back().time = kWindowNow;
        samples.back().framesShown = 30;
        h.asked.back()(samples);
        settle();
    }
    struct Row {
        QPointer<QWidget> before;
        QString name;
        QString value;
    };
    // The frame rate must stay second, as the wait below reads rows[1].
    const Row rows[] = {
        {wire, english("sender.diagnostics.video_wire"), english("sender.diagnostics.wire_rate").replace("%{rate}", "2.40")},
        {frameRate, "sender.panel.fps", "48 " + english("sender.panel.fps")},
        {receiver, english("sender.label.receiver"), "iMac 24-inch, 4480 × 2520"},
    };
    // The live picture's figures roll in when they first show; a new figure
    // that comes during the roll is where it lands.
    EXPECT_NE(dynamic_cast<RollingFigureView*>(valueOf(frameRate)), nullptr) << "the frame rate does not roll in";
    EXPECT_EQ(dynamic_cast<RollingFigureView*>(valueOf(receiver)), nullptr) << "the receiver's row rolls";
    // The rolling figure needs real time to land. The loop ends when it shows the new value or
    // after 3 seconds, and in the second case the comparison below reports the failure.
    const auto rolled = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (valueOf(frameRate) && valueOf(frameRate)->text() != rows[1].value && std::chrono::steady_clock::now() < rolled)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const Row& row : rows) {
        // Finds the row by name again and compares it with the widget seen before the change,
        // which proves that it was updated in place.
        EXPECT_EQ(rowNamed(window, row.name), row.before.data()) << row.name.toStdString() << " was made again";
        ASSERT_NE(valueOf(row.before), nullptr) << row.name.toStdString();
        EXPECT_EQ(valueOf(row.before)->text(), row.value) << row.name.toStdString();
    }
    EXPECT_EQ(rowNamed(window, "usb-link-dynamic-bandwidth"), bandwidth.data());
    EXPECT_TRUE(switchOf(bandwidth)->isOn());
    EXPECT_EQ(bandwidth->toolTip(), "Lets the bit rate follow the link.");
    EXPECT_EQ(framesChart(window), chart.data());
    EXPECT_NE(framesChart(window)->latestText(), framesBefore) << "the graph shows the new answer";
}

// The rows of a section's card, top to bottom.
std::vector<QPointer<QWidget>> rowsOf(QWidget& window, const char* section) {
    std::vector<QPointer<QWidget>> rows;
    QWidget* shown = window.findChild<QWidget*>(section);
    PageGroup* group = nullptr;
    // The loop tries the children until the first group. A miss sets `group` back to null, so it
    // stays null when the section is absent or has no group, and the result is then empty.
    for (QWidget* widget : shown ? shown->findChildren<QWidget*>() : QList<QWidget*>())
        if ((group = dynamic_cast<PageGroup*>(widget))) break;
    if (!group) return rows;
    // Follows the layout's order and skips items without a widget, such as spacers, so the indexes
    // count only rows.
    for (int i = 0; i < group->layout()->count(); ++i)
        if (QWidget* row = group->layout()->itemAt(i)->widget()) rows.push_back(row);
    return rows;
}

// When rows come, go or change, those rows are made again where they stand
// and every other row stays the same widget, in every section: the one under
// the pointer keeps its tooltip while the wire rate arrives below it.
TEST_F(ConnectionDiagnosticsWindowTest, OnlyTheRowsThatComeOrChangeAreMadeAgain) {
    // One change to the facts and what it may touch. `remade` holds the indexes, after the change,
    // of the rows that must be new widgets, and every other row must be an old one. `rowsMore` is
    // the difference in row count and is negative when rows go.
    struct Case {
        const char* change;
        std::function<void(DiagnosticsPageFacts&)> before;
        std::function<void(DiagnosticsPageFacts&)> apply;
        const char* section;
        std::vector<size_t> remade;  // by their place in the section after the change
        int rowsMore;
    };
    const auto nothing = [](DiagnosticsPageFacts&) {};
    // For example, {3} with 1 means that a new row appears at index 3 and the others move around
    // it; {2} with 0 means that row 2 is replaced where it stands; {} with -1 means that a row
    // goes and nothing is made again.
    const Case cases[] = {
        {"the wire rate arrives", [](DiagnosticsPageFacts& f) { f.transport.reset(); },
         [](DiagnosticsPageFacts& f) {
             f.transport = ConnectionDiagnostics::TransportDisplayValues{};
             f.transport->wireGbps = "1.20";
         },
         "DiagnosticsRows", {3}, 1},
        {"a cap figure arrives", nothing,
         [](DiagnosticsPageFacts& f) {
             f.transport->capGbps = "4.0";
             f.transport->capPercent = "30";
         },
         "DiagnosticsRows", {4}, 1},
        {"the send buffer goes over 15 ms", nothing,
         [](DiagnosticsPageFacts& f) {
             f.usb.queueSampleCount = 4;
             f.usb.currentSendBufferMs = 22;
         },
         "DiagnosticsUsbHealth", {2}, 0},
        {"the speed warning goes", nothing, [](DiagnosticsPageFacts& f) { f.usb.speedWarningVisible = false; },
         "DiagnosticsUsbHealth", {}, -1},
        {"the cadence arrives", nothing, [](DiagnosticsPageFacts& f) { f.cadencePercent = 97; }, "DiagnosticsLivePicture",
         {1}, 1},
        {"the link goes down", nothing, [](DiagnosticsPageFacts& f) { f.currentLinkKind.reset(); }, "DiagnosticsTesting",
         {1}, 0},
        {"the encoder has no counters", nothing, [](DiagnosticsPageFacts& f) { f.tilePerformance.reset(); },
         "DiagnosticsEncoder", {0}, -5},
    };
    const char* sections[] = {"DiagnosticsLivePicture", "DiagnosticsTesting", "DiagnosticsRows", "DiagnosticsUsbHealth",
                              "DiagnosticsHealthGraph", "DiagnosticsEncoder"};
    for (const Case& c : cases) {
        // A fresh harness and window for each case, so that one change cannot affect the next.
        Harness h;
        h.facts = onTheBetaChannel();
        // Runs before the window is made, so it shapes the first page and does not count as a
        // change.
        c.before(*h.facts);
        ConnectionDiagnosticsWindow window(h.sources());
        window.resize(600, 1500);
        window.show();
        settle();
        std::map<std::string, QPointer<QWidget>> before;
        std::map<std::string, std::vector<QPointer<QWidget>>> rowsBefore;
        for (const char* name : sections) {
            // Sections are remembered as well as rows, since a section built again would lose
            // every row in it.
            before[name] = window.findChild<QWidget*>(name);
            rowsBefore[name] = rowsOf(window, name);
        }
        c.apply(*h.facts);
        window.refresh();
        settle();
        for (const char* name : sections) {
            QWidget* now = window.findChild<QWidget*>(name);
            ASSERT_NE(now, nullptr) << c.change << ": " << name;
            EXPECT_EQ(now, before[name].data()) << c.change << ": " << name << " was made again";
            const auto rows = rowsOf(window, name);
            // A section the change does not concern must have exactly the same row widgets in the
            // same order.
            if (std::string(name) != c.section) {
                EXPECT_EQ(rows, rowsBefore[name]) << c.change << ": rows of " << name << " were made again";
                continue;
            }
            // Cast to int because rowsMore can be negative, which would wrap in unsigned
            // arithmetic. The assertion stops here on a wrong count, before the indexes in
            // `remade` are compared with the wrong rows.
            ASSERT_EQ(static_cast<int>(rows.size()), static_cast<int>(rowsBefore[name].size()) + c.rowsMore) << c.change;
            // Each row that did not change is one of the rows shown before, in the same order.
            std::vector<QPointer<QWidget>> kept;
            for (size_t i = 0; i < rows.size(); ++i) {
                // A deleted row is null in rowsBefore and cannot match a live one, so `old` is
                // true only for a widget that survived.
                const bool old = std::find(rowsBefore[name].begin(), rowsBefore[name].end(), rows[i]) != rowsBefore[name].end();
                const bool remade = std::find(c.remade.begin(), c.remade.end(), i) != c.remade.end();
                EXPECT_EQ(old, !remade) << c.change << ": row " << i << " of " << name;
                EXPECT_TRUE(rows[i]->isVisible()) << c.change << ": row " << i << " of " << name << " is not shown";
                if (old) kept.push_back(rows[i]);
            }
            // Orders the kept rows by their former index: 0, 1, 3 passes, while 0, 3, 1 means that
            // rows changed places.
            EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
                return std::find(rowsBefore[name].begin(), rowsBefore[name].end(), a) <
                       std::find(rowsBefore[name].begin(), rowsBefore[name].end(), b);
            })) << c.change;
            // The layout's order alone does not prove the place on screen, so each row must also
            // stand strictly lower than the one before it.
            for (int i = 1; i < static_cast<int>(rows.size()); ++i)
                EXPECT_LT(rows[i - 1]->y(), rows[i]->y()) << c.change << ": row " << i << " of " << name << " is not below";
        }
        EXPECT_EQ(sectionsInOrder(window),
                  (std::vector<std::string>{"DiagnosticsLivePicture", "DiagnosticsTesting", "DiagnosticsRows",
                                            "DiagnosticsUsbHealth", "DiagnosticsHealthGraph", "DiagnosticsEncoder"}))
            << c.change;
        // The rows that went show no more.
        const auto now = rowsOf(window, c.section);
        // A row that went is either deleted already, which makes its pointer null and skips it, or
        // still exists and must then be hidden, so that it does not paint over the new rows.
        for (const auto& row : rowsBefore[c.section])
            if (row && std::find(now.begin(), now.end(), row) == now.end()) {
                EXPECT_FALSE(row->isVisible()) << c.change;
            }
    }
}

// The page is read with the keys: Tab stops at it first, named as its
// window, End takes it to its bottom, and the refreshes that follow leave
// the focus and the place where the keys left them.
TEST_F(ConnectionDiagnosticsWindowTest, TheKeysReachAndScrollThePageAcrossRefreshes) {
    KeyboardNavigation keys;
    Harness h;
    ConnectionDiagnosticsWindow window(h.sources());
    window.resize(600, 640);
    // Keyboard focus belongs to the active window, so showing the window alone would not be enough
    // here.
    testing::showActive(&window);
    ASSERT_FALSE(h.asked.empty());
    h.asked.back()(reportsUntilNow("health-1"));
    settle();
    // This pointer is kept for the whole test: the scroll area itself must survive the refreshes,
    // or the focus would be lost with it.
    auto* scroll = window.findChild<QScrollArea*>("DiagnosticsScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->accessibleName(), english("sender.v4.diagnostics"));
    EXPECT_EQ(scroll->viewport()->accessibleName(), english("sender.v4.diagnostics")) << "the view a reader finds focused";
    const auto stops = tabStops(&window);
    ASSERT_GE(stops.size(), 2u) << "the page and the export button";
    EXPECT_EQ(stops.front().widget, scroll);

    // Wherever the focus starts, one press for each stop goes once round the window, so the loop
    // ends even if Tab never reaches the page.
    for (size_t presses = 0; presses < stops.size() && window.focusWidget() != scroll; ++presses)
        testing::pressTab(&window);
    ASSERT_EQ(window.focusWidget(), scroll) << "Tab does not reach the page";
    QScrollBar* bar = scroll->verticalScrollBar();
    // Without anything to scroll, the End and Home checks would both pass at 0 and prove nothing.
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than the window";
    testing::pressKey(&window, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    for (int tick = 0; tick < 2; ++tick) {
        window.refresh();
        h.asked.back()(reportsUntilNow("health-1"));
        settle();
        EXPECT_EQ(window.focusWidget(), scroll) << "tick " << tick;
        // The bottom is read anew each time, so the page must still be at its end even if a
        // refresh changes its height.
        EXPECT_EQ(bar->value(), bar->maximum()) << "tick " << tick;
    }
    // Home is sent without setting the focus again, which shows that the page still takes keys
    // after the refreshes.
    testing::pressKey(&window, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
}

}  // namespace
}  // namespace tarnwick
