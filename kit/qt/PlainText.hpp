#pragma once
// Text the app did not write (a receiver's name, an address, a share's name, a
// value cut short with "…") in the places where Qt guesses a format or reads
// marks of its own. Set through these, it shows and is read exactly as it is
// written: no tag in it is followed (no image it names is loaded, no link it
// holds is drawn), and no "&" or "[*]" in it is taken for one of Qt's marks.

class QAbstractButton;
class QLabel;
class QMessageBox;
class QString;
class QWidget;

namespace tarnwick {

// Qt reads a tooltip that holds a tag as rich text, and has no plain format
// for tooltips: the text comes escaped in a paragraph of its own, its spaces
// and lines kept as they are. An empty text stays empty (no tooltip).
QString plainToolTip(const QString& text);
// The widget's tooltip, and the description a screen reader reads of it
// (which is the tooltip as it stands unless the widget has one of its own).
void setPlainToolTip(QWidget* widget, const QString& text);

// A label showing the text as it is.
void setPlainText(QLabel* label, const QString& text);

// A window titled with the text as it is: Qt's "[*]" (the window's
// modified mark) stays in the title.
void setPlainWindowTitle(QWidget* window, const QString& text);

// A button's title as it is: an "&" stays in the title rather than marking
// the letter after it as the button's shortcut.
QString plainButtonTitle(const QString& text);
void setPlainButtonTitle(QAbstractButton* button, const QString& text);

// A message box whose title line and informative text are plain text (no
// markup, no links to follow), read in the order they are seen.
void setPlainTexts(QMessageBox& box, const QString& text, const QString& informative);

}  // namespace tarnwick
