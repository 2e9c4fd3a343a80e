#include "app/CameraActivationRecord.hpp"

#include <fstream>

#include "platform/HomePaths.hpp"
#include "service/ServicePorts.hpp"

namespace tarnwick {

namespace {

constexpr const char* kCameraMode = "--camera-extension";

std::optional<std::string> execLineOf(const std::filesystem::path& entry) {
    std::ifstream in(entry);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return std::nullopt;
}

}  // namespace

CameraActivationRecord CameraActivationRecord::forIdentifier(const std::string& identifier) {
    return CameraActivationRecord(autostartFolder() / (identifier + ".desktop"));
}

bool CameraActivationRecord::exists() const {
    std::error_code error;
    return std::filesystem::is_regular_file(entry_, error);
}

std::string CameraActivationRecord::text(const std::filesystem::path& executable) {
    return "[Desktop Entry]\nType=Application\nName=iMac Camera\nComment=Tarnwick's camera of the iMac\nExec=" +
           desktopExecLine({executable.string(), kCameraMode}) + "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

bool CameraActivationRecord::startsExecutable(const std::filesystem::path& executable) const {
    return execLineOf(entry_) == desktopExecLine({executable.string(), kCameraMode});
}

std::optional<std::string> CameraActivationRecord::write(const std::filesystem::path& executable) const {
    if (executable.empty()) return std::string("the app's executable is unknown");
    if (!HomePaths::writeFileAtomically(entry_, text(executable))) return "cannot write " + entry_.string();
    return std::nullopt;
}

std::optional<std::string> CameraActivationRecord::remove() const {
    std::error_code error;
    std::filesystem::remove(entry_, error);
    if (error) return "cannot remove " + entry_.string() + ": " + error.message();
    return std::nullopt;
}

}  // namespace tarnwick
