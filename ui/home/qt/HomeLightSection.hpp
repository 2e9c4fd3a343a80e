#pragma once
// The display page's colour and edges section and its sunrise section. The
// rows are laid out again when the iMac's support changes; the switches, the
// warmth slider and its parent row follow the facts in place (the slider is
// left alone while held). Main thread only.

#include <QWidget>

#include "kit/qt/MotionWindow.hpp"
#include "ui/home/HomeLightSection.hpp"

class QLabel;
class QSlider;
class QVBoxLayout;

namespace tarnwick {

class PresenceView;
class SpringSwitch;

class HomeLightSections : public QWidget, public MotionContextListener {
public:
    explicit HomeLightSections(HomeLightActions actions, QWidget* parent = nullptr);
    void show(const HomeLightFacts& facts, DisplaySenderLanguage language);
    // The note's colours follow the appearance.
    void motionContextChanged() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(const HomeLightFacts& facts, DisplaySenderLanguage language);
    void follow(const HomeLightFacts& facts);
    void recolour();

    HomeLightActions actions_;
    std::optional<HomeLightFacts> facts_;
    HomeLightRows rows_;
    DisplaySenderLanguage language_ = DisplaySenderLanguage::english;
    QVBoxLayout* layout_ = nullptr;
    QWidget* shown_ = nullptr;
    SpringSwitch* follows_ = nullptr;
    PresenceView* warmthRow_ = nullptr;
    QSlider* warmth_ = nullptr;
    SpringSwitch* edges_ = nullptr;
    SpringSwitch* sunrise_ = nullptr;
    QLabel* note_ = nullptr;
    HomeEdgesNote noteText_;
    bool filling_ = false;
};

}  // namespace tarnwick
