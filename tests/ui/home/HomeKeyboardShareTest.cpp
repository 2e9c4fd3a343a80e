// The sharing row, its radio button and the mouse slider offscreen: a click
// anywhere on the row chooses, the radio shows what the page says, and the
// slider writes every value it passes while enabled and nothing while not.
#include "ui/home/qt/HomeKeyboardShare.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QVBoxLayout>

#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

TEST(KeyboardShareRow, AClickAnywhereOnTheRowChooses) {
    testing::ensureHomeQtApplication();
    int chosen = 0;
    KeyboardShareRow row("Use the iMac", QString("Its keyboard drives this computer"), false, true, [&] { ++chosen; });
    row.resize(420, 56);
    row.show();
    QApplication::processEvents();
    KeyboardRadio* radio = row.radio();
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->objectName(), KeyboardRadio::kIdentifier);
    EXPECT_EQ(radio->accessibleName(), "Use the iMac");

    // The label's text is a child that does not take the click: it reaches the row.
    const QPoint label(radio->geometry().right() + 30, row.height() / 2);
    QWidget* text = row.childAt(label);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text, radio);
    const QPointF inText = text->mapFrom(&row, QPointF(label));
    testing::clickWidgetAt(text, inText.x(), inText.y());
    testing::clickWidgetAt(&row, row.width() - 10, row.height() / 2.0);  // the empty space at the end
    radio->click();  // and the circle itself
    EXPECT_EQ(chosen, 3);
    // The click does not turn the circle on by itself: the page decides.
    EXPECT_FALSE(radio->isChecked());
    row.setSelected(true);
    EXPECT_TRUE(radio->isChecked());
    radio->click();  // choosing the chosen row leaves it on
    EXPECT_TRUE(radio->isChecked());
    row.setSelected(false);
    EXPECT_FALSE(radio->isChecked());
    EXPECT_EQ(chosen, 4);
}

// A screen reader reads the circle as a radio button of the row's title;
// its press (the first action, the one it does on Enter) chooses as a click
// does and leaves the circle as the page says, so one choice is ever on.
TEST(KeyboardShareRow, AScreenReadersPressChoosesAndTheCircleWaitsForThePage) {
    testing::ensureHomeQtApplication();
    int chosen = 0;
    KeyboardShareRow none("Don't share", std::nullopt, false, true, [&] { ++chosen; });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(none.radio());
    EXPECT_EQ(face->role(), QAccessible::RadioButton);
    EXPECT_EQ(face->text(QAccessible::Name), "Don't share");
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(face->actionInterface()->actionNames().value(0));
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(face->state().checked) << "checked before the page chose it";
    none.setSelected(true);
    EXPECT_TRUE(face->state().checked);
}

TEST(KeyboardMouseSlider, WritesEveryValueWhileDraggedAndNothingWhileDisabled) {
    testing::ensureHomeQtApplication();
    std::vector<double> written;
    double stored = 0.5;
    QWidget parent;
    auto* column = new QVBoxLayout(&parent);
    auto* slider = new KeyboardMouseSlider({[&] { return stored; }, [&](double v) { written.push_back(v); }});
    column->addWidget(slider);
    EXPECT_DOUBLE_EQ(slider->position(), 0.5);
    slider->setSliderDown(true);
    for (int steps : {600, 700, 800}) slider->setSliderPosition(steps);
    slider->setSliderDown(false);
    EXPECT_EQ(written, (std::vector<double>{0.6, 0.7, 0.8}));

    // A new binding is shown without writing it back.
    stored = 0.25;
    slider->bind({[&] { return stored; }, [&](double v) { written.push_back(-v); }});
    EXPECT_DOUBLE_EQ(slider->position(), 0.25);
    EXPECT_EQ(written.size(), 3u);
    slider->setSliderPosition(300);
    EXPECT_EQ(written.back(), -0.3) << "the newest binding is written";

    parent.setEnabled(false);  // an enclosing view disables it
    EXPECT_FALSE(slider->isEnabled());
    slider->setSliderPosition(900);
    EXPECT_EQ(written.size(), 4u);
}

}  // namespace
}  // namespace tarnwick
