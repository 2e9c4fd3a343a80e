#pragma once
// Widgets that move, fade, scale and turn a child widget by the kit's motions:
// arrival, page change, the red shake, the green ring, the amber breath, the
// live bloom, press feedback, the sidebar row unfold, the cable tile dip and
// the tab crossfade; the text swap and the rolling figure that paint their own
// text; the page kit's dependent row and hint presence. The child is offset in
// place and drawn through an effect that applies opacity, scale and rotation.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "kit/StatusMotion.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/MotionWidgets.hpp"


namespace tarnwick {

// Hosts one child at an offset and opacity taken from a pose, with `room`
// around it for a ring.
class MotionHost : public QWidget {
public:
    using PoseAt = std::function<MotionPose(double nowMs)>;
    using MovingAt = std::function<bool(double nowMs)>;

    MotionHost(QWidget* child, int room, QWidget* parent = nullptr);
    // Room across and down apart (a wide child needs more room across to swell).
    MotionHost(QWidget* child, QSize room, QWidget* parent = nullptr);
    void setMotion(PoseAt pose, MovingAt moving);
    // Ring colour (drawn when the pose carries a ring).
    void setRingColor(std::optional<KitColorRef> color, std::optional<double> cornerRadius);
    // Scale about the bottom edge instead of the centre (arriving drawings).
    void setScaleAboutBottom(bool bottom) { scaleAboutBottom_ = bottom; }
    // Reaches `room` further down than the box its layout gives it (over the
    // space after it), the child kept in that box: a child moving down from
    // its place is drawn whole while the layout keeps the resting box.
    void setRoomBelow(int room);
    // A vertical scale on top of the pose's uniform one (press feedback squeezes more in height).
    void setVerticalScale(std::function<double(double nowMs)> factor) { verticalScale_ = std::move(factor); }
    // Starts frames until the motion rests.
    void play();
    MotionPose currentPose() const;
    double now() const { return driver_.now(); }
    QWidget* child() const { return child_; }

    // The host lays out as its child does, with the room around it: a
    // wrapping child wraps, and a host given less than its room gives the
    // child its size first and the ring what is left.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A child asking for another size asks its host (the child is not in a layout).
    bool event(QEvent* event) override;

private:
    bool apply(double nowMs);
    void place(const MotionPose& pose);
    void reachBelow();

    class PoseEffect;

    QWidget* child_;
    QSize room_;
    bool scaleAboutBottom_ = false;
    int roomBelow_ = 0;
    int reachedHeight_ = -1;  // the height the host gave itself past its layout's box
    PoseEffect* effect_;
    std::function<double(double)> verticalScale_;
    PoseAt pose_;
    MovingAt moving_;
    std::optional<KitColorRef> ringColor_;
    std::optional<double> cornerRadius_;
    FrameDriver driver_;
};

// Arrives once, when first shown.
class ArriveView : public MotionHost {
public:
    ArriveView(QWidget* child, int index, ArriveRole role, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ArriveMotion model_;
    bool appeared_ = false;
};

// Rises back in on every change of its key (not for the first).
class PageChangeView : public MotionHost {
public:
    explicit PageChangeView(QWidget* child, QWidget* parent = nullptr);
    void keyChanged();

private:
    PageChangeMotion model_;
};

// The status motions on one child: a shake per rise of the count, a ring per
// arrival, a breath while pending.
class StatusMotionView : public MotionHost, public MotionContextListener {
public:
    // `blooms`: room is kept for the live bloom's swell (a value that never
    // blooms keeps only the ring's and the shake's room).
    StatusMotionView(QWidget* child, double ringSpread, std::optional<double> ringCornerRadius, int ringMilliseconds,
                     QWidget* parent = nullptr, bool blooms = true);
    void setFailureCount(int count);
    void setArrived(bool arrived);
    void setPending(bool pending);
    // The badge bloom when the link goes live (full motion only).
    void setLive(bool live);
    void motionContextChanged() override;

private:
    MotionPose pose(double nowMs) const;

