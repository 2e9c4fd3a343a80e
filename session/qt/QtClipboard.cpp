#include "session/qt/QtClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace tarnwick {

void QtClipboard::setText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

}  // namespace tarnwick
