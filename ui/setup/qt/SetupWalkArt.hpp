#pragma once
// The walk's animated drawing: the iMac looked for and found, the cable, the
// pairing code's tiles, the cable code card, the paired Mac and iMac and the
// display-mode choice. A change of scene plays the moment between the two on
// the window root's motion clock: the old scene's parts leave, the new one's
// arrive and the drawn iMac or the windows fly. The state lives in a
// SetupWalkArtModel that outlives the page, so the next page's drawing goes on
// from it. Still on a streamed window, or when not playing. Main thread.

#include <QWidget>

#include <memory>

#include "kit/KitColor.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "ui/setup/CableCodeCard.hpp"
#include "ui/setup/SetupWalkArtModel.hpp"

class QPainter;

namespace tarnwick {

// One frame of the drawing, a pure function of its values: the model at
// `nowMs` painted into a `size` widget, the 220 × 120 space scaled by
// `artScale` about the centre (the code rows at their own size).
struct SetupWalkDrawing {
    const SetupWalkArtModel& model;
    double nowMs;
    TWKitMotionMode mode;
    KitAppearance look;
    double artScale;
    CableCodeCache* codes;  // the card's modules (none: an empty card)

    void paint(QPainter& painter, QSizeF size) const;
};

class SetupWalkArtView : public QWidget {
public:
    // Object name "setup.drawing"; the property "scene" names the shown scene.
    SetupWalkArtView(std::shared_ptr<SetupWalkArtModel> model, SetupWalkScene scene, bool playing, double artScale,
                     std::shared_ptr<CableCodeCache> codes, QWidget* parent = nullptr);
    ~SetupWalkArtView() override;
    void setScene(const SetupWalkScene& scene);
    // The display-mode picker's choice ("Extend", "Mirror", "iMac only").
    void setArrangement(const std::string& arrangement);
    const SetupWalkArtModel& model() const { return *model_; }
    double now() const { return frames_.now(); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void placeTiles();

    std::shared_ptr<SetupWalkArtModel> model_;
    SetupWalkScene scene_;
    bool playing_;
    double artScale_;
    std::shared_ptr<CableCodeCache> codes_;
    FrameDriver frames_;
};

// The scene's name for tests and screenshots: "imac", "imac-found", "cable",
// "cable-connected", "cable-bad", "code", "blankCode", "cableCode", "paired", "pick".
std::string setupWalkSceneName(const SetupWalkScene& scene);

}  // namespace tarnwick
