/*
 * Keeps the whole text apart from the shown one and cuts it anew when the text, the width or the
 * font changes. The size hint asks for the whole text's width, while the size policy lets a layout
 * give less, down to nothing.
 */
#include "kit/qt/ElidedLabel.hpp"

#include <QEvent>

#include "kit/qt/PlainText.hpp"

namespace tarnwick {

ElidedLabel::ElidedLabel(const QFont& font, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setWholeText(const QString& text) {
    if (text == whole_) return;
    whole_ = text;
    setAccessibleName(text);
    fit();
    // The hint follows the whole text, which can change while the shown part stays the same, so
    // the layout is told here.
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(whole_), QLabel::sizeHint().height()}; }

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit();
}

void ElidedLabel::fit() {
    const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, width());
    setPlainToolTip(this, shown == whole_ ? QString() : whole_);
    if (shown != text()) QLabel::setText(shown);
}

}  // namespace tarnwick
