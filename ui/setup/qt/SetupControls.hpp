#pragma once
// The small views every setup page shares: the status pill with its leading
// mark (dot, spinner or lock), the spinner, the padlock, the primary, ghost
// and link buttons, the scaled board drawing and the wide grouped list. Their
// colours are the kit's setup colours in the appearance of the window.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "kit/KitColor.hpp"

class QPainterPath;

namespace tarnwick {

// The padlock outline in `rect`: a body and an open-bottomed shackle.
QPainterPath setupLockPath(const QRectF& rect);

class SetupSpinner : public QWidget {
public:
    explicit SetupSpinner(QWidget* parent = nullptr);
    ~SetupSpinner() override;
    QSize sizeHint() const override { return {14, 14}; }
    // Degrees the ring is turned; 0 while loops are not allowed.
    double angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Turning;
    std::unique_ptr<Turning> turning_;
};

class SetupLockView : public QWidget {
public:
    explicit SetupLockView(TWColorToken color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TWColorToken color_;
};

class SetupStatusPill : public QWidget {
public:
    enum class Tone { standard, ok, bad };
    enum class LeadMark { dot, spinner, lock, none };
    SetupStatusPill(const QString& text, Tone tone, LeadMark mark, QWidget* parent = nullptr);
    Tone tone() const { return tone_; }
    // The fill behind the pill: well, or bad fill for a bad pill.
    TWColorToken fill() const;
    TWColorToken toneColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_;
};

// A button drawn by the setup views: its title, no frame of the style.
class SetupButton : public QAbstractButton {
public:
    enum class Kind { primary, ghost, link };
    SetupButton(Kind kind, const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind kind_;
};

// The primary button: on accent, 30.2 high, answers Return while enabled.
SetupButton* makeSetupPrimaryButton(const QString& title, bool enabled, std::function<void()> action,
                                    QWidget* parent = nullptr);
SetupButton* makeSetupGhostButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
SetupButton* makeSetupLinkButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

// A board drawing scaled about its centre: 0.737 when tall, else 1.3.
double setupBoardScale(bool tall);

// Rows on a rounded group, 448.4 wide, with hairlines between them; the group
// and its rim drawn at `backgroundOpacity`.
class SetupWideGroup : public QWidget {
public:
    SetupWideGroup(int count, double backgroundOpacity, const std::function<QWidget*(int row)>& row,
                   QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_;
    std::vector<QWidget*> rows_;
};

}  // namespace tarnwick