    double spread_;
    int ringMilliseconds_;
    int count_ = 0;
    bool arrived_ = false;
    bool pending_ = false;
    bool live_ = false;
    std::optional<double> breathStartMs_;
    CounterMotion shake_;
    CounterMotion ring_;
    CounterMotion bloom_;
};

// Press feedback: the child shrinks to 95 % × 93 % while pressed (not under
// reduce motion or on a streamed window) and springs back on release.
class PressableView : public MotionHost {
public:
    explicit PressableView(QWidget* child, QWidget* parent = nullptr);
    bool isPressed() const { return pressed_; }
    void setPressed(bool pressed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pressed_ = false;
    MotionTrack scaleX_ = MotionTrack::at(1);
    MotionTrack scaleY_ = MotionTrack::at(1);
};

// One row of a sidebar folding in and out, staggered by its position.
class SidebarRowView : public MotionHost {
public:
    SidebarRowView(QWidget* child, int index, int count, QWidget* parent = nullptr);
    void setHidden(bool hidden);

private:
    int index_;
    int count_;
    MotionTrack opacity_ = MotionTrack::at(1);
    MotionTrack offset_ = MotionTrack::at(0);
};

// A tile that dips to transparent and back on every trigger (240 ms).
class CableTileView : public MotionHost {
public:
    explicit CableTileView(QWidget* child, QWidget* parent = nullptr);
    void trigger();

private:
    std::optional<double> startMs_;
};

// A tabbed pane that fades its new tab in over 160 ms.
class TabCrossfadeView : public MotionHost {
public:
    explicit TabCrossfadeView(QWidget* child, QWidget* parent = nullptr);
    void keyChanged();

private:
    std::optional<double> startMs_;
};

// A text that moves the old value out and the new one in; a screen reader
// reads the new one.
class TextSwapView : public QWidget, public SpokenText {
public:
    TextSwapView(const QString& text, QFont font, KitColorRef color, std::optional<int> buttonsLeavingMs = std::nullopt,
                 QWidget* parent = nullptr);
    void setText(const QString& text);
    // A new text in its own colour; the old text leaves in the colour it had.
    // A colour change alone recolours at once.
    void setText(const QString& text, KitColorRef color);
    // The first text of a view built before its content: no swap.
    void setTextAtOnce(const QString& text, KitColorRef color);
    // Where the text sits in the widget (left by default).
    void setAlignment(Qt::Alignment horizontal) { alignment_ = horizontal; }
    // Offered less width than a text needs, the view breaks it word-wise onto
    // more lines and grows in height (one line by default, never broken).
    void setWraps(bool wraps);
    QString text() const { return text_; }
    QString spokenText() const override { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;
    // The width its lines take at a width (the longest line, wrapped where it wraps).
    int linesWidth(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString old_;
    QString text_;
    QFont font_;
    KitColorRef color_;
    KitColorRef oldColor_;
    // The texts on screen: the new one, and the old one while it leaves.
    QStringList shown() const;
    int textFlags() const;

    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool wraps_ = false;
    bool leaving_ = false;
    std::optional<int> buttonsLeavingMs_;
    std::optional<double> swapMs_;
    TWKitMove move_;
    FrameDriver driver_;
};

// A figure that counts up to its value when first shown (0.9 s in full motion).
class RollingFigureView : public KitText {
public:
    RollingFigureView(const QString& text, QFont font, KitColorRef color, QWidget* parent = nullptr);
    void setFigure(const QString& text);
    // The figure it counts up to, not the digits on their way.
    QString spokenText() const override { return figure_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString figure_;
    std::optional<double> startMs_;
    FrameDriver driver_;
};

// A row that exists only while its parent switch is on (the page kit's dependent row).
PresenceView* makePageDependent(QWidget* row, bool parentIsOn, QWidget* parent = nullptr);
// The dependent row itself: a 12-point title inset 14 and its content.
QWidget* makePageDependentRow(const QString& title, QWidget* content, QWidget* parent = nullptr);

// A hint that comes and goes; while it collapses it keeps showing its last text.
class PageHintPresence : public QWidget {
public:
    using Make = std::function<QWidget*(const QString& hint)>;
    PageHintPresence(std::optional<QString> hint, Make make, QWidget* parent = nullptr);
    void setHint(std::optional<QString> hint);
    std::optional<QString> shownHint() const { return last_; }
    PresenceView* presence() const { return presence_; }

private:
    void rebuild(const QString& hint);

    Make make_;
    std::optional<QString> last_;
    QWidget* holder_;
    PresenceView* presence_;
};

}  // namespace tarnwick
