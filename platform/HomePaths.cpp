#include "platform/HomePaths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Environment.hpp"
#include "platform/Random.hpp"

namespace fs = std::filesystem;

namespace tarnwick::HomePaths {

fs::path home() {
    if (auto h = Environment::get("HOME"); h && !h->empty()) return fs::path(*h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path inHome(std::string_view relative) { return home() / fs::path(relative); }
fs::path applicationSupport() { return inHome("Library/Application Support/Tarnwick"); }
fs::path logs() { return inHome("Library/Logs"); }
fs::path preferences() { return inHome("Library/Preferences"); }

bool ensureDirectory(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (!ensureDirectory(folder.parent_path())) return false;
    }
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    return errno == EEXIST && fs::is_directory(folder, ec);
}

namespace {
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

bool writeFileAtomically(const fs::path& file, std::string_view contents) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!ensureDirectory(folder)) return false;
    const fs::path temp = folder / ("." + file.filename().string() + "." + toHex(randomBytes(6)) + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
    return true;
}

}  // namespace tarnwick::HomePaths
