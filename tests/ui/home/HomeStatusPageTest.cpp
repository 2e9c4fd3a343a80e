/*
 * Checks the status page first as plain data and then as real widgets. The model tests pass a
 * session line, with or without a presentation, to homeStatusPageModel and read the dot, the line
 * under the name and the connect button. Most widget tests script sessions in ScriptedHome, open
 * the window, find widgets by object name, press them and compare the recorded calls. A changed
 * session reaches the window only after h.changed() and a round of events. The rest check spacing,
 * the arrival of the blocks and the look, and save pictures for viewing.
 */
#include "ui/home/HomeStatusPage.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"

#include "tests/support/BuildTree.hpp"
#include "tests/ui/home/HomeWindowFixture.hpp"
#include "ui/home/qt/HomeStatusPage.hpp"

namespace tarnwick {
namespace {

using testing::ScriptedHome;
using M = HomeStatusPageModel;
using I = CableGuide::Issue;

// A line that meets every condition for showing the stored record: idle, no issue, a record
// present and auto-connect watching another session. Tests spoil one condition at a time.
HomeSessionLine idleLine() {
    HomeSessionLine l;
    l.id = 1;
    l.name = "Den iMac";
    l.statusLine = "Not connected";
    l.phase = PanelPhase::idle;
    l.hasReceiver = true;
    l.lastConnected = LastConnected{800000000, "thunderbolt3", "iMac19,1", 5120, 2880};
    l.autoConnectWatchesAnother = true;
    return l;
}

// Only problem and connecting colour the dot, and only ready shows the stored record. A live
// session has its dot off.
TEST(HomeStatusPageModel, PresentationPhaseGivesTheDot) {
    const struct {
        PanelRowPhase phase;
        M::Dot dot;
        bool lastConnected;
    } cases[] = {
        {PanelRowPhase::problem, M::Dot::bad, false},   {PanelRowPhase::connecting, M::Dot::amber, false},
        {PanelRowPhase::ready, M::Dot::off, true},      {PanelRowPhase::live, M::Dot::off, false},
        {PanelRowPhase::leaving, M::Dot::off, false},
    };
    HomeSessionLine line = idleLine();
    // idleLine() would give an unlit dot, so a bad tone is set to make a mix-up visible: reading
    // the session would turn the dot bad in every row.
    line.summary.tone = HomeStatusTone::bad;  // the presentation wins over the session
    for (const auto& c : cases) {
        HomePresentation p;
        p.name = "Studio iMac";
        p.state = "State";
        p.phase = c.phase;
        // Each presentation carries a record, so whether it shows depends on the phase alone.
        p.lastConnected = LastConnected{1, "usbA", std::nullopt, 0, 0};
        const M m = homeStatusPageModel(line, &p);
        EXPECT_EQ(m.dot, c.dot) << int(c.phase);
        EXPECT_EQ(m.name, "Studio iMac");
        EXPECT_EQ(m.statusText, "State");
        EXPECT_EQ(m.under == M::Under::lastConnected, c.lastConnected) << int(c.phase);
    }
}

// Without a presentation the summary's tone decides. Live and none both leave the dot off, so the
// dot marks trouble or waiting and not success.
TEST(HomeStatusPageModel, SessionToneGivesTheDot) {
    const struct {
        HomeStatusTone tone;
        M::Dot dot;
    } cases[] = {{HomeStatusTone::bad, M::Dot::bad},
                 {HomeStatusTone::wait, M::Dot::amber},
                 {HomeStatusTone::live, M::Dot::off},
                 {HomeStatusTone::none, M::Dot::off}};
    for (const auto& c : cases) {
        HomeSessionLine line = idleLine();
        line.summary.tone = c.tone;
        EXPECT_EQ(homeStatusPageModel(line, nullptr).dot, c.dot) << int(c.tone);
    }
}

// The stored record shows only while the iMac waits idle with no cable issue
// and auto-connect watches another session.
TEST(HomeStatusPageModel, LastConnectedLine) {
    // The first row holds all conditions and each later row breaks a single one, so a failing row
    // points at the condition that was lost.
    const struct {
        const char* name;
        std::optional<I> issue;
        PanelPhase phase;
        bool watchesAnother;
        bool record;
        M::Under under;
    } cases[] = {
        {"all hold", std::nullopt, PanelPhase::idle, true, true, M::Under::lastConnected},
        {"cable issue", I::noPeer, PanelPhase::idle, true, true, M::Under::headerStatus},
        {"connecting", std::nullopt, PanelPhase::connecting, true, true, M::Under::headerStatus},
        {"watches this one or none", std::nullopt, PanelPhase::idle, false, true, M::Under::headerStatus},
        {"no record", std::nullopt, PanelPhase::idle, true, false, M::Under::headerStatus},
    };
    for (const auto& c : cases) {
        HomeSessionLine line = idleLine();
        line.issue = c.issue;
        line.phase = c.phase;
        line.autoConnectWatchesAnother = c.watchesAnother;
        // idleLine() always brings a record, so the row without one has to remove it.
        if (!c.record) line.lastConnected.reset();
        EXPECT_EQ(homeStatusPageModel(line, nullptr).under, c.under) << c.name;
    }
}

TEST(HomeStatusPageModel, PairingBlockHidesTheConnectButton) {
    HomeSessionLine line = idleLine();
    EXPECT_TRUE(homeStatusPageModel(line, nullptr).connectButton);
    // The receiver is still present, so the block alone takes the connect button away and puts its
    // own line under the name.
    line.pairingBlock = PairingBlock::named(PairingBlock::Case::pinMismatch, "Den iMac");
    const M blocked = homeStatusPageModel(line, nullptr);
    EXPECT_EQ(blocked.under, M::Under::pairingBlock);
    EXPECT_FALSE(blocked.connectButton);
    // The block is cleared before the receiver is removed, to show that a missing receiver hides
    // the button by itself.
    line.pairingBlock.reset();
    line.hasReceiver = false;
    EXPECT_FALSE(homeStatusPageModel(line, nullptr).connectButton);
    // The warning belongs to the denied network only. It shows even without a receiver, and
    // another issue such as noPeer does not bring it up.
    line.issue = I::localNetworkDenied;
    EXPECT_TRUE(homeStatusPageModel(line, nullptr).localNetworkWarning);
    line.issue = I::noPeer;
    EXPECT_FALSE(homeStatusPageModel(line, nullptr).localNetworkWarning);
}

// Only present() asks the question. Writing true from outside does nothing, writing false
// dismisses it, and confirm() returns true only while the question is open and closes it. An
// answer that arrives after a dismissal therefore forgets nothing.
TEST(HomeStatusPageModel, ForgetConfirmation) {
    HomeForgetConfirmation f;
    f.setPresented(true);
    EXPECT_FALSE(f.isPresented()) << "writing true is ignored";
    EXPECT_FALSE(f.confirm()) << "nothing was asked";
    f.present();
    f.setPresented(false);
    EXPECT_FALSE(f.confirm()) << "dismissed";
    f.present();
    EXPECT_TRUE(f.confirm());
    EXPECT_FALSE(f.isPresented());
}

// Runs events until a visible top-level widget with this name turns up, and returns null if the
// wait ends without one, so callers check the result first. The cast is unchecked: the name must
// belong to a QMessageBox.
QMessageBox* openAlert(const char* name) {
    QMessageBox* found = nullptr;
    testing::processHomeEventsUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible()) found = static_cast<QMessageBox*>(w);
        return found != nullptr;
    });
    return found;
}

