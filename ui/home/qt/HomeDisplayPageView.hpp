#pragma once
// The display page of one iMac: a header with the drawing of the two
// displays, the iMac's name and one state line; the row that chooses Extend,
// Mirror or iMac only; and the picture (resolution, colour profile) and
// brightness (slider, what it follows), colour and edges, and sunrise
// sections. It reads its session through a feed and redraws on each change the
// feed reports, and on each change of its window's motion context (a window
// on the streamed screen holds no pick back and plays no motion). Main thread
// only.

#include <QWidget>

#include <memory>
#include <optional>

#include "ui/home/HomeDisplayPage.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/home/qt/HomeFollowsSession.hpp"

class QButtonGroup;
class QComboBox;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimer;

namespace tarnwick {

class DisplayPreviewView;
class HomeArrangePresence;
class HomeColourSection;
class HomeDisplayModeContent;
class HomeSunriseSection;
class HomeSwapHost;
class KitText;
class TextSwapView;

class HomeDisplayPageView : public HomeCentredPage, public HomeFollowsSession, public MotionContextListener {
public:
    // `openSheet` shows the colour profile sheet and hands back the chosen file.
    HomeDisplayPageView(HomeDisplayPageFeed feed,
                        std::function<void(std::function<void(const std::filesystem::path&)>)> openSheet,
                        QWidget* parent = nullptr);
    ~HomeDisplayPageView() override;

    // Reads the facts again and redraws.
    void refresh();
    void sessionChanged() override { refresh(); }
    void motionContextChanged() override { refresh(); }
    const HomeDisplayFacts& facts() const { return facts_; }
    const HomeDisplaySwitches& switches() const { return switches_; }
    const HomeUseAsPick& useAs() const { return useAs_; }
    // The slider's shown value, 0...1000.
    int sliderValue() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeArrangement();
    QWidget* makePicture();
    QWidget* makeBrightness();
    void pick(DisplayMode mode);
    void fillMenus();
    void showSlider();
    double nowMs() const;
    // The system-wide reduce-motion setting, else the window's.
    bool systemReducesMotion() const;
    QString text(const char* key) const;

    HomeDisplayPageFeed feed_;
    std::function<void(std::function<void(const std::filesystem::path&)>)> openSheet_;
    HomeDisplayFacts facts_;
    HomeDisplaySwitches switches_;
    DisplaySenderLanguage language_ = DisplaySenderLanguage::english;
    bool haveFacts_ = false;
    HomeUseAsPick useAs_;
    HomeBrightnessFill fill_;
    HomeCustomProfileName customName_;
    std::shared_ptr<void> watch_, profilesWatch_;
    bool filling_ = false;  // the menus are being filled: their signals are ours

    DisplayPreviewView* preview_ = nullptr;
    KitText* title_ = nullptr;
    KitText* line_ = nullptr;
    QPushButton* arrange_ = nullptr;
    KitText* arrangeNote_ = nullptr;  // no display settings to open: how to arrange instead
    HomeArrangePresence* arrangePresence_ = nullptr;
    QButtonGroup* segments_ = nullptr;
    HomeDisplayModeContent* modeContent_ = nullptr;
    QStackedWidget* resolution_ = nullptr;
    QComboBox* resolutionMenu_ = nullptr;
    QStackedWidget* profile_ = nullptr;
    QComboBox* profileMenu_ = nullptr;
    KitText* profileName_ = nullptr;
    QStackedWidget* level_ = nullptr;
    QSlider* slider_ = nullptr;
    TextSwapView* percent_ = nullptr;
    HomeSwapHost* lineSwap_ = nullptr;
    HomeSwapHost* resolutionSwap_ = nullptr;
    HomeSwapHost* profileSwap_ = nullptr;
    std::optional<HomeHeaderLine> lineKind_;   // the header line's kind shown
    std::optional<bool> notHolding_;          // the live line told the adapter is not holding
    std::optional<bool> controlsShown_;       // the picture controls (not dashes) show
    std::optional<bool> percentOn_;  // whether the value (not the dash) shows
    QComboBox* follows_ = nullptr;
    QTimer* frames_ = nullptr;
    HomeColourSection* colour_ = nullptr;
    HomeSunriseSection* sunrise_ = nullptr;
};

QWidget* makeHomeDisplayPage(HomeDisplayPageFeed feed,
                             std::function<void(std::function<void(const std::filesystem::path&)>)> openSheet);

}  // namespace tarnwick
