#include "app/AudioDriverWiring.hpp"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "app/AboutModel.hpp"
#include "platform/HomePaths.hpp"
#include "relays/AudioDriverStatus.hpp"

namespace tarnwick {

std::shared_ptr<AudioDriverStatus> makeAudioDriverStatus() {
    auto openInBrowser = [](const std::string& address) {
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return false;
        return QDesktopServices::openUrl(url);
    };
    auto status = std::make_shared<AudioDriverStatus>(HomePaths::applicationSupport() / "audio-driver",
                                                      builtBundleInfo(AboutModel::kVersion), openInBrowser);
    status->refresh();
    return status;
}

}  // namespace tarnwick
