/*
 * Lays out the general settings as groups of switches and buttons from one snapshot of values, and
 * rereads that snapshot on changes. Most switches write through the source's setters and wait for
 * its report to come back through the queued refresh. The garden and update-check switches refresh
 * directly after their own handling. A refresh updates the existing rows where it can and rebuilds
 * the form only when texts or the set of widgets change. Each build replaces the row and button
 * pointers, so they point into the current form.
 */
#include "ui/settings/qt/GeneralPane.hpp"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/settings/qt/SettingsForm.hpp"
#include "ui/settings/qt/SetupResetButton.hpp"

namespace tarnwick {

GeneralPane::GeneralPane(SettingsPaneSource source, std::shared_ptr<UserDefaults> defaults, int width,
                         std::function<void()> onSetupReset, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      defaults_(std::move(defaults)),
      width_(width),
      onSetupReset_(std::move(onSetupReset)) {
    setObjectName("settings.general");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Read before build(), which takes its language, switch positions and texts from values_.
    values_ = GeneralPaneValues::read(source_, *defaults_);
    build();
    // Started last: a refresh works on the rows that build() has just made.
    watch_ = source_.watch([this] { refreshSoon(); });
}

// Ends the watch before the rest of the pane goes, since its callback captures this. A refresh
// already queued is dropped too, because the pane is that timer's context.
GeneralPane::~GeneralPane() { watch_.reset(); }

void GeneralPane::build() {
    // The old form stays in the layout until it is deleted, but a hidden widget takes no room
    // there, so the new form stands alone at once.
    if (form_) {  // a switch of the old form may still be in its click
        form_->hide();
        form_->deleteLater();
    }
    const DisplaySenderLanguage language = values_.language;
    auto text = [language](const char* key) { return qs(LocalizationStore::shared().text(key, language)); };
    // The text key doubles as the row's object name, so a row is found by the same name in each
    // language. The switch inside has its own object name, given by SettingsToggleRow.
    auto toggle = [&](const char* key, bool on, std::function<void(bool)> set) {
        auto* row = new SettingsToggleRow(text(key), std::nullopt, on, std::move(set));
        row->setObjectName(key);
        return row;
    };
    form_ = new SettingsForm(width_);

    auto* first = new SettingsGroup;
    first->addRow(openAtLogin_ = toggle("sender.v4.open_at_login", values_.openAtLogin, source_.openAtLogin.set));
    first->addRow(menuBar_ = toggle("sender.v4.show_menu_bar", values_.showsMenuBarIcon, source_.showsMenuBarIcon.set));
    first->addRow(cable_ = toggle("sender.v4.connect_on_cable", values_.autoConnectOnCable, source_.autoConnectOnCable.set));
    form_->add(new SettingsSection(std::nullopt, first));

    auto* connected = new SettingsGroup;
    connected->addRow(keepAwake_ = toggle("sender.v4.keep_awake", values_.preventDisplaySleep, source_.preventDisplaySleep.set));
    connected->addRow(reconnect_ =
                          toggle("sender.v4.reconnect_after_wake", values_.autoRestartOnWake, source_.autoRestartOnWake.set));
    form_->add(new SettingsSection(text("sender.v4.while_connected"), connected));

    auto* garden = new SettingsGroup;
    // This switch writes to defaults_ and not through the source, so it calls refresh() itself to
    // bring values_ up to date. If that refresh rebuilds the form, it does so inside this switch's
    // own callback, which is why build() must not delete the old form directly.
    garden->addRow(garden_ = toggle("sender.v4.show_garden", values_.showGarden, [this](bool on) {
                       defaults_->set(GeneralPaneValues::kShowGardenKey, on);
                       refresh();
                   }));
    form_->add(new SettingsSection(text("sender.v4.wick_garden"), garden));

    auto* updates = new SettingsGroup;
    updates->addRow(automaticChecks_ = toggle("sender.v4.check_automatically", values_.automaticallyChecksForUpdates,
                                              [this](bool on) {
                                                  // Without an updater nothing is written, and the
                                                  // refresh that follows sets the switch back to the
                                                  // value read from the source.
                                                  if (values_.updatesAvailable) source_.automaticallyChecksForUpdates.set(on);
                                                  refresh();
                                              }));
    checkNow_ = new QPushButton(text("sender.settings.check_now"));
    checkNow_->setObjectName("sender.settings.check_now");
    connect(checkNow_, &QPushButton::clicked, this, [this] { source_.checkForUpdates(); });
    // The detail line exists only if there is a last check at build time. A row made without one
    // ignores setDetail(), so refresh() has to rebuild when the first check appears.
    version_ = new SettingsRow({nullptr, qs(values_.productLine),
                                values_.lastChecked ? std::optional<QString>(qs(*values_.lastChecked)) : std::nullopt, nullptr,
                                checkNow_});
    version_->setObjectName("settings.general.version");
    updates->addRow(version_);
    form_->add(new SettingsSection(text("sender.v4.updates"), updates));

    // Cleared first because paintCheckNow() goes through this pointer, and after a rebuild it
    // would otherwise still name the old form's button. It stays null when there is no callback.
    reset_ = nullptr;
    if (onSetupReset_) {
        auto* setup = new SettingsGroup;
        reset_ = new SetupResetButton({text("sender.settings.reset_setup"), text("sender.settings.reset_setup_help"),
                                       defaults_, onSetupReset_});
        auto* row = new SettingsRow({nullptr, text("sender.settings.setup_walk"), std::nullopt, nullptr, reset_});
        row->setObjectName("settings.general.setup");
        setup->addRow(row);
        form_->add(new SettingsSection(std::nullopt, setup));
    }

    automaticChecks_->toggle()->setEnabled(values_.updatesAvailable);
    checkNow_->setEnabled(values_.canCheckForUpdates);
    // Colours are looked up on the pane and not on the buttons, so this works although the new
    // form has no parent yet.
    paintCheckNow();
    // Gives the form its parent: the layout makes it a child of the pane, which then owns it.
    layout()->addWidget(form_);
}

// The constructor paints the buttons with the context known at that time, so their palettes are
// computed again whenever the context changes.
void GeneralPane::motionContextChanged() { paintCheckNow(); }

void GeneralPane::paintCheckNow() {
    // The push buttons take the kit's control colours, so that a dark window
    // shows dark buttons whatever the desktop's own palette is.
    for (QPushButton* button : {checkNow_, static_cast<QPushButton*>(reset_)}) {
        // The reset button is null in a pane made without onSetupReset.
        if (!button) continue;
        QPalette palette = button->palette();
        // Both groups get the same colours, so the buttons look the same when the window loses
        // focus. The disabled group differs only in its dimmer text.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Button, kitColor(this, TWColorToken::control));
            palette.setColor(group, QPalette::ButtonText, kitColor(this, TWColorToken::text1));
        }
        palette.setColor(QPalette::Disabled, QPalette::Button, kitColor(this, TWColorToken::control));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, kitColor(this, TWColorToken::text3));
        // Set without a group, so it holds for all of them. The buttons sit on a group box, hence
        // that box's colour behind them.
        palette.setColor(QPalette::Window, kitColor(this, TWColorToken::group));
        button->setPalette(palette);
    }
}

