#pragma once
// Hosts a block whose content is swapped for another (a menu for a dash, one
// kind of line for another): on each swap the new content comes in with the
// kit's text swap timing — 240 ms on the out curve rising a few points under
// full motion, 200 ms in place under reduce motion, at once on the window
// streamed to the iMac. The old content is gone the moment it is swapped.

#include "kit/qt/MotionHosts.hpp"

namespace tarnwick {

class HomeSwapHost : public MotionHost {
public:
    explicit HomeSwapHost(QWidget* child, QWidget* parent = nullptr);
    // The content was swapped: the new one comes in.
    void swapped();

private:
    std::optional<double> startMs_;
    TWKitMove move_;
};

}  // namespace tarnwick
