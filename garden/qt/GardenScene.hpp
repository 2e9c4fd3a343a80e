#pragma once
// The garden view of the about window and the home window: it draws the
// garden frame by frame from the scene model, asking the window root's motion
// clock for frames only while the model says something moves (at most one per
// 1/30 s, 1/60 s with the pointer inside), and answers hover, drag and click.
// Visible means exposed and not minimised; under a compositing window manager
// a window wholly covered by others still counts as visible, as X11 does not
// tell. Main thread only.

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "garden/qt/GardenFrameCache.hpp"
#include "garden/qt/GardenSceneModel.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

// A screen reader reads the scene as one element named after the garden.
class GardenScene : public QWidget, public MotionContextListener, public SpokenText {
public:
    struct Sources {
        GardenSceneModel::Options options;
        std::shared_ptr<WickGarden> garden;
        // The plays' seeds; the app gives the platform's random source.
        std::function<uint64_t()> seeds;
        uint64_t simSeed = 0;
        // The end tasks' clock; none: the main queue's timers on the uptime.
        std::optional<Clock> clock;
        // Seconds since 1970; none: the wall clock.
        std::function<double()> wallClock;
        // Where hours and days are read; none: the system's time zone.
        std::optional<GardenCalendar> calendar;
    };
    explicit GardenScene(Sources sources, QWidget* parent = nullptr);
    ~GardenScene() override;

    void setStreaming(bool streaming);
    // Clips the picture to a rounded rectangle and draws a 0.5-point separator rim inside it.
    void setFrame(double cornerRadius, bool rim);

    GardenSceneModel& model() { return *model_; }
    // How many frames the motion clock has been asked to draw.
    size_t frameRequests() const { return frameRequests_; }
    bool wantsFrames() const { return frames_.isActive(); }

    void motionContextChanged() override;
    QString spokenText() const override { return spoken_; }
    bool spokenAsOne() const override { return true; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {230, 116}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString spoken_;
    void changed();
    void followFrames();
    void watchWindow();
    void reportVisibility();
    GardenSceneModel::Environment environment() const;

    std::unique_ptr<GardenSceneModel> model_;
    Clock clock_;
    QImage image_;
    GardenFrameCache drawn_;  // what the next frame may reuse
    double cornerRadius_ = 0;
    bool rim_ = false;
    std::optional<double> pressX_;
    Subscription frames_;
    Subscription gardenWatch_;
    double lastFrameMs_ = -1e18;
    size_t frameRequests_ = 0;
    QObject* watchedWindow_ = nullptr;
    bool changeQueued_ = false;
};

}  // namespace tarnwick
