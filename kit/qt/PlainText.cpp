#include "kit/qt/PlainText.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QVariant>

#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // "pre": one line per line of the text, as a plain tooltip has it.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    // A screen reader reads a tooltip as the widget's description, markup and
    // all: it reads the text instead, unless the widget has a description of its own.
    static constexpr char kTipDescribes[] = "tarnwick.tipDescribes";
    if (widget->accessibleDescription().isEmpty() || widget->property(kTipDescribes).toBool()) {
        widget->setAccessibleDescription(text);
        widget->setProperty(kTipDescribes, true);
    }
    widget->setToolTip(plainToolTip(text));
}

void setPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setPlainWindowTitle(QWidget* window, const QString& text) {
    QString title = text;
    window->setWindowTitle(title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

QString plainButtonTitle(const QString& text) {
    QString title = text;
    return title.replace(u'&', QStringLiteral("&&"));
}

void setPlainButtonTitle(QAbstractButton* button, const QString& text) { button->setText(plainButtonTitle(text)); }

void setPlainTexts(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informative);
    readInLayoutOrder(&box);  // its words before its buttons, as seen
    // The box's own labels take markup and follow links unless told otherwise
    // (the informative one whatever the box's text format says).
    for (const auto* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
    }
}

}  // namespace tarnwick
