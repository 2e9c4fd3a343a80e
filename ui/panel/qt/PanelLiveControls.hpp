#pragma once
// The controls that unfold under a live session: the display arrangement,
// the iMac's brightness (with its modes on a context menu), the warmth while
// Night Shift is on, four round toggles and the camera note. Each writes
// through the panel's actions with the session's id; the block updates its
// widgets in place, so a drag or a disc's motion survives a rebuild. Each
// part arrives on its own delay, top down. Main thread only.

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "ui/panel/PanelActions.hpp"
#include "ui/panel/PanelControls.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/PanelModel.hpp"
#include "ui/panel/PanelReveal.hpp"

class QLabel;

namespace tarnwick {

class ElidedLabel;
class PanelLevelSlider;
class PanelPartHolder;
class PanelRoundToggle;
class PanelSegments;

// Fades `widget` to `opacity` (no effect at full opacity).
void setPanelFade(QWidget* widget, double opacity);

class PanelLiveControls : public QWidget {
public:
    PanelLiveControls(const PanelActions& actions, QWidget* parent = nullptr);

    void show(const PanelSession& session, const PanelCopy& copy);
    // Each part's fade and offset at the unfold's moment.
    void reveal(const PanelRevealClock& clock);
    // Draws every disc at a fixed moment of its motion.
    void setDiscFrame(std::optional<PanelDiscFrame> frame);
    // The brightness modes its context menu offers.
    const std::vector<LightMode>& brightnessModes() const { return modes_; }

private:
    static constexpr double kLevelStep = 0.0625;
    PanelLevelSlider* levelSlider(const char* name, const std::function<void(const PanelSessionID&, double)>& write,
                                  const std::function<void(const PanelSessionID&, bool)>& editing);
    void showModes(const QPoint& at);

    const PanelActions& actions_;
    PanelSessionID id_;
    PanelCopy copy_{DisplaySenderLanguage::english};
    std::vector<LightMode> modes_;
    PanelPartHolder* arrangementPart_;
    PanelPartHolder* brightnessPart_;
    PanelPartHolder* warmthPart_;
    PanelPartHolder* togglesPart_;
    std::array<PanelPartHolder*, 4> togglePart_{};
    std::array<PanelRoundToggle*, 4> toggles_{};
    PanelSegments* segments_;
    PanelLevelSlider* brightness_;
    PanelLevelSlider* warmth_;
    QWidget* camera_;
    QLabel* cameraName_;
    ElidedLabel* cameraDetail_;
};

}  // namespace tarnwick
