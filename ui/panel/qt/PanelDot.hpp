#pragma once
// The panel's status dot: a round dot in a tone, a hollow ring for the
// neutral tone. The header's dot moves too: it blooms once and sends out a
// green ring each time its tone turns live (not when first shown), and
// breathes while it waits. Main thread only.

#include <QWidget>

#include <optional>

#include "kit/MotionTrack.hpp"
#include "kit/StatusMotion.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "ui/panel/PanelBody.hpp"

namespace tarnwick {

class PanelDot : public QWidget {
public:
    static constexpr int kDot = 7;
    // `moves`: the header's dot, with room around it for its bloom and ring.
    explicit PanelDot(bool moves = false, QWidget* parent = nullptr);
    void setTone(PanelStatusTone tone);
    PanelStatusTone tone() const { return tone_; }
    // How many blooms have played or are playing (the dot swells while one runs).
    double blooms() const;
    double scale() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool moves_;
    bool shown_ = false;
    PanelStatusTone tone_ = PanelStatusTone::neutral;
    CounterMotion bloom_;
    CounterMotion ring_;
    double breathStart_ = 0;
    FrameDriver driver_;
};

// The panel's 12-point busy ring: a quarter arc turning once every 0.8 s
// while loops are allowed, still otherwise.
class PanelSpinner : public QWidget {
public:
    static constexpr double kTurnMilliseconds = 800;
    explicit PanelSpinner(QWidget* parent = nullptr);
    // The arc's turn now, in degrees.
    double angle() const;
    // Comes and goes with an opacity transition over `timing` (at once without one).
    void setPresent(bool present, std::optional<TWKitTiming> timing);
    bool isPresent() const { return present_; }
    double opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double startedAt_ = 0;
    bool present_ = true;
    MotionTrack opacity_ = MotionTrack::at(1);
    FrameDriver driver_;
};

}  // namespace tarnwick
