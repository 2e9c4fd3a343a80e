#pragma once
// The page the home window shows before any iMac is set up: the logo, a
// title and a short text, the cable help button and the default button that
// starts setting up an iMac (Return presses it). While it is shown it keeps
// the app looking for iMacs around, so that the cable help can name one.
// Main thread only.

#include <QWidget>

#include "ui/home/HomeEmptyState.hpp"

class QLabel;
class QPainter;
class QPushButton;

namespace tarnwick {

// Draws the logo into `rect` (its 48 units scaled on each axis), the stem,
// leaves and horizon in `ink`.
void paintHomeTarnwickLogo(QPainter& painter, const QRectF& rect, const QColor& ink);

class HomeTarnwickLogo : public QWidget {
public:
    explicit HomeTarnwickLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HomeEmptyState : public QWidget {
public:
    // `arrives`: built before the home window arrived, the logo (the drawing),
    // the title, the text and the buttons arrive in turn as the page shows;
    // otherwise they stand in place at once.
    HomeEmptyState(HomeEmptyStateFeed feed, std::function<QString(const char* key)> text, bool arrives = false,
                   QWidget* parent = nullptr);
    ~HomeEmptyState() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void look(bool shown);
    void tint();

    HomeEmptyStateFeed feed_;
    QPushButton* setUp_ = nullptr;
    QLabel* body_ = nullptr;
    bool looking_ = false;
};

}  // namespace tarnwick