// The page in the window: forgetting asks first; only the destructive answer
// forgets, and a pairing the keyring kept is told in an alert.
TEST(HomeStatusPageView, ForgetAsksAndTellsAKeptPairing) {
    // The rows cover a cancelled question, a pairing that is removed and one that the keyring
    // keeps. The last two make the same call and differ only in the alert that follows.
    const struct {
        const char* answer;
        bool removes;
        std::vector<std::string> calls;
        bool failedAlert;
    } cases[] = {
        {"home.status.forgetConfirm.cancel", true, {}, false},
        {"home.status.forgetConfirm.forget", true, {"forget 1"}, false},
        {"home.status.forgetConfirm.forget", false, {"forget 1"}, true},
    };
    for (const auto& c : cases) {
        ScriptedHome h;
        h.pairingRemoves = c.removes;
        // The name contains markup on purpose. Shown as rich text it would lose its tags and turn
        // bold, so the test asks for the tags in the text and for the plain text format.
        h.sessions = {ScriptedHome::imac(1, "Den <b>iMac</b>", false)};
        h.sessions[0].line.hasReceiver = true;
        auto window = h.open();
        h.home->root().select(HomeSelection::session(1));
        QApplication::processEvents();
        auto* forget = window->findChild<QPushButton*>("home.status.forget");
        ASSERT_NE(forget, nullptr);
        forget->click();
        QMessageBox* confirm = openAlert("home.status.forgetConfirm");
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(confirm->text().contains("Den <b>iMac</b>")) << "the name through its placeholder, as plain text";
        EXPECT_EQ(confirm->textFormat(), Qt::PlainText);
        auto* answer = confirm->findChild<QPushButton*>(c.answer);
        // The answer button is looked up inside the alert, since clicking a null pointer would
        // crash the test instead of failing it.
        ASSERT_NE(answer, nullptr);
        answer->click();
        QApplication::processEvents();
        // Cancelling must leave the list empty; "forget 1" names the session's id, so forgetting
        // the wrong iMac would show as well.
        EXPECT_EQ(h.calls, c.calls) << c.answer;
        // Waits for the failure alert only where one is expected, so the other rows do not sit out
        // the whole wait.
        QMessageBox* failed = c.failedAlert ? openAlert("home.forgetFailed") : nullptr;
        EXPECT_EQ(failed != nullptr, c.failedAlert);
        if (failed) {
            EXPECT_TRUE(failed->text().contains("Den <b>iMac</b>"));
            EXPECT_EQ(failed->textFormat(), Qt::PlainText);
            // Closed so that it is not still on screen for the code that follows, because
            // openAlert finds alerts by name among all top-level widgets.
            failed->close();
        }
        QApplication::processEvents();
    }
}

