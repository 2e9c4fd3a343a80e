#pragma once
// The display page's colour and edges section and its sunrise section, two
// blocks that arrive in turn. The colour rows are laid out again when the
// iMac's support changes; the switches, the warmth slider and its parent row
// follow the facts in place (the slider is left alone while held). Main
// thread only.

#include <QWidget>

#include "kit/qt/MotionWindow.hpp"
#include "ui/home/HomeLightSection.hpp"

class QSlider;
class QVBoxLayout;

namespace tarnwick {

class HomeLightSectionNote;
class PageGroup;
class PresenceView;
class SpringSwitch;

class HomeColourSection : public QWidget, public MotionContextListener {
public:
    explicit HomeColourSection(HomeLightActions actions, QWidget* parent = nullptr);
    void show(const HomeLightFacts& facts, DisplaySenderLanguage language);
    // The note's colours follow the appearance.
    void motionContextChanged() override;

private:
    void build(const HomeLightFacts& facts, DisplaySenderLanguage language);
    void follow(const HomeLightFacts& facts);
    void addFollowsRows(PageGroup* colour);
    void addEdgesRow(PageGroup* colour);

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
    HomeLightSectionNote* note_ = nullptr;
    bool filling_ = false;
};

// The sunrise section: one switch for the session's sunrise setting.
class HomeSunriseSection : public QWidget {
public:
    explicit HomeSunriseSection(HomeLightActions actions, QWidget* parent = nullptr);
    void show(const HomeLightFacts& facts, DisplaySenderLanguage language);

private:
    void build(bool on, DisplaySenderLanguage language);

    HomeLightActions actions_;
    std::optional<DisplaySenderLanguage> language_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* shown_ = nullptr;
    SpringSwitch* sunrise_ = nullptr;
    bool filling_ = false;
};

}  // namespace tarnwick
