#include "ui/settings/qt/GeneralPane.hpp"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/settings/qt/SettingsForm.hpp"

namespace tarnwick {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

GeneralPane::GeneralPane(SettingsPaneSource source, std::shared_ptr<UserDefaults> defaults, int width, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), defaults_(std::move(defaults)), width_(width) {
    setObjectName("settings.general");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    values_ = GeneralPaneValues::read(source_, *defaults_);
    build();
    watch_ = source_.watch([this] { refreshSoon(); });
}

GeneralPane::~GeneralPane() { watch_.reset(); }

void GeneralPane::build() {
    if (form_) {  // a switch of the old form may still be in its click
        form_->hide();
        form_->deleteLater();
    }
    const DisplaySenderLanguage language = values_.language;
    auto text = [language](const char* key) { return qs(LocalizationStore::shared().text(key, language)); };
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
    garden->addRow(garden_ = toggle("sender.v4.show_garden", values_.showGarden, [this](bool on) {
                       defaults_->set(GeneralPaneValues::kShowGardenKey, on);
                       refresh();
                   }));
    form_->add(new SettingsSection(text("sender.v4.wick_garden"), garden));

    auto* updates = new SettingsGroup;
    updates->addRow(automaticChecks_ = toggle("sender.v4.check_automatically", values_.automaticallyChecksForUpdates,
                                              [this](bool on) {
                                                  if (values_.updatesAvailable) source_.automaticallyChecksForUpdates.set(on);
                                                  refresh();
                                              }));
    checkNow_ = new QPushButton(text("sender.settings.check_now"));
    checkNow_->setObjectName("sender.settings.check_now");
    connect(checkNow_, &QPushButton::clicked, this, [this] { source_.checkForUpdates(); });
    version_ = new SettingsRow({nullptr, qs(values_.productLine),
                                values_.lastChecked ? std::optional<QString>(qs(*values_.lastChecked)) : std::nullopt, nullptr,
                                checkNow_});
    version_->setObjectName("settings.general.version");
    updates->addRow(version_);
    form_->add(new SettingsSection(text("sender.v4.updates"), updates));

    automaticChecks_->toggle()->setEnabled(values_.updatesAvailable);
    checkNow_->setEnabled(values_.canCheckForUpdates);
    layout()->addWidget(form_);
}

void GeneralPane::refreshSoon() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

void GeneralPane::refresh() {
    const GeneralPaneValues next = GeneralPaneValues::read(source_, *defaults_);
    const bool relayout = next.language != values_.language || next.lastChecked.has_value() != values_.lastChecked.has_value();
    values_ = next;
    if (relayout) {
        build();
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
    if (values_.lastChecked) version_->setDetail(qs(*values_.lastChecked));
}

}  // namespace tarnwick
