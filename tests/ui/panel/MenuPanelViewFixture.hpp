/*
 * Puts the view under test into a window and turns what the view asks for into strings a test can
 * compare. A test calls window(), gives the view a PanelContent built from session() or
 * liveSession(), sends mouse or key events, and then reads calls, texts() or a shot(). The windows
 * of one test share one clock and one list of calls, so a test that loops over cases clears the
 * list itself, and the clock runs on from one window to the next. The free helpers below the
 * fixture find widgets by C++ type and count pixels in a saved picture.
 */
#pragma once
// The menu panel's view offscreen in a motion window of a chosen appearance,
// on a manual motion clock, with actions that record their calls; and the
// helpers its tests share: sessions, widgets by type and name, a picture of
// the panel, its visible texts, a click and the ink of an area.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QKeyEvent>

#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/BuildTree.hpp"
#include "ui/panel/qt/MenuPanelView.hpp"
#include "ui/panel/qt/PanelDot.hpp"
#include "ui/panel/qt/PanelLevelSlider.hpp"
#include "ui/panel/qt/PanelLiveControls.hpp"
#include "ui/panel/qt/PanelPrimaryButton.hpp"
#include "ui/panel/qt/PanelRoundToggle.hpp"
#include "ui/panel/qt/PanelSegments.hpp"

namespace tarnwick::testing::panel {

inline PanelSession session(const std::string& id, const std::string& name, PanelPhase phase) {
    PanelSession s;
    s.id = id;
    s.name = name;
    s.phase = phase;
    s.subtitle = phase == PanelPhase::streaming ? "Thunderbolt \u00B7 5K 60 Hz" : "";
    return s;
}

class MenuPanelViewFixture : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is made, so this runs ahead of each
    // test body.
    void SetUp() override { testing::ensureQtApplication("offscreen"); }

    // The view in a window of the given appearance.
    std::unique_ptr<MotionWindow> window(MenuPanelView*& view, KitAppearance appearance = KitAppearance::light,
                                         bool reduceMotion = false, bool reducedMotion = false) {
        MotionWindow::Sources sources;
        sources.clock = clock;
        // Captured by value: the window may ask again long after window() has returned and its
        // parameters are gone.
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [reducedMotion] { return reducedMotion; };
        // reduceMotion goes to the view itself, reducedMotion to the window's sources, so a test
        // can set either alone: the leaving row's test passes the first, the spinner's test the
        // second.
        view = new MenuPanelView(actions(), reduceMotion);
        return std::make_unique<MotionWindow>(view, sources);
    }
    // The lambdas keep a pointer to the fixture. Test bodies hold the window in a local, which is
    // gone before the fixture is.
    PanelActions actions() {
        PanelActions a;
        a.connect = [this](const PanelSessionID& id) { calls.push_back("connect " + id); };
        a.disconnect = [this](const PanelSessionID& id) { calls.push_back("disconnect " + id); };
        a.runSetupCheck = [this](const PanelSessionID& id) { calls.push_back("check " + id); };
        a.openApp = [this] { calls.push_back("open"); };
        a.setBrightness = [this](const PanelSessionID& id, double v) {
            // std::to_string writes six decimals, so 0.8 is logged as "0.800000" and tiny rounding
            // errors of a drag vanish.
            calls.push_back("brightness " + id + " " + std::to_string(v));
        };
        a.setBrightnessEditing = [this](const PanelSessionID& id, bool on) {
            calls.push_back(std::string(on ? "editing " : "edited ") + id);
        };
        a.setToggle = [this](const PanelSessionID& id, const std::string& t, bool on) {
            calls.push_back("toggle " + id + " " + t + (on ? " on" : " off"));
        };
        a.allowIMacInput = [this](const PanelSessionID& id) { calls.push_back("allow " + id); };
        a.setArrangement = [this](const PanelSessionID& id, PanelArrangement arrangement) {
            // Logged as the enum's number, so reordering PanelArrangement changes the strings that
            // tests expect, such as "arrange a 1".
            calls.push_back("arrange " + id + " " + std::to_string(static_cast<int>(arrangement)));
        };
        a.quit = [this] { calls.push_back("quit"); };
        a.finishSetup = [this] { calls.push_back("finish"); };
        a.openDrive = [this] { calls.push_back("drive"); };
        a.watchOnIMac = [this](const PanelSessionID& id) { calls.push_back("watch " + id); };
        a.watchAction = [this](const PanelSessionID& id, const std::string& action) {
            calls.push_back("watch " + id + " " + action);
        };
        return a;
    }
    static PanelContent content(std::vector<PanelSession> sessions) {
        PanelContent c;
        c.sessions = std::move(sessions);
        return c;
    }
    static QImage shot(QWidget* w, const char* name) {
        // Sized once shown: hidden widgets hint other sizes.
        w->setAttribute(Qt::WA_DontShowOnScreen);
        w->show();
        // Handles what the show has queued, layouts included, before the size is taken.
        testing::processQtEvents();
        w->adjustSize();
        const QImage image = testing::renderWidget(w, w->width(), w->height());
        image.save(QString::fromStdString((testing::inBuild("tests/ui/panel") / name).string()));
        return image;
    }
    static std::vector<std::string> texts(QWidget* w, const char* name) {
        std::vector<std::string> out;
        // Labels, the kit's texts and its text swaps alike.
        for (auto* widget : w->findChildren<QWidget*>(name)) {
            // isVisibleTo() asks whether the widget would show if w did, so this also works on a
            // window that was never shown.
            if (!widget->isVisibleTo(w)) continue;
            if (auto* label = dynamic_cast<QLabel*>(widget)) out.push_back(label->text().toStdString());
            if (auto* text = dynamic_cast<KitText*>(widget)) out.push_back(text->text().toStdString());
            if (auto* swap = dynamic_cast<TextSwapView*>(widget)) out.push_back(swap->text().toStdString());
        }
        return out;
    }
    static void click(QWidget* w) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(w, nullptr);
        const QPointF at = QRectF(w->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &press);
        // Qt's buttons argument is the state after the event: left still held on the press, none
        // on the release.
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(w, &release);
    }
    std::vector<std::string> calls;
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
};