// The confirmation stays up while the window refreshes under it: while the
// iMac's line holds the page stays, and a page built again for a changed line
// leaves the confirmation standing; its answer forgets the iMac.
TEST(HomeStatusPageView, TheForgetConfirmationOutlivesTheWindowsRefreshes) {
    // Two buttons lead to the same question: the page's own forget button, and the action button
    // of a blocked pairing, here a PIN mismatch. Both have to survive a refresh.
    for (const char* path : {"home.status.forget", "home.status.pairing.action"}) {
        SCOPED_TRACE(path);
        ScriptedHome h;
        h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
        h.sessions[0].line.hasReceiver = true;
        if (std::string(path) == "home.status.pairing.action")
            h.sessions[0].line.pairingBlock = PairingBlock::named(PairingBlock::Case::pinMismatch, "Den iMac");
        auto window = h.open();
        h.home->root().select(HomeSelection::session(1));
        QApplication::processEvents();
        // Kept to tell a page that stays from one that is built again.
        QWidget* page = window->findChild<QWidget*>("home.page.status");
        ASSERT_NE(page, nullptr);
        auto* forget = window->findChild<QPushButton*>(path);
        ASSERT_NE(forget, nullptr);
        forget->click();
        QMessageBox* confirm = openAlert("home.status.forgetConfirm");
        ASSERT_NE(confirm, nullptr);
        // A QPointer turns null when its object is destroyed, so the later check can ask whether
        // the alert still exists without touching freed memory.
        QPointer<QMessageBox> alive(confirm);

        h.changed();
        // Carries out any pending deleteLater() first. Without it, an alert about to be deleted
        // along with the page would still look alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_EQ(window->findChild<QWidget*>("home.page.status"), page) << "the same line keeps the page";

        // Both texts change, so the line is no longer the one the page was built from and the next
        // refresh may replace the page under the open question.
        h.sessions[0].line.lastConnectedText = "Last connected a moment ago";
        h.sessions[0].line.statusLine = "Ready";
        h.changed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        ASSERT_TRUE(alive) << "the confirmation went with the page";
        EXPECT_TRUE(alive->isVisible());
        // The button is found through the alert and not through the window, and its answer must
        // still reach session 1 although the page that asked may be gone.
        alive->findChild<QPushButton*>("home.status.forgetConfirm.forget")->click();
        QApplication::processEvents();
        EXPECT_EQ(h.calls, std::vector<std::string>{"forget 1"});
    }
}

