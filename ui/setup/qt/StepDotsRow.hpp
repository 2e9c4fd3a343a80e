#pragma once
// The step dots in a setup page's footer, drawn from SetupDots: 6.8-point
// dots 13 apart, done, current and ahead in their colours. A new total flies
// the dots (SetupDotsMotion) on the window root's clock; a new current dot
// pops, and the next dot blooms when asked. Reduce motion or a streamed window
// move everything at once. Main thread.

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

#include "ui/setup/SetupProgress.hpp"
#include "ui/setup/StepDots.hpp"

namespace tarnwick {

class FrameDriver;

class StepDotsRow : public QWidget {
public:
    // `text` names the row for assistive tools ("Step n of total"); English without one.
    explicit StepDotsRow(SetupDots dots, SetupProgress::TextOf text = nullptr, QWidget* parent = nullptr);
    ~StepDotsRow() override;
    void setDots(SetupDots dots);
    const SetupDots& dots() const { return dots_; }
    const SetupDotsMotion::Flight& flight() const { return flight_; }
    // The dots as drawn now, and the scale of dot `id` (pop and bloom).
    std::vector<SetupDotsMotion::DotPose> shownDots() const;
    double scaleOf(int id) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double now() const;
    TWKitMotionMode mode() const;
    bool moving(double t) const;
    void rename();

    SetupDots dots_;
    SetupProgress::TextOf text_;
    SetupDotsMotion::Flight flight_;
    std::optional<double> flightStart_;
    std::map<int, double> pops_;       // id → start
    std::map<int, double> blooms_;     // id → start
    std::map<int, double> bloomedAt_;  // id → when asked
    std::unique_ptr<FrameDriver> frames_;
};

}  // namespace tarnwick
