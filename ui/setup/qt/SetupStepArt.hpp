#pragma once
// The animated drawings of three walk steps, in the 220 × 120 space scaled to
// fit the widget: Screen Recording (a faint orange ring round an orange dot
// that turns green and ticks once granted), keyboard and mouse (a green badge
// springing in once both are allowed) and the finished iMac (fading in, its
// warm screen and windows after). Each runs on the window root's motion clock
// from a model the window keeps between pages; the clock starts on the main
// queue's next turn. Hidden from assistive tools. Main thread.

#include <QWidget>

#include <memory>

#include "kit/KitColor.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "ui/setup/SetupArtMemory.hpp"

class QPainter;

namespace tarnwick {

// One pose of each drawing, in the 220 × 120 space of `painter`.
namespace SetupStepDrawing {
void permission(QPainter& painter, bool granted, TWKitMotionMode mode, double ms, KitAppearance look);
void keyboard(QPainter& painter, bool done, const SetupBadgePose& pose, KitAppearance look);
void done(QPainter& painter, const SetupDonePose& pose);
}  // namespace SetupStepDrawing

class SetupStepArtView : public QWidget {
public:
    enum class Kind { permission, keyboard };
    // The permission or keyboard drawing; `value` is the current answer.
    SetupStepArtView(Kind kind, std::shared_ptr<SetupFlagArtModel> model, bool value, bool playing,
                     QWidget* parent = nullptr);
    // The finish drawing.
    SetupStepArtView(std::shared_ptr<SetupDoneArtModel> model, bool playing, QWidget* parent = nullptr);
    ~SetupStepArtView() override;
    double now() const { return frames_.now(); }
    QSize sizeHint() const override { return {220, 120}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void post(uint64_t token);
    bool moving(double nowMs) const;

    enum class Drawing { permission, keyboard, done };
    Drawing drawing_;
    std::shared_ptr<SetupFlagArtModel> flag_;
    std::shared_ptr<SetupDoneArtModel> done_;
    bool value_ = false;
    bool playing_;
    FrameDriver frames_;
};

}  // namespace tarnwick
