// The problem report's consent dialog and its upload over Qt Network.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/ProblemReportSending.hpp"
#include "kit/qt/PlainText.hpp"

namespace tarnwick {

namespace {

// Qt aborts the transfer when no bytes move for this long; the reply still finishes, so `done`
// runs then too.
constexpr int kUploadTimeoutMs = 20'000;

QString localized(const char* key, DisplaySenderLanguage language) {
    return QString::fromStdString(LocalizationStore::shared().text(key, language));
}

// Shows what would be sent and where; only Send accepts.
bool confirmReport(const std::string& host, const std::string& json, DisplaySenderLanguage language) {
    // exec runs its own event loop and returns only when the dialog is answered; the widgets
    // belong to this dialog on the stack and go with it.
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("problemReportConsent"));
    dialog.setWindowTitle(localized("sender.report.consent_title", language));
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(localized("sender.report.consent_title", language));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* message = new QLabel(localized("sender.report.consent_message", language));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* destination = new QLabel;
    // Set as plain text, so markup characters in the host show as written.
    setPlainText(destination, QString::fromStdString(host));
    destination->setObjectName(QStringLiteral("destinationHost"));
    destination->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(destination);
    auto* body = new QPlainTextEdit(QString::fromStdString(json));
    body->setObjectName(QStringLiteral("reportJson"));
    body->setReadOnly(true);
    body->setMinimumSize(520, 320);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox;
    auto* send = buttons->addButton(localized("sender.report.send_button", language), QDialogButtonBox::AcceptRole);
    send->setObjectName(QStringLiteral("send"));
    auto* cancel = buttons->addButton(localized("sender.report.cancel_button", language), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Cancel is the default button, so Return does not send by accident; Escape and the window's
    // close button also reject.
    cancel->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

// Sends without asking, so the caller must have had confirmReport's yes first. It returns at once
// and the answer reaches `done` on a later event-loop turn, which is why the manager lives on the
// heap.
void postReport(const std::string& url, const std::string& body, std::function<void(int, std::string)> done) {
    auto* manager = new QNetworkAccessManager;
    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(kUploadTimeoutMs);
    QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body));
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, done = std::move(done)] {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Status 0 means no HTTP answer came, as after a failed host lookup; an error status such
        // as 404 is passed on as it is, with its body.
        const int status = code.isValid() ? code.toInt() : 0;
        const std::string answer = reply->readAll().toStdString();
        // The reply is still emitting this signal, so deletion waits for the event loop; status
        // and answer are already copied out for `done`.
        reply->deleteLater();
        manager->deleteLater();
        done(status, answer);
    });
}

}  // namespace

// Only the pasteboard and the alerts are shared objects here; confirm and post are plain functions
// without state, and each post makes its own network manager.
ProblemReportPorts desktopProblemReportPorts(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<AppAlerts> alerts) {
    ProblemReportPorts ports;
    ports.pasteboard = std::move(pasteboard);
    ports.alerts = std::move(alerts);
    ports.confirm = confirmReport;
    ports.post = postReport;
    return ports;
}

}  // namespace tarnwick
