/*
 * Checks which face the connect key takes, what that face says, and what a press does.
 * connectKeyFace is tried as a plain function over a destination, a session line and an optional
 * presentation: the presentation decides when there is one, otherwise the line's phase and flags
 * do. The view is then tested alone with faces set by hand, and last inside a home window over a
 * scripted home. There a change of the session must be announced and the events processed before
 * the face is read.
 */
#include "ui/home/qt/HomeConnectKey.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QShortcut>

#include "tests/ui/home/HomeWindowFixture.hpp"

namespace tarnwick {
namespace {

using testing::ScriptedHome;
using testing::homeText;

// The id 7 matches the destinations used below. A cable issue is set only on request, as it alone
// can take the connect face from an idle line.
HomeSessionLine line(PanelPhase phase, bool busy, bool receiver, bool waiting, bool issue) {
    HomeSessionLine l;
    l.id = 7;
    l.phase = phase;
    l.busy = busy;
    l.hasReceiver = receiver;
    l.waitingForUser = waiting;
    if (issue) l.issue = CableGuide::Issue::noPeer;
    return l;
}

TEST(HomeConnectKey, PresentationPhaseDecidesOnAPage) {
    const struct {
        PanelRowPhase phase;
        ConnectKeyFace face;
    } cases[] = {
        {PanelRowPhase::ready, ConnectKeyFace::connect},       {PanelRowPhase::connecting, ConnectKeyFace::connecting},
        {PanelRowPhase::live, ConnectKeyFace::disconnect},     {PanelRowPhase::leaving, ConnectKeyFace::none},
        {PanelRowPhase::problem, ConnectKeyFace::none},
    };
    // The session's own state says otherwise: the presentation wins.
    const HomeSessionLine session = line(PanelPhase::streaming, true, true, false, false);
    // The streaming session alone would give disconnect, so the rows that expect another face
    // prove that its own phase is not used.
    for (const auto& c : cases) {
        HomePresentation p;
        p.phase = c.phase;
        EXPECT_EQ(connectKeyFace(HomeDestination::onPage(7, HomePage::display), &session, &p), c.face)
            << int(c.phase);
        // A status page carries its own button.
        EXPECT_EQ(connectKeyFace(HomeDestination::status(7), &session, &p), ConnectKeyFace::none) << int(c.phase);
    }
}

// Streaming gives disconnect, and the connecting phase gives connecting whether or not the line is
// busy. An idle line offers connect only with a receiver, a wait for the user and no cable issue;
// the three idle rows that expect none each break one of these.
TEST(HomeConnectKey, SessionStateDecidesWithoutPresentation) {
    const struct {
        const char* name;
        HomeSessionLine line;
        ConnectKeyFace face;
    } cases[] = {
        {"streaming", line(PanelPhase::streaming, true, true, false, false), ConnectKeyFace::disconnect},
        {"connecting by status", line(PanelPhase::connecting, true, true, false, false), ConnectKeyFace::connecting},
        {"connecting phase, not busy", line(PanelPhase::connecting, false, true, false, false),
         ConnectKeyFace::connecting},
        {"idle, waiting, receiver", line(PanelPhase::idle, false, true, true, false), ConnectKeyFace::connect},
        {"idle, not waiting", line(PanelPhase::idle, false, true, false, false), ConnectKeyFace::none},
        {"idle, no receiver", line(PanelPhase::idle, false, false, true, false), ConnectKeyFace::none},
        {"idle, cable issue", line(PanelPhase::idle, false, true, true, true), ConnectKeyFace::none},
        {"problem", line(PanelPhase::problem, false, true, true, true), ConnectKeyFace::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectKeyFace(HomeDestination::onPage(7, HomePage::sound), &c.line, nullptr), c.face) << c.name;
}

TEST(HomeConnectKey, NothingWithoutASessionPage) {
    // A line that would give disconnect on a page of its session, so the destination is what takes
    // the face away here. The one case without a line names a session, 9, that has none.
    const HomeSessionLine live = line(PanelPhase::streaming, true, true, false, false);
    EXPECT_EQ(connectKeyFace(HomeDestination::empty(), &live, nullptr), ConnectKeyFace::none);
    EXPECT_EQ(connectKeyFace(HomeDestination::thisMac(), &live, nullptr), ConnectKeyFace::none);
    EXPECT_EQ(connectKeyFace(HomeDestination::onPage(9, HomePage::display), nullptr, nullptr), ConnectKeyFace::none);
    EXPECT_EQ(connectKeyFace(HomeDestination::status(7), &live, nullptr), ConnectKeyFace::none);
}

TEST(HomeConnectKey, LabelsToolTipsAndPresses) {
    EXPECT_EQ(connectKeyLabelKey(ConnectKeyFace::none), "");
    // While connecting, the key already works as a way out: its tooltip says disconnect and its
    // press stops, just as for a live session.
    EXPECT_EQ(connectKeyToolTipKey(ConnectKeyFace::connecting), "sender.v4.disconnect");
    EXPECT_EQ(connectKeyToolTipKey(ConnectKeyFace::connect), "sender.v4.connect");
    EXPECT_EQ(connectKeyPress(ConnectKeyFace::connecting), ConnectKeyPress::stop);
    EXPECT_EQ(connectKeyPress(ConnectKeyFace::disconnect), ConnectKeyPress::stop);
    EXPECT_EQ(connectKeyPress(ConnectKeyFace::connect), ConnectKeyPress::connect);
    EXPECT_EQ(connectKeyPress(ConnectKeyFace::none), ConnectKeyPress::nothing);
}

TEST(HomeConnectKeyView, KeepsOneWidthAndShowsTheFace) {
    testing::ensureHomeQtApplication();
    HomeConnectKeyView key([](const char* k) { return QString::fromStdString(homeText(k)); });
    // Taken before any face is set. The size hint must stay the same through the faces, also when
    // the button is hidden, so that the layout around the key does not jump.
    const QSize room = key.sizeHint();
    EXPECT_GT(room.width(), 0);
    for (ConnectKeyFace face : kConnectKeyFaces) {
        key.setFace(face);
        EXPECT_EQ(key.sizeHint(), room) << int(face);
        EXPECT_EQ(key.button()->isVisibleTo(&key), face != ConnectKeyFace::none) << int(face);
        if (face != ConnectKeyFace::none) {
            EXPECT_EQ(key.button()->text().toStdString(), homeText(connectKeyLabelKey(face).c_str()));
            // The longest label has to fit too: no face may need more than the fixed width.
            EXPECT_LE(key.button()->width(), room.width());
        }
    }
    key.setFace(ConnectKeyFace::connecting);
    EXPECT_EQ(key.button()->toolTip().toStdString(), homeText("sender.v4.disconnect"));
}

// Finds the key's Return shortcut among its children by key sequence, or gives null when it has
// none.
QShortcut* returnShortcut(const HomeConnectKeyView& key) {
    for (QShortcut* s : key.findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::Key_Return)) return s;
    return nullptr;
}

// The window's key: on a page of an iMac waiting on the cable it connects,
// recording the page first; Return presses it; live it stops the session.
TEST(HomeConnectKeyView, InTheHomeWindow) {
    ScriptedHome home;
    home.sessions.push_back(ScriptedHome::imac(4, "Den iMac", false));
    // Both flags are needed for an idle line to offer connect.
    home.sessions[0].line.hasReceiver = true;
    home.sessions[0].line.waitingForUser = true;
    auto window = home.open();
    HomeConnectKeyView* key = home.home->connectKey();
    ASSERT_NE(key, nullptr);
    home.home->root().select(HomeSelection::onPage(4, HomePage::sound));
    QApplication::processEvents();
    ASSERT_EQ(key->face(), ConnectKeyFace::connect);
    // Puts another page on record than the one on show. The press must write the shown page back,
    // so pageFor(4) reads sound again afterwards.
    home.navigator->setPage(4, HomePage::display);
    QShortcut* returnKey = returnShortcut(*key);
    ASSERT_NE(returnKey, nullptr);
    ASSERT_TRUE(returnKey->isEnabled());
    // Sends the shortcut's signal directly, so the test needs no keyboard focus; whether the
    // shortcut is enabled was checked just before.
    emit returnKey->activated();
    ASSERT_EQ(home.calls, std::vector<std::string>{"connect 4"});
    EXPECT_EQ(home.navigator->pageFor(4), HomePage::sound);

    home.sessions[0] = ScriptedHome::imac(4, "Den iMac", true);
    home.sessions[0].line.busy = true;
    // Replacing the line is not enough by itself; the window is told to read it again.
    home.changed();
    QApplication::processEvents();
    ASSERT_EQ(key->face(), ConnectKeyFace::disconnect);
    // Return may connect but not stop: with a live session the shortcut is off, and only the
    // button's click below ends it.
    EXPECT_FALSE(returnKey->isEnabled());
    home.calls.clear();
    key->button()->click();
    EXPECT_EQ(home.calls, std::vector<std::string>{"stop 4"});
}

}  // namespace
}  // namespace tarnwick
