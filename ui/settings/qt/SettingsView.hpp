#pragma once
// The settings window: a tool bar of two exclusive tab buttons (icon over
// label) over the chosen pane, General or Advanced. The chosen pane comes
// from and goes to SettingsRequests, which stores every choice. The window is
// exactly 600 wide, as high as its pane, without minimise or maximise, and is
// configured again (title, buttons, tool bar, background) at creation and at
// every pane or language change. It stays on its screen: a pane that makes it
// taller moves it up as far as its bottom needs, and a pane taller than the
// screen scrolls. Main thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "kit/MotionTrack.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/Published.hpp"
#include "ui/settings/SettingsPaneSource.hpp"
#include "ui/settings/SettingsTab.hpp"

class QGraphicsOpacityEffect;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class FrameDriver;
class UserDefaults;

namespace SettingsWindowProbe {
// Title of the pane in the language, no minimise or maximise, a fixed
// tool bar showing icons over labels, no full screen, the window colour behind.
void configure(QWidget& window, SettingsTab tab, DisplaySenderLanguage language);
}  // namespace SettingsWindowProbe

// The tab icon: the pane's glyph drawn 22 × 22 in the middle of 32 × 32, in `tint`.
QIcon settingsTabIcon(SettingsTab tab, const QColor& tint);

class SettingsView : public QWidget {
public:
    static constexpr int kWidth = 600;

    struct Inputs {
        SettingsPaneSource source;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<SettingsRequests> requests;
        // Given: the General pane offers to start the setup walk over, and this opens it.
        std::function<void()> onSetupReset = nullptr;
    };
    explicit SettingsView(Inputs inputs, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsTab shownTab() const { return shown_; }
    QWidget* pane() const { return pane_; }
    QToolButton* tabButton(SettingsTab tab) const;
    // Follows a language change: the tab labels, the pane and the window title.
    void languageChanged();
    // The content's fade-in (200 ms on its first showing) and the new pane's
    // crossfade, now on the window root's clock.
    double contentOpacity() const;
    double paneOpacity() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PaneScroll;
    void showPane(SettingsTab tab);
    void retitleTabs();
    void configureWindow();
    bool applyMotion(double nowMs);
    // The pane's room on the window's screen, and the window moved up into it.
    void fitScreen();

    Inputs inputs_;
    DisplaySenderLanguage language_;
    SettingsTab shown_ = SettingsTab::general;
    QToolBar* toolbar_ = nullptr;
    QToolButton* buttons_[2] = {nullptr, nullptr};
    QVBoxLayout* paneHolder_ = nullptr;
    QWidget* pane_ = nullptr;
    QWidget* paneHost_ = nullptr;
    PaneScroll* paneScroll_ = nullptr;
    QGraphicsOpacityEffect* contentFade_ = nullptr;
    QGraphicsOpacityEffect* paneFade_ = nullptr;
    MotionTrack content_ = MotionTrack::at(0);
    std::optional<double> paneChangeMs_;
    bool appeared_ = false;
    std::unique_ptr<FrameDriver> frames_;
    Subscription selectedWatch_;
    Subscription languageWatch_;
};

// The window around the view: a MotionWindow with the flags and fixed width.
MotionWindow* makeSettingsWindow(SettingsView::Inputs inputs, MotionWindow::Sources sources);

}  // namespace tarnwick
