// The kit's link among the words of a line: a screen reader reads it as a link
// named by its title whose action opens it, as a click, Return, Enter and
// Space do; Tab reaches it, and its Return comes before a window's own. Its
// ring shows where the keyboard put the focus; a window's opening puts none there.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include <functional>

#include "kit/qt/KitLink.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

void key(QWidget* to, QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(type, code, modifiers, code == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(to, &event);
}

void press(QWidget* to, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    key(to, QEvent::KeyPress, code, modifiers);
    key(to, QEvent::KeyRelease, code, modifiers);
}

TEST(KitLink, TheReadersActionAClickReturnEnterAndSpaceEachOpenItOnce) {
    testing::ensureQtApplication("offscreen");
    int opened = 0;
    KitLink link(QStringLiteral("Terms of Use"), kitFont(13), TWColorToken::text1, TWColorToken::text3, [&] { ++opened; });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&link);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Link);
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(), "Terms of Use");
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    struct Way {
        const char* what;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"the reader's action", [&] { face->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }},
        {"a click", [&] { link.click(); }},
        {"Return", [&] { press(&link, Qt::Key_Return); }},
        {"Enter", [&] { press(&link, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Space", [&] { press(&link, Qt::Key_Space); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        opened = 0;
        way.open();
        EXPECT_EQ(opened, 1);
    }
    // A modified Return is somebody else's.
    opened = 0;
    press(&link, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(opened, 0);
}

TEST(KitLink, TabReachesItAndItsReturnComesBeforeTheWindows) {
    testing::ensureQtApplication("offscreen");
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Back"));
    row->addWidget(before);
    int opened = 0;
    auto* link = new KitLink(QStringLiteral("Privacy Policy"), kitFont(13), TWColorToken::text1, TWColorToken::text3,
                             [&] { ++opened; });
    row->addWidget(link);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);
    press(before, Qt::Key_Tab);
    EXPECT_TRUE(link->hasFocus()) << "Tab does not reach the link";
    // A window's Return shortcut (a page's default button) waits while the link has the focus.
    for (int code : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent override(QEvent::ShortcutOverride, code, Qt::NoModifier);
        QApplication::sendEvent(link, &override);
        EXPECT_TRUE(override.isAccepted()) << code;
    }
    QKeyEvent other(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    other.ignore();
    QApplication::sendEvent(link, &other);
    EXPECT_FALSE(other.isAccepted()) << "Escape still closes the window";
}

TEST(KitLink, TheRingShowsWhereTheKeyboardPutTheFocus) {
    testing::ensureQtApplication("offscreen");
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* link = new KitLink(QStringLiteral("Website"), kitFont(11), TWColorToken::text1, TWColorToken::text3, [] {});
    row->addWidget(link);
    window.show();
    QApplication::setActiveWindow(&window);
    link->clearFocus();
    const QImage plain = link->grab().toImage();
    link->setFocus(Qt::ActiveWindowFocusReason);  // as a window's opening puts it there
    ASSERT_TRUE(link->hasFocus());
    EXPECT_EQ(link->grab().toImage(), plain) << "a ring where the keyboard never went";
    testing::processQtEvents();
    EXPECT_FALSE(link->hasFocus()) << "the link keeps a focus nobody gave it: Return would open it";
    press(&window, Qt::Key_Tab);
    ASSERT_TRUE(link->hasFocus()) << "the first Tab does not come to the link";
    EXPECT_NE(link->grab().toImage(), plain) << "no ring where Tab went";
}

}  // namespace
}  // namespace tarnwick
