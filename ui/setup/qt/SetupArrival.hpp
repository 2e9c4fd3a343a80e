#pragma once
// Content that arrives on a setup page: once it shows up playing, after the
// delay it fades in on its timing while it moves from its offset into place.
// Under reduce motion it only fades, `inOut` over at most 240 ms and without
// the delay; on a streamed window it is there at once. A view that does not
// play keeps its share. The start lives in the window's view memory, so a
// page rebuilt while the content arrives goes on where it was. Main thread.

#include <QPointF>

#include <memory>
#include <optional>

#include "kit/KitTokens.hpp"
#include "kit/qt/MotionHosts.hpp"

namespace tarnwick {

class SetupArrival : public MotionHost {
public:
    struct Memory {
        std::optional<double> startMs;  // when it first showed up playing
    };
    SetupArrival(QWidget* content, TWKitTiming timing, double delayMs, QPointF offset, double share, bool playing,
                 std::shared_ptr<Memory> memory = nullptr, QWidget* parent = nullptr);
    // The share arrived (0…1) now.
    double share() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    MotionPose pose(double nowMs) const;
    double shareAt(double nowMs) const;

    TWKitTiming timing_;
    double delayMs_;
    QPointF offset_;
    double share_;
    bool playing_;
    std::shared_ptr<Memory> memory_;
};

}  // namespace tarnwick