void GeneralPane::refreshSoon() {
    // Several reports in one turn give a single read: the first sets the flag and queues the
    // timer, the others return here.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the read, so a change reported during refresh() queues another one
        // instead of being lost.
        refreshQueued_ = false;
        refresh();
    });
}

void GeneralPane::refresh() {
    const GeneralPaneValues next = GeneralPaneValues::read(source_, *defaults_);
    // Only the presence of a last check counts here. Going from none to some adds a detail line
    // and needs a new form; going from one text to another is left to setDetail() below.
    const bool relayout = next.language != values_.language || next.lastChecked.has_value() != values_.lastChecked.has_value();
    values_ = next;
    if (relayout) {
        build();
        // build() has already applied all the new values, including the enabled states.
        return;
    }
    openAtLogin_->setOn(values_.openAtLogin);
    menuBar_->setOn(values_.showsMenuBarIcon);
    cable_->setOn(values_.autoConnectOnCable);
    keepAwake_->setOn(values_.preventDisplaySleep);
    reconnect_->setOn(values_.autoRestartOnWake);
    garden_->setOn(values_.showGarden);
    automaticChecks_->setOn(values_.automaticallyChecksForUpdates);
    automaticChecks_->toggle()->setEnabled(values_.updatesAvailable);
    checkNow_->setEnabled(values_.canCheckForUpdates);
    // A missing value needs no branch: losing the last check changes has_value() and has gone
    // through build() above.
    if (values_.lastChecked) version_->setDetail(qs(*values_.lastChecked));
}

}  // namespace tarnwick
