#pragma once
// The panel's round toggle: a disc with a glyph over a short caption. A click
// runs its action once; the toggle never changes its own state, the panel
// hands it the new one. PanelDisc is the disc: an accent disc that grows out
// of a tile-coloured one when turned on and shrinks back when turned off,
// the glyph changing colour at a fixed moment. Main thread only.

#include <QWidget>

#include <functional>
#include <optional>

#include "kit/KitLayout.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "ui/panel/PanelControls.hpp"

class QLabel;

namespace tarnwick {

class PanelDisc : public QWidget {
public:
    PanelDisc(TarnGlyph glyph, double iconSize, PanelDiscPlan plan, bool isOn, QWidget* parent = nullptr);
    void setGlyph(TarnGlyph glyph);
    // A change plays from the clock's now, unless `animate` is off.
    void setOn(bool on, bool animate = true);
    bool isOn() const { return isOn_; }
    // Draws the disc at a fixed moment when the frame names its glyph.
    void setStillFrame(std::optional<PanelDiscFrame> frame);
    // How the disc looks now.
    PanelDiscPose pose() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TarnGlyph glyph_;
    double iconSize_;
    PanelDiscPlan plan_;
    bool isOn_;
    double changedAt_ = -1e12;
    TWKitMotionMode changeMode_ = TWKitMotionMode::still;
    std::optional<PanelDiscFrame> still_;
    FrameDriver driver_;
};

class PanelRoundToggle : public QWidget {
public:
    PanelRoundToggle(TarnGlyph glyph, const QString& label, const QString& fullName, bool isOn,
                     std::function<void()> action, QWidget* parent = nullptr);
    // `animate` off: the disc shows the new state at once (a toggle shown for another session).
    void set(TarnGlyph glyph, const QString& label, const QString& fullName, bool isOn, std::function<void()> action,
             bool animate = true);
    bool isOn() const;
    // Runs the action, as a click does.
    void press();
    PanelDisc* disc() const { return disc_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PanelDisc* disc_;
    QLabel* caption_;
    std::function<void()> action_;
};

}  // namespace tarnwick
