#pragma once
// Tooltips as a person meets them in the unit tests: the pointer rests on a
// widget as Qt's tooltip timer has it, and Qt's tooltip window shows, drawn;
// and the words a tooltip shows (Qt reads one that holds a tag as rich text).

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace tarnwick::testing {

inline QString toolTipWords(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The tooltip window Qt shows now, or null.
inline QLabel* shownToolTip() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) return qobject_cast<QLabel*>(w);
    return nullptr;
}

// Rests the pointer at `at` in `widget`: the tooltip shown, laid out and
// painted (pictures and all), or null when none shows.
inline QLabel* restPointerOn(QWidget* widget, QPoint at = QPoint(4, 4)) {
    QHelpEvent rest(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &rest);
    QLabel* tip = shownToolTip();
    if (tip) tip->grab();
    return tip;
}

}  // namespace tarnwick::testing
