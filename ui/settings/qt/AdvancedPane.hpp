#pragma once
// The Advanced pane: the detailed-logging switch and, while the session it
// describes reports Halvane on its iMac, an add-ons section naming it with
// its version. Follows the source's changes. Main thread only.

#include <QWidget>

#include "platform/Published.hpp"
#include "ui/settings/SettingsPaneSource.hpp"

namespace tarnwick {

class SettingsForm;
class SettingsToggleRow;

class AdvancedPane : public QWidget {
public:
    AdvancedPane(SettingsPaneSource source, int width, QWidget* parent = nullptr);
    ~AdvancedPane() override;

    void refresh();
    const AdvancedPaneValues& values() const { return values_; }

private:
    void build();
    // The service tells before it stores: the values are read on the next turn.
    void refreshSoon();

    SettingsPaneSource source_;
    int width_;
    AdvancedPaneValues values_;
    SettingsForm* form_ = nullptr;
    SettingsToggleRow* logging_ = nullptr;
    Subscription watch_;
    bool refreshQueued_ = false;
};

}  // namespace tarnwick
