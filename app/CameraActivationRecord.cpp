/*
 * Keeps the camera's activation as one desktop entry whose Exec line names the executable. Writing
 * and comparing both build that line with desktopExecLine, so a match is exact, while executable()
 * takes the line apart again. The file is read anew at each question and nothing is cached.
 */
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

std::optional<std::filesystem::path> CameraActivationRecord::executable() const {
    const auto line = execLineOf(entry_);
    const std::string ending = std::string(" ") + kCameraMode;
    if (!line || !line->ends_with(ending)) return std::nullopt;
    // The entry's string escapes undone, then the Exec line's quoting and its "%%".
    std::string argument;
    const std::string written = line->substr(0, line->size() - ending.size());
    for (size_t i = 0; i < written.size(); ++i) {
        // Two layers are undone in the reverse of their writing: four backslashes in the file
        // become two here, and one in the quoted pass below.
        if (written[i] == '\\' && i + 1 < written.size()) {
            const char next = written[++i];
            argument += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            argument += written[i];
        }
    }
    // The length check keeps a lone quote mark from counting as both the opening and the closing
    // one.
    const bool quoted = argument.size() >= 2 && argument.front() == '"' && argument.back() == '"';
    if (quoted) argument = argument.substr(1, argument.size() - 2);
    std::string path;
    for (size_t i = 0; i < argument.size(); ++i) {
        // For `"/opt/50%% off/app"` the quotes are already gone, and "%%" gives one "%": /opt/50%
        // off/app.
        if (quoted && argument[i] == '\\' && i + 1 < argument.size()) ++i;
        else if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
        path += argument[i];
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    return std::filesystem::path(path);
}

std::optional<std::string> CameraActivationRecord::write(const std::filesystem::path& executable) const {
    if (executable.empty()) return std::string("the app's executable is unknown");
    if (!HomePaths::writeFileAtomically(entry_, text(executable))) return "cannot write " + entry_.string();
    return std::nullopt;
}

std::optional<std::string> CameraActivationRecord::remove() const {
    std::error_code error;
    // An entry that is already gone is no error here, so removing twice succeeds.
    std::filesystem::remove(entry_, error);
    if (error) return "cannot remove " + entry_.string() + ": " + error.message();
    return std::nullopt;
}

}  // namespace tarnwick
