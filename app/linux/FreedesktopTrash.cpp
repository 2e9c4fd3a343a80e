/*
 * Moves a file or folder into a freedesktop trash directory by renaming it, never by copying.
 * moveToTrash first reserves a name by creating its .trashinfo record, then renames the item to
 * that name under "files", so the record is there before the item. If the rename fails, the record
 * is taken back. The exclusive creation of the record settles a race between two movers.
 */
#include "app/FreedesktopTrash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"

namespace tarnwick::FreedesktopTrash {

namespace fs = std::filesystem;

namespace {

// The path as the .trashinfo file keeps it: percent-encoded but for "/" and
// unreserved characters.
std::string encodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for "%", two hex digits and the terminator: a space becomes "%20". c is
            // unsigned, so a UTF-8 byte such as 0xC3 gives "%C3" and not a sign-extended number.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Claims "info/<name>.trashinfo" exclusively, so two movers never take one name.
bool claimInfo(const fs::path& info, const std::string& contents) {
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    ::close(fd);
    if (!ok) ::unlink(info.c_str());
    return ok;
}

}  // namespace

fs::path homeTrash() {
    const std::string dataHome = Environment::value("XDG_DATA_HOME");
    return (dataHome.empty() ? HomePaths::inHome(".local/share") : fs::path(dataHome)) / "Trash";
}

bool moveToTrash(const fs::path& item, const fs::path& trash) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(item, ec).lexically_normal();
    // symlink_status does not follow links, so a dangling symlink still counts as an item to move.
    if (ec || !fs::exists(fs::symlink_status(absolute, ec))) return false;
    if (!HomePaths::ensureDirectory(trash / "files") || !HomePaths::ensureDirectory(trash / "info")) return false;
    const std::string contents =
        "[Trash Info]\nPath=" + encodePath(absolute.string()) + "\nDeletionDate=" + deletionDate() + "\n";
    const std::string base = absolute.filename().string();
    for (int n = 1; n < 10000; ++n) {
        // "a.txt" is tried as "a.txt", then "a.txt.2", "a.txt.3" and so on up to "a.txt.9999".
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        // The rename below would replace an existing file, so a name taken under "files" is passed
        // over even when it has no record.
        if (fs::exists(fs::symlink_status(trash / "files" / name, ec))) continue;
        const fs::path info = trash / "info" / (name + ".trashinfo");
        if (!claimInfo(info, contents)) continue;
        fs::rename(absolute, trash / "files" / name, ec);
        if (!ec) return true;
        fs::remove(info, ec);
        return false;
    }
    return false;
}

}  // namespace tarnwick::FreedesktopTrash
