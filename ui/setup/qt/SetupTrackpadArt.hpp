#pragma once
// The small picture of the walk's trackpad and mouse pages: the Mac laptop on
// the right and the pointing device on the left, joined by a cable or by
// wireless arcs, with a check badge once it works; or an iMac with a trackpad
// in front of it ("stay"). A kind change cross-fades the old device and
// connection into the new ones over 240 ms and springs the badge in, on the
// window root's motion clock (started on the main queue's next turn, for the
// newest change only); outside a window root, in a streamed window and to or
// from "stay" the picture switches at once. Drawn in the 220 × 120 space
// scaled by the smaller ratio from the top left. Hidden from assistive tools.
// Main thread.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "kit/KitColor.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "ui/setup/SetupTrackpadArtPose.hpp"

class QPainter;

namespace tarnwick {

namespace SetupTrackpadDrawing {
// One frame of the picture in the 220 × 120 space of `painter`.
void paint(QPainter& painter, const std::string& kind, const std::optional<std::string>& previous,
           const SetupTrackpadArtPose& pose, KitAppearance look);
}  // namespace SetupTrackpadDrawing

class SetupTrackpadArt : public QWidget {
public:
    explicit SetupTrackpadArt(const std::string& kind = {}, QWidget* parent = nullptr);
    ~SetupTrackpadArt() override;

    // A new kind plays its change; the same kind changes nothing.
    void setKind(const std::string& kind);
    const std::string& kind() const { return model_.shown(); }
    const SetupTrackpadArtModel& model() const { return model_; }
    // The pose drawn now.
    SetupTrackpadArtPose pose() const;

    QSize sizeHint() const override { return {220, 120}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 120 / 220; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void post(uint64_t token);

    SetupTrackpadArtModel model_;
    FrameDriver frames_;
};

}  // namespace tarnwick
