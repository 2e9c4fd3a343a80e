// The move's system side: the new copy's executable started as a child, the
// freedesktop trash, and a quit of the Qt application.

#include <QCoreApplication>

#include "app/AppBundle.hpp"
#include "app/FreedesktopTrash.hpp"
#include "app/MoveToApplications.hpp"
#include "display/HDRModeSetting.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick::MoveToApplications {

Ports Ports::linux(AppAlerts& alerts) {
    Ports ports;
    ports.alerts = &alerts;
    ports.openNewInstance = [](const std::filesystem::path& bundle,
                               std::function<void(std::optional<std::string>)> completion) {
        const auto info = AppBundle::readInfo(bundle);
        auto name = info.find("CFBundleExecutable");
        // The entry names a file in "Contents/MacOS"; a name with a path in it does not count.
        const bool plainName = name != info.end() && !name->second.empty() &&
                               name->second.find('/') == std::string::npos && name->second != "..";
        const auto executable = bundle / "Contents" / "MacOS" / (plainName ? name->second : "tarnwick");
        auto error = posixChildLauncher()(executable.string(), {}, [](int) {});
        MainQueue::get()->async([completion = std::move(completion), error] { completion(error); });
    };
    ports.moveToTrash = [](const std::filesystem::path& item) { return FreedesktopTrash::moveToTrash(item); };
    ports.terminate = [] { QCoreApplication::quit(); };
    return ports;
}

}  // namespace tarnwick::MoveToApplications