// The blocked pairing's line: 13 points, semibold, at the leading edge, 6
// points above its one button.
TEST(HomeStatusPageView, TheBlockedPairingLineIsSemiboldSixPointsAboveItsButton) {
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
    h.sessions[0].line.hasReceiver = true;
    h.sessions[0].line.pairingBlock = PairingBlock::named(PairingBlock::Case::pinMismatch, "Den iMac");
    auto window = h.open();
    h.home->root().select(HomeSelection::session(1));
    // Several rounds of events let the layout settle before positions are measured.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto* line = window->findChild<QLabel*>("home.status.pairing");
    auto* button = window->findChild<QPushButton*>("home.status.pairing.action");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(button, nullptr);
    // The size is checked in pixels, which is what the 13 points mean on this page.
    EXPECT_EQ(line->font().pixelSize(), 13);
    EXPECT_EQ(line->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(line->alignment() & Qt::AlignLeading);
    // Both rectangles are mapped to the window, because positions relative to different parents
    // could not be compared.
    const QRect text(line->mapTo(window.get(), QPoint()), line->size());
    const QRect press(button->mapTo(window.get(), QPoint()), button->size());
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. A line
    // at y 100 with height 16 has its bottom at 115, and a button at 122 then gives 122 - 116 = 6.
    EXPECT_EQ(press.top() - (text.bottom() + 1), 6) << "the gap between the line and its button";
    EXPECT_EQ(press.left(), text.left()) << "both at the leading edge";
}

TEST(HomeStatusPageView, ConnectSwitchAndPairingLine) {
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
    h.sessions[0].line.hasReceiver = true;
    auto window = h.open();
    h.home->root().select(HomeSelection::session(1));
    QApplication::processEvents();
    auto* connect = window->findChild<QPushButton*>("home.status.connect");
    ASSERT_NE(connect, nullptr);
    // The recorded call names where the press came from as well as the session.
    connect->click();
    EXPECT_EQ(h.calls, std::vector<std::string>{"connect from status 1"});

    h.calls.clear();
    h.sessions[0].line.pairingBlock = PairingBlock::named(PairingBlock::Case::authenticationFailed, "Den iMac");
    h.changed();
    QApplication::processEvents();
    // Looked up without sending the deferred deletes, so the button has to leave the window's tree
    // as soon as the change is handled.
    EXPECT_EQ(window->findChild<QPushButton*>("home.status.connect"), nullptr) << "hidden while a block shows";
    auto* line = window->findChild<QLabel*>("home.status.pairing");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().contains("Den iMac"));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The status page from a presentation, light and dark, saved for a look: the
// dot is red while in trouble and amber while connecting.
TEST(HomeStatusPageView, FixturePicturesAndDot) {
    // This test builds the page itself without ScriptedHome, so it makes sure of the Qt
    // application first, before any widget exists.
    testing::ensureHomeQtApplication();
    const std::filesystem::path folder = testing::testArtifacts("home");
    std::filesystem::create_directories(folder);
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        for (const auto phase : {PanelRowPhase::problem, PanelRowPhase::connecting}) {
            HomePresentation p;
            p.name = "Studio iMac";
            p.state = phase == PanelRowPhase::problem ? "Needs attention" : "Connecting";
            p.phase = phase;
            // Just the id and the receiver are filled in; name, state and phase come from the
            // presentation.
            HomeSessionLine line;
            line.id = 1;
            line.hasReceiver = true;
            HomePageContext context;
            // The page asks the context for its words, so the pictures show the real texts.
            context.text = [](const char* key) { return QString::fromStdString(testing::homeText(key)); };
            MotionWindow::Sources motion;
            // The clock stays at 0, so nothing that depends on its time moves on while the picture
            // is taken.
            motion.clock = std::make_shared<ManualMotionClock>(0);
            motion.appearance = [appearance] { return std::optional(appearance); };
            MotionWindow window(makeHomeIMacStatusPage(context, line, &p), motion);
            window.resize(800, 560);
            window.show();
            QApplication::processEvents();
            const std::string name = std::string("status-") + (phase == PanelRowPhase::problem ? "problem" : "connecting") +
                                     (appearance == KitAppearance::dark ? "-dark" : "-light") + ".png";
            // The name is put together from phase and appearance, giving four pictures that do not
            // overwrite each other.
            window.grab().save(QString::fromStdString((folder / name).string()));
            TarnStatusDot* dot = nullptr;
            // The dot is recognised by its type and not by an object name; if there were several,
            // the last one found would be used.
            for (QWidget* w : window.findChildren<QWidget*>())
                if (auto* d = dynamic_cast<TarnStatusDot*>(w)) dot = d;
            ASSERT_NE(dot, nullptr);
            // The centre pixel lies well inside the dot, away from its smoothed edge.
            const QColor centre = dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
            if (phase == PanelRowPhase::problem) {
                // Compares channels instead of an exact colour, so light and dark may use
                // different shades. A centre of (220, 60, 50) passes as red.
                EXPECT_GT(centre.red(), centre.green() + 60) << name;
            } else {
                // Amber needs both red and green clearly above blue: (240, 160, 40) passes. The
                // check on green is what tells it from a red such as (220, 60, 50), where green is
                // only 10 above blue.
                EXPECT_GT(centre.red(), centre.blue() + 60) << name;
                EXPECT_GT(centre.green(), centre.blue() + 30) << name;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The arriving blocks shown in `root`, top to bottom.
std::vector<ArriveView*> arrivals(QWidget* root) {
    // Collects the blocks that count as visible within root and sorts them by their height in
    // root's coordinates. findChildren follows the widget tree, which need not match the order on
    // screen, and the test compares blocks by position in the list.
    std::vector<ArriveView*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* a = dynamic_cast<ArriveView*>(w); a && a->isVisibleTo(root)) out.push_back(a);
    std::sort(out.begin(), out.end(),
              [root](auto* a, auto* b) { return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y(); });
    return out;
}

// Built before the window arrived (its first showing), the status page's
// blocks arrive one after another: the local-network warning when the network
// is denied, the header, the status and forgetting. The page built again for
// a session change stands in place on its first frame, and it looks just as
// the settled page that arrived.
TEST(HomeStatusPageView, TheBlocksArriveBeforeTheWindowHasArrivedAndNotOnARebuild) {
    // The blocks are named from top to bottom, the order in which they should arrive. The denied
    // network adds its warning in front, so there the header is second.
    const struct {
        const char* name;
        std::optional<CableGuide::Issue> issue;
        std::vector<const char*> blocks;
    } cases[] = {
        {"plain", std::nullopt, {"home.status.header", "home.status.status", "home.status.forget"}},
        {"local-network",
         CableGuide::Issue::localNetworkDenied,
         {"home.localNetwork", "home.status.header", "home.status.status", "home.status.forget"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHome h;
        h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
        h.sessions[0].line.hasReceiver = true;
        h.sessions[0].line.issue = c.issue;
        // The size is fixed because whole pictures of the window are compared at the end.
        auto window = h.open(1000, 640);
        ASSERT_EQ(h.home->root().destination(), HomeDestination::status(1)) << "the first page";
        const auto blocks = arrivals(window.get());
        // Stops on a wrong count, since the loop below uses the same index for both lists.
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            const QString name = c.blocks[i];
            // The name may sit on the block's direct child or on a widget deeper inside it.
            EXPECT_TRUE(blocks[i]->child()->objectName() == name || blocks[i]->findChild<QWidget*>(name)) << c.blocks[i];
            // Before the clock moves, each block is fully transparent and 10 below its place.
            EXPECT_EQ(blocks[i]->currentPose().opacity, 0.0) << c.blocks[i] << " hidden at first";
            EXPECT_EQ(blocks[i]->currentPose().y, 10.0) << c.blocks[i] << " a part, below its place";
        }
        // A short step that separates the blocks: the first has begun to appear while the last is
        // still hidden. If all blocks started together, the second check would fail.
        h.clock->advance(40);
        EXPECT_GT(blocks.front()->currentPose().opacity, 0.0) << "the first block comes in";
        EXPECT_EQ(blocks.back()->currentPose().opacity, 0.0) << "the last waits its turn";
        // Long enough for the last block to finish too, so the picture taken next is of the
        // settled page.
        h.clock->advance(2000);
        QApplication::processEvents();
        for (auto* block : blocks) EXPECT_EQ(block->currentPose(), MotionPose::identity()) << "in place";
        // The reference picture, taken before the session changes.
        const QImage arrived = window->grab().toImage();
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        arrived.save(QString::fromStdString((folder / (std::string("status-arrived-") + c.name + ".png")).string()));

        // A change of what the page is made of builds it again, after the window arrived.
        h.sessions[0].line.cableLabel = "another cable";
        // Passes the new cable label to the window, which has already arrived, so the rebuilt page
        // may not use the arrival again.
        h.changed();
        QApplication::processEvents();
        EXPECT_TRUE(arrivals(window.get()).empty()) << "the rebuilt page stands in place";
        // The empty list above would also fit a page with nothing on it, so the blocks are looked
        // up by name and must be visible.
        for (const char* name : c.blocks) {
            auto* block = window->findChild<QWidget*>(name);
            ASSERT_NE(block, nullptr) << name;
            EXPECT_TRUE(block->isVisibleTo(window.get())) << name;
        }
        const QImage rebuilt = window->grab().toImage();
        rebuilt.save(QString::fromStdString((folder / (std::string("status-rebuilt-") + c.name + ".png")).string()));
        // Compares every pixel, so a block left slightly transparent or out of place would fail.
        // The cable label differs between the two pictures, so the test also relies on this state
        // of the page not showing it.
        EXPECT_EQ(rebuilt, arrived) << "the rebuilt page on its first frame looks as the one that arrived";
    }
}

}  // namespace
}  // namespace tarnwick
