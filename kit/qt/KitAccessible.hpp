#pragma once
// How a screen reader reads the kit's painted widgets. Qt gives a label its
// text as a static text; a widget that paints its own words gives them the
// same way: it is a `SpokenText`, read as a static text whose name is the
// whole of its words (never the elided form), where it sits among its
// parent's children. A control inside a row is labelled by the row's title
// (`markRowTitle`), so that a screen reader says the title before the value.
// The kit installs its accessibility factory the first time a spoken text or
// a row title is made. The app installs it before its QApplication, so that
// the kit's own windows that open as popups (the menu panel) stand in the
// application's tree beside its windows, where a screen reader finds them,
// and again after, so that it is asked before Qt's own widget factory.

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QAbstractButton;
class QWidget;

namespace tarnwick {

class SpokenText {
public:
    enum class Kind { text, button, link };

    SpokenText();
    // The words the widget shows now, whole.
    virtual QString spokenText() const = 0;
    // A painted button is read as a push button named by its words, which
    // the screen reader's press runs; a painted link, as a link the same way.
    virtual Kind spokenKind() const { return Kind::text; }
    virtual void spokenPress() {}
    // Read as one: the words and drawings inside it are not read apart.
    virtual bool spokenAsOne() const { return false; }
    // A button that stands for a place (a sidebar's page) is selectable and
    // says whether it is the one shown; one that opens and closes what
    // lies under it (a disclosure triangle) says whether it is open.
    virtual std::optional<bool> spokenSelected() const { return std::nullopt; }
    virtual std::optional<bool> spokenExpanded() const { return std::nullopt; }
    // The keys that press it from anywhere in its window ("Ctrl+Q"), said as its shortcut.
    virtual QString spokenShortcut() const { return {}; }

protected:
    ~SpokenText() = default;
};

// A painted row of choices (segments), read as a group named by the widget's
// accessible name whose choices are radio buttons, each with its title.
class SpokenChoices {
public:
    SpokenChoices();
    virtual QStringList spokenChoices() const = 0;
    virtual int spokenChosen() const = 0;
    // Where choice `index` is drawn, in the widget's coordinates.
    virtual QRect spokenChoiceRect(int index) const = 0;
    virtual void spokenChoose(int index) = 0;

protected:
    ~SpokenChoices() = default;
};

// Puts the kit's factory first in line (the one installed last is asked first).
void installKitAccessibility();

// `button` is one choice of a group of which one is chosen (Extend, Mirror,
// iMac only): a radio button, chosen while it is checked, whose one action
// clicks it, so that the reader's press picks the choice as a click does.
// `group` holds the choices and names them together (its accessible name).
void markChoice(QAbstractButton* button);
void markChoiceGroup(QWidget* group);
// `button` is one tab of a row of tabs: a page tab, selected while it is
// checked, whose one action clicks it (the pane it names then shows).
// `list` holds the tabs.
void markTab(QAbstractButton* button);
void markTabList(QWidget* list);
// Whether `widget` is a marked choice or tab. Each is a stop of the Tab key,
// though Qt leaves only the checked button of a group to Tab (and the
// arrows to the others).
bool isChoiceOrTab(const QWidget* widget);

// Tells a listening screen reader that `widget` (a switch) turned on or off.
void checkedChanged(QWidget* widget);
// … that `widget` became the chosen one or stopped being it.
void selectedChanged(QWidget* widget);
// … that `widget` (a disclosure) opened or closed what lies under it.
void expandedChanged(QWidget* widget);

// Tells a listening screen reader that `widget`'s words are now its spoken text.
void spokenTextChanged(QWidget* widget);

// `widget` draws no words (a dot, an icon, a spinner, a drawing beside the
// words that say it): a screen reader passes over it, as it passes over what
// is not on the screen. Not for a widget whose children say something.
void hideFromReaders(QWidget* widget);

// Puts `container`'s child widgets in the order its layout shows them (a
// nested layout's in its place; a grid's by row, then column), which is the
// order a screen reader reads them in: a child inserted into the layout
// after its neighbours were made is read where it is seen. A child outside
// the layout (an overlay) stays above them.
void readInLayoutOrder(QWidget* container);

// `title` (a widget inside `row`) is the title of `row`: the row's menus,
// which Qt names by their value alone, and its switches are labelled by it
// (a switch without a name of its own is named by it too).
void markRowTitle(QWidget* row, QWidget* title);
// The title of the nearest row around `control`, or null.
QWidget* rowTitleOf(const QWidget* control);

}  // namespace tarnwick
