#pragma once
// The kit's animated widgets. Each keeps a model from the motion maths (the
// model holds the target while it moves) and asks the window root's motion
// clock for frames only while something moves; painting samples the model at
// the clock's time. Outside a window root they show their targets at once.

#include <QWidget>

#include <functional>
#include <memory>

#include "kit/IllustrationMotion.hpp"
#include "kit/MotionPatterns.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"

class QGraphicsOpacityEffect;

namespace tarnwick {

// Asks the window root's clock for frames while `moving` says so.
class FrameDriver {
public:
    FrameDriver(QWidget* owner, std::function<bool(double nowMs)> frame);
    // Starts asking for frames (no-op while already running).
    void run();
    // The clock's time; infinitely late outside a window root, so that every
    // motion shows its end.
    double now() const;

private:
    QWidget* owner_;
    std::function<bool(double)> frame_;
    Subscription subscription_;
    bool running_ = false;
};

// Content that opens and closes (the presence container, and the hint with
// its own plan and top spacing).
class PresenceView : public QWidget {
public:
    PresenceView(QWidget* content, bool isShown, PresencePlan plan, double spacing = 0, QWidget* parent = nullptr);
    static PresenceView* hint(QWidget* content, bool isShown, double spacing, QWidget* parent = nullptr);

    void setShown(bool shown);
    bool isShown() const { return model_.isShown(); }
    // The frame last applied (tests compare it with the model's maths).
    const PresenceFrame& appliedFrame() const { return applied_; }
    double naturalHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool apply(double nowMs);
    void fitContent();

    QWidget* content_;
    QGraphicsOpacityEffect* opacity_;
    PresenceMotion model_;
    double spacing_;
    PresenceFrame applied_;
    FrameDriver driver_;
};

// The kit's switch: a 32 × 19 capsule track and a knob that springs across.
// Tab reaches it and Space turns it, as a click does.
class SpringSwitch : public QWidget {
public:
    SpringSwitch(bool isOn, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return model_.isOn(); }
    std::function<void(bool)> onToggle;
    // A press as a click makes it: it turns and tells onToggle (a screen reader's toggle).
    void toggle();
    QSize sizeHint() const override { return {32, 19}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SpringSwitchMotion model_;
    FrameDriver driver_;
};

// A three-quarter ring that turns once every 0.8 s while loops are allowed.
class TarnSpinner : public QWidget, public MotionContextListener {
public:
    TarnSpinner(double size, double lineWidth, bool animating, QWidget* parent = nullptr);
    void setAnimating(bool animating);
    void motionContextChanged() override;
    // The angle drawn now, in degrees (0 when still).
    double angle() const;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restart();

    double size_;
    double lineWidth_;
    bool animating_;
    std::optional<double> startMs_;
    FrameDriver driver_;
};

// Draws its content under a one-shot pose (pop, spin, ring arrival): each
// trigger plays the pose once; in a streamed window triggers are ignored.
class OneShotView : public QWidget {
public:
    using Draw = std::function<void(QPainter& painter, const QRectF& rect)>;
    OneShotView(Draw draw, double lengthMs, PoseFunction pose, std::optional<KitColorRef> ringColour,
                QSize size, QWidget* parent = nullptr);
    void trigger();
    MotionPose pose() const;
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Draw draw_;
    OneShotMotion model_;
    std::optional<KitColorRef> ringColour_;
    QSize size_;
    FrameDriver driver_;
};

// The picture of the receiver's screen in its bezel (118 × 69).
class DisplayPreviewView : public QWidget {
public:
    DisplayPreviewView(DisplayPreviewModel::Inputs inputs, bool endingLiveSession, std::function<bool()> isNight,
                       QWidget* parent = nullptr);
    void setLive(bool live);
    void setArrangement(PreviewArrangement arrangement);
    // Whether the next live change plays the sunrise (or sunset) rather than a fade.
    void setSunriseOn(bool on) { model_.setSunriseOn(on); }
    DisplayPreviewPicture picture() const;
    const DisplayPreviewModel& model() const { return model_; }
    QSize sizeHint() const override { return {118, 69}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    DisplayPreviewModel model_;
    FrameDriver driver_;
};

// Paints one instant of the preview into a screen rectangle.
void paintDisplayPicture(QPainter& painter, const QRectF& screen, const DisplayPreviewPicture& picture);

}  // namespace tarnwick
