#pragma once
// The General pane: open at login, the tray icon, connecting on a cable, then
// keep awake and reconnect while connected, the garden switch, and updates
// with the product's version. Each switch writes through the source's setter
// (the garden switch into the settings itself); every value is read again
// when the source reports a change. Main thread only.

#include <QWidget>

#include <functional>
#include <memory>

#include "kit/qt/MotionWindow.hpp"
#include "platform/Published.hpp"
#include "ui/settings/SettingsPaneSource.hpp"

class QPushButton;

namespace tarnwick {

class SettingsForm;
class SettingsRow;
class SettingsToggleRow;
class UserDefaults;

class SetupResetButton;

// With `onSetupReset` the pane offers to start the setup walk over: a last
// row whose "reset-setup" button forgets the walk's progress in `defaults`
// and then calls it.
class GeneralPane : public QWidget, public MotionContextListener {
public:
    GeneralPane(SettingsPaneSource source, std::shared_ptr<UserDefaults> defaults, int width,
                std::function<void()> onSetupReset = nullptr, QWidget* parent = nullptr);
    ~GeneralPane() override;
    // The Check Now button takes the window's appearance.
    void motionContextChanged() override;

    // Reads every value again (and lays the pane out again for a new language).
    void refresh();
    const GeneralPaneValues& values() const { return values_; }

private:
    void build();
    void paintCheckNow();
    // The service tells before it stores: the values are read on the next turn.
    void refreshSoon();

    SettingsPaneSource source_;
    std::shared_ptr<UserDefaults> defaults_;
    int width_;
    GeneralPaneValues values_;
    SettingsForm* form_ = nullptr;
    SettingsToggleRow *openAtLogin_ = nullptr, *menuBar_ = nullptr, *cable_ = nullptr, *keepAwake_ = nullptr,
                      *reconnect_ = nullptr, *garden_ = nullptr, *automaticChecks_ = nullptr;
    SettingsRow* version_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    std::function<void()> onSetupReset_;
    SetupResetButton* reset_ = nullptr;
    Subscription watch_;
    bool refreshQueued_ = false;
};

}  // namespace tarnwick
