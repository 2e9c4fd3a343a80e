#include "app/AppAlert.hpp"

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

AppAlert makeAppAlert(std::string title, std::string body, std::vector<std::string> buttons) {
    AppAlert alert;
    alert.title = std::move(title);
    alert.body = std::move(body);
    alert.buttons = std::move(buttons);
    if (alert.buttons.size() >= 2) alert.escapeButton = alert.buttons.size() - 1;
    return alert;
}

AppAlert makeRestartLoginAlert(DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    return makeAppAlert(store.text("sender.help.restart_login_title", language),
                        store.text("sender.help.restart_login_body", language),
                        {store.text("sender.help.restart_login_ok", language)});
}

AppAlert makeLogsSavedAlert(DisplaySenderLanguage language, const std::string& archive) {
    auto& store = LocalizationStore::shared();
    return makeAppAlert(store.text("sender.help.logs_saved_title", language),
                        store.text("sender.help.logs_saved_body", language, {{"path", archive}}),
                        {store.text("sender.help.logs_saved_ok", language)});
}

AppAlert makeLogsFailedAlert(DisplaySenderLanguage language, LogsExportFailure failure, const std::string& downloads) {
    auto& store = LocalizationStore::shared();
    const char* body = "sender.help.logs_failed_other";
    switch (failure) {
        case LogsExportFailure::downloadsUnusable: body = "sender.help.logs_failed_downloads"; break;
        case LogsExportFailure::noArchiver: body = "sender.help.logs_failed_zip"; break;
        case LogsExportFailure::diskFull: body = "sender.help.logs_failed_disk_full"; break;
        case LogsExportFailure::none:
        case LogsExportFailure::archiveFailed: break;
    }
    return makeAppAlert(store.text("sender.help.logs_failed_title", language),
                        store.text(body, language, {{"path", downloads}}),
                        {store.text("sender.help.logs_failed_ok", language)});
}

AppAlert makeMoveAlert(DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    return makeAppAlert(
        store.text("sender.alert.move_title", language), store.text("sender.alert.move_body", language),
        {store.text("sender.alert.move_confirm", language), store.text("sender.alert.not_now", language)});
}

}  // namespace tarnwick
