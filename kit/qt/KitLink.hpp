#pragma once
// A link among the words of a line: its title in the line's font, drawn in
// its colour and underlined in the rule's, with no room around it. A click,
// Return, Enter or Space opens it, Tab reaches it (its place then ringed in
// the accent), and a screen reader reads it as a link named by its title,
// whose action opens it. What opening does is `open`: the view that holds
// the link knows its address. The ring shows while the focus is there from
// the keyboard or a screen reader; a window's opening puts no focus on it.

#include <QAbstractButton>

#include <functional>

#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {

class KitLink : public QAbstractButton, public SpokenText {
public:
    KitLink(const QString& title, const QFont& font, KitColorRef color, KitColorRef rule, std::function<void()> open,
            QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // How far below its top its words stand on their baseline.
    double baseline() const;
    QString spokenText() const override { return title_; }
    Kind spokenKind() const override { return Kind::link; }
    void spokenPress() override { click(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    KitColorRef color_;
    KitColorRef rule_;
    bool ringed_ = false;  // the focus came from the keyboard (a window opening gives none)
};

}  // namespace tarnwick
