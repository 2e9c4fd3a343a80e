#pragma once
// The help sheet's drawing: the device on the left, this computer on the
// right on its stand, and between them the link of the chosen way (a cable
// from the device's plug, or the Bluetooth waves). A change of way fades the
// old link out and the new one in with the kit's swap move, at once on a
// window streamed to the iMac. Drawn in a 220 × 110 design space scaled to
// the widget along each axis; hidden from accessibility.

#include <QElapsedTimer>
#include <QWidget>

#include <optional>

#include "input/trackpad/TrackpadFollowState.hpp"
#include "kit/MotionPolicy.hpp"

class QTimer;

namespace tarnwick {

class PointerHomeConnectionArt : public QWidget {
public:
    explicit PointerHomeConnectionArt(PointerHomeNudge::ConnectionMethod method, QWidget* parent = nullptr);

    PointerHomeNudge::ConnectionMethod method() const { return method_; }
    // Shows the other way's link; `mode` decides how it swaps.
    void setMethod(PointerHomeNudge::ConnectionMethod method, TWKitMotionMode mode);
    // Whether an old link is still fading out or the new one in.
    bool swapping() const { return swap_.has_value(); }
    // How long the running swap lasts in all, in milliseconds.
    int swapMilliseconds() const { return swap_ ? swap_->totalMs : 0; }

    QSize sizeHint() const override { return {220, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Swap {
        PointerHomeNudge::ConnectionMethod old;
        int leaveMs = 0;
        int delayMs = 0;
        int arriveMs = 0;
        int totalMs = 0;
    };
    void tick();

    PointerHomeNudge::ConnectionMethod method_;
    std::optional<Swap> swap_;
    QElapsedTimer clock_;
    QTimer* timer_;
};

}  // namespace tarnwick
