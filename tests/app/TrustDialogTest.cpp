// The automation's trust question in its Qt dialog: the answer is "allowed"
// only for the allow button (also Return, its default), "remember" only with
// the box ticked, and URL-supplied text is shown as text, never as markup.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "app/qt/TrustDialog.hpp"
#include "tests/kit/KitQtApp.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The tags in the informative text are deliberate: rendered as rich text they would vanish into
// bold type. Without `withRemember` the title stays unset, and the dialog then has no box to tick.
TrustQuestion question(bool withRemember) {
    TrustQuestion q;
    q.message = "Connect to the iMac?";
    q.informative = "Another program asks Tarnwick to connect to <b>10.0.0.2</b>.";
    q.allowTitle = "Allow";
    q.cancelTitle = "Cancel";
    if (withRemember) q.rememberTitle = "Remember this address";
    return q;
}

// Compares the whole title and gives nullptr when none matches. Callers click the result directly,
// so their titles must be those set in question().
QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == title) return b;
    return nullptr;
}

// Answers the dialog once it is up, with `act`, and reports what it saw.
TrustAnswer answerWith(const TrustQuestion& q, std::function<void(QMessageBox*)> act, QMessageBox** seen = nullptr) {
    // Queued before the dialog opens, because askTrustInDialog() returns only once it is answered;
    // the timer fires inside the dialog's own event loop. `act` therefore has to close the dialog,
    // or the call would not return.
    QTimer::singleShot(0, [act, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed assertion leaves just this lambda, before `act` is handed a null box.
        ASSERT_NE(box, nullptr) << "no modal dialog";
        if (seen) *seen = box;
        act(box);
    });
    return askTrustInDialog(q);
}

// The key goes to the box itself, not to a focused button, so it exercises the box's own default
// and escape handling. sendEvent() delivers it before returning.
void press(QMessageBox* box, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &down);
}

}  // namespace

TEST(TrustDialog, OnlyTheAllowButtonAllowsAndOnlyATickedBoxRemembers) {
    // Widgets need a QApplication first, and the offscreen platform needs no display.
    ensureQtApplication("offscreen");
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> act;
        bool allowed;
        bool remember;
    };
    auto tick = [](QMessageBox* box) { box->checkBox()->setChecked(true); };
    // Remember is true only together with allow: ticking the box and then cancelling reports
    // neither. Escape and closing the window count as a refusal.
    const Case cases[] = {
        {"allow", [](QMessageBox* box) { buttonTitled(box, "Allow")->click(); }, true, false},
        {"allow, remembered", [&](QMessageBox* box) { tick(box); buttonTitled(box, "Allow")->click(); }, true, true},
        {"cancel, box ticked", [&](QMessageBox* box) { tick(box); buttonTitled(box, "Cancel")->click(); }, false, false},
        {"Return", [](QMessageBox* box) { press(box, Qt::Key_Return); }, true, false},
        {"Escape", [](QMessageBox* box) { press(box, Qt::Key_Escape); }, false, false},
        {"closed", [](QMessageBox* box) { box->close(); }, false, false},
    };
    for (const auto& c : cases) {
        // Names the case in any failure below, since all of them share the same two checks.
        SCOPED_TRACE(c.what);
        const auto answer = answerWith(question(true), c.act);
        EXPECT_EQ(answer.allowed, c.allowed);
        EXPECT_EQ(answer.remember, c.remember);
    }
}

TEST(TrustDialog, ShowsTheQuestionAsTextAndTheBoxOnlyWhenOffered) {
    ensureQtApplication("offscreen");
    // Starts as the opposite of what is expected, as does `format`, so the checks fail if the
    // lambda never runs.
    bool hadBox = true;
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
    QString title;
    answerWith(question(false), [&](QMessageBox* box) {
        hadBox = box->checkBox() != nullptr;
        title = box->windowTitle();
        for (auto* label : box->findChildren<QLabel*>()) {
            // The address identifies the informative label by its text, with no need for an object
            // name.
            if (!label->text().contains("10.0.0.2")) continue;
            informative = label->text();
            format = label->textFormat();
        }
        buttonTitled(box, "Cancel")->click();
    });
    EXPECT_FALSE(hadBox);
    EXPECT_EQ(title, "Connect to the iMac?");
    // Plain text format makes the label show the tags as characters, which the next check finds
    // intact.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(informative.contains("<b>10.0.0.2</b>")) << informative.toStdString();
}

// A screen reader reads the box as it is seen: the question, the address,
// the remember box, and then Allow and Cancel below them.
TEST(TrustDialog, TheRememberBoxIsReadAboveTheButtonsWhereItStands) {
    ensureQtApplication("offscreen");
    std::vector<std::string> order;
    answerWith(question(true), [&](QMessageBox* box) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        // Depth first, children in index order: the order in which the accessibility tree presents
        // the parts. It is a std::function so that it can call itself.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* part) {
            for (int i = 0; i < part->childCount(); ++i) {
                QAccessibleInterface* child = part->child(i);
                const QString name = child->text(QAccessible::Name);
                // Unnamed parts and windows are not recorded, but their children are still walked.
                if (!name.isEmpty() && child->role() != QAccessible::Window) order.push_back(name.toStdString());
                walk(child);
            }
        };
        walk(face);
        buttonTitled(box, "Cancel")->click();
    });
    // Position of the first match, or order.size() when the name was not read; hence the check
    // that the remember box was found before its place is compared.
    auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    ASSERT_LT(at("Remember this address"), static_cast<long>(order.size())) << "the remember box is not read";
    EXPECT_LT(at("Connect to the iMac?"), at("Remember this address"));
    EXPECT_LT(at("Remember this address"), at("Allow"));
    EXPECT_LT(at("Remember this address"), at("Cancel"));
}
