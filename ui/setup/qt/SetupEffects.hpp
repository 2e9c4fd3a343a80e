#pragma once
// The setup pages' feedback motion around one element: the status swap (the
// old status leaves, the new one arrives), the success arrival (a springy
// grow-in with a ring spreading out) and the green pop that plays it once
// when something turns good on a settled page, and the waiting hold that
// floats a waiting drawing up and down. Their state lives in the window's
// view memory under a slot and an identity, so a rebuilt page goes on.

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "kit/StatusMotion.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/setup/SetupPageMotion.hpp"
#include "ui/setup/SetupViewMemory.hpp"

namespace tarnwick {

// Replaces its content when the value changes: the old content (as last
// drawn) leaves while the new one arrives, by the kit's standard move; with
// `pops` the new content is there at once and only the old one leaves. When
// the new content is taller or shorter, the swap's own height goes from the
// old height to the new one (`out` over 240 ms, `inOut` over 200 ms under
// reduce motion, at once in a streamed window), so what lies below it moves
// instead of jumping. While the old content leaves, the swap is at least as
// wide as it, so a narrower new content never cuts the old one short.
class SetupStatusSwap : public QWidget {
public:
    // `identity`: the element the status belongs to (a new one starts without a swap).
    SetupStatusSwap(QWidget* content, const std::string& value, bool pops, const std::shared_ptr<SetupViewMemory>& memory,
                    const std::string& identity = std::string(), QWidget* parent = nullptr);
    // The new content's pose and the old one's opacity and rise now.
    MotionPose arrivingPose() const;
    double leavingOpacity() const;
    bool swapping() const;
    // The height it asks for now (between the old and the new content's while it resizes).
    int presentedHeight() const;
    bool resizing() const;
    QWidget* content() const { return host_->child(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    struct Memory;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double elapsed() const;
    void placeHost();
    // The content's own height at `width` (its size hint's without a width).
    int contentHeight(std::optional<int> width = std::nullopt) const;
    int heightFor(int target) const;
    int widthFor(int target) const;
    bool frame();

    MotionHost* host_;
    std::shared_ptr<Memory> memory_;
    bool pops_;
    QSize asked_;  // the width and height last asked of the layout
    FrameDriver driver_;
};

// The success arrival: `delayMs` after it shows up, the content fades in,
// grows from 0.78 and sends a ring of `colour` out from its edge; 880 ms in
// all. A view that does not play shows the end (or where `startMs` puts it).
class SetupSuccessArrival : public MotionHost {
public:
    SetupSuccessArrival(QWidget* content, int delayMs, bool playing, KitColorRef colour, double cornerRadius,
                        double startMs, std::shared_ptr<SetupSuccessClock> clock = nullptr, QWidget* parent = nullptr);
    const SetupSuccessClock& clock() const { return *clock_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<SetupSuccessClock> clock_;
    bool playing_;
};

// The green pop: the success arrival in the ok colour (corner radius 10.4)
// once, when the element shows up playing on a settled page. It decides on
// its first appearance under `identity`; later views of that identity keep
// the decision.
class SetupGreenPop : public SetupSuccessArrival {
public:
    SetupGreenPop(QWidget* content, int delayMs, bool playing, bool settled, const std::shared_ptr<SetupViewMemory>& memory,
                  const std::string& identity, QWidget* parent = nullptr);
};

// Floats the content 3 points up and back, over and over, from 1.6 s after
// it shows up while waiting (not under reduce motion, in a streamed window or
// where loops are not allowed); it drops back at once when the wait ends.
// A window that only now learns its screen (or turns streamed, or reduces
// motion) starts or ends the hold then.
class SetupWaitingHold : public MotionHost, public MotionContextListener {
public:
    struct Memory {
        std::optional<double> since;  // when the hold began
    };
    SetupWaitingHold(QWidget* content, bool waiting, std::shared_ptr<Memory> memory = nullptr, QWidget* parent = nullptr);
    bool running() const;
    void motionContextChanged() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    std::shared_ptr<Memory> memory_;
    bool waiting_;
};

}  // namespace tarnwick
