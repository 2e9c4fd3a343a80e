#pragma once
// The display page's arrangement segments, held by the arrangement they show:
// when it changes, the segments as they were fade out while the new ones fade
// in, 180 ms on the (1/3, 0) (2/3, 1) curve of the window's clock; while the
// window reduces motion or lies on the screen streamed to the iMac the new
// ones show at once. It also carries whether any session streams. Main thread
// only.

#include <QPixmap>

#include <functional>
#include <optional>

#include "kit/qt/MotionHosts.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class HomeDisplayModeContent : public MotionHost {
public:
    // `showMode` sets the content for an arrangement.
    HomeDisplayModeContent(QWidget* content, std::function<void(DisplayMode)> showMode, QWidget* parent = nullptr);

    // The arrangement to show and whether any session streams. The first
    // arrangement shows at once; the same one again only sets the content
    // back to it (a click may have moved it).
    void setMode(DisplayMode mode, bool streaming);
    std::optional<DisplayMode> mode() const { return mode_; }
    bool streaming() const { return streaming_; }
    // At the window clock's time: the shown content's opacity, and that of
    // the content leaving (0 with none).
    double incomingOpacity() const { return incomingAt(now()); }
    double outgoingOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double incomingAt(double nowMs) const;

    std::function<void(DisplayMode)> showMode_;
    std::optional<DisplayMode> mode_;
    bool streaming_ = false;
    // The change under way: when it began, the window's motion then, and the
    // look of the content that leaves.
    std::optional<double> changeMs_;
    bool reduceMotion_ = false, streamedWindow_ = false;
    QPixmap leaving_;
};

}  // namespace tarnwick