// The panel's widgets of one type (they carry no meta-object of their own).
template <class T>
std::vector<T*> widgetsOf(QWidget* root) {
    // Holds hidden widgets too but not root itself; callers filter by visibility where it matters.
    std::vector<T*> out;
    for (auto* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}
template <class T>
T* widgetOf(QWidget* root, const char* name) {
    // Null both when no child has the name and when the first one that has it is of another type.
    return dynamic_cast<T*>(root->findChild<QWidget*>(name));
}

// A streaming session with everything the block can show.
inline PanelSession liveSession(const std::string& id, const std::string& name) {
    PanelSession s = session(id, name, PanelPhase::streaming);
    s.arrangement = PanelArrangement::extend;
    // Tests compute from this value: half the slider's travel more gives 0.8, one step down gives
    // 0.2375.
    s.brightness = 0.3;
    s.supportsNightShift = s.supportsNightShiftStrength = s.nightShift = true;
    s.warmth = 0.6;
    s.cameraInUseBy = "Meet";
    return s;
}

inline void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(w, &e);
}

// The share of a picture's pixels in an area that are plainly red.
inline int redPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!image.rect().contains(x, y)) continue;
            const QColor c = image.pixelColor(x, y);
            // Red must lead both other channels by more than 60: (200, 100, 100) counts, (200,
            // 150, 100) does not.
            if (c.alpha() > 128 && c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++count;
        }
    return count;
}

// Pixels of an area that stand out from its first pixel (text on a plain ground).
inline int inkPixels(const QImage& image, const QRect& area) {
    // The area's top left pixel must lie inside the picture and on bare ground. With a ground of
    // 240, a grey of 199 counts as ink and 200 does not.
    const int ground = qGray(image.pixel(area.topLeft()));
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && std::abs(qGray(image.pixel(x, y)) - ground) > 40) ++count;
    return count;
}

}  // namespace tarnwick::testing::panel
