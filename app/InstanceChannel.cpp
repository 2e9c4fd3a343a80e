#include "app/InstanceChannel.hpp"

#include <QString>
#include <QUrl>

namespace tarnwick {

bool isForwardableURL(const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    return url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0;
}

}  // namespace tarnwick
