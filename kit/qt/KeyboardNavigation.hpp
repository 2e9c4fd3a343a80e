#pragma once
// The app's windows worked with the keys alone. Tab and Shift+Tab move the
// focus through a window's controls in the order they are seen (the order of
// its layouts, as a screen reader reads it, not the order they were made
// in), round from the last to the first; each choice of a group (of a
// painted row of choices too) and each tab is a stop of its own. Space (and
// Return, where no default button of a dialog takes it) press the kit's
// painted buttons and pick a painted choice, as a click does; Qt's own
// controls answer their keys themselves. While the person works with the keys, the
// control that has the focus wears the kit's focus ring; a click puts it
// away until a key is pressed again. A page that builds its content afresh
// (a choice made, a state changed) keeps the focus: the control of the new
// content that stands for the one that had it (of its kind, with its name and
// words, nearest to where it stood) takes it, as long as the person has
// pressed nothing since. Escape is left to the windows (a sheet or an alert
// closes as Cancel does, the panel closes).
//
// One object for the app, made after the QApplication: it watches every
// window's events. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <typeinfo>
#include <vector>

class QAbstractScrollArea;

namespace tarnwick {

class FocusRing;

// One place the Tab key stops at: a control, or one part of a painted row of
// choices (`part` from 0; -1 for a whole control).
struct TabStop {
    QWidget* widget = nullptr;
    int part = -1;
    bool operator==(const TabStop&) const = default;
};

// The stops of `window` in the order Tab visits them: the enabled, shown
// controls that take the focus by Tab, scroll areas aside (their content is
// what is stopped at) unless they scroll by keys.
std::vector<TabStop> tabStops(QWidget* window);

// The part of its painted choices that `widget` has the focus on, or -1.
int focusedPart(const QWidget* widget);

// `area` (a window's page of figures to read, with little inside for the
// keys to stop at) is a stop of its own: while it has the focus, the arrows,
// Page Up and Page Down scroll it, Home and End take it to its top and its
// bottom, and the ring stands just inside its edge, which may be the
// window's.
void scrollByKeys(QAbstractScrollArea* area);
bool scrollsByKeys(const QWidget* widget);

class KeyboardNavigation : public QObject {
public:
    explicit KeyboardNavigation(QObject* parent = nullptr);
    ~KeyboardNavigation() override;

    // Whether the last thing the person did was with the keys (the ring shows).
    bool keysInUse() const { return keys_; }
    // The ring, while it rings a control.
    const FocusRing* ring() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyPressed(QObject* receiver, QKeyEvent* key);
    // Moves the focus to the next stop of `window` (the one before with `back`).
    void moveFocus(QWidget* window, bool back);
    bool pressFocused(QWidget* focus);
    void ringLater();
    void ringFocus();
    // The control that had the focus as it went (hidden or moved with its page).
    void noteLostFocus();
    // Gives the focus back to `widget` when it stands for the control that lost it.
    bool takeBackFocus(QWidget* widget);

    struct LostFocus {
        QPointer<QWidget> widget;
        QPointer<QWidget> window;
        const std::type_info* type = nullptr;
        QString name, words;
        QPoint at;  // its middle, in the window
        int part = -1;
        std::chrono::steady_clock::time_point when;
    };

    bool keys_ = false;
    bool ringPending_ = false;
    QPointer<FocusRing> ring_;
    std::optional<LostFocus> lost_;
};

}  // namespace tarnwick
