#pragma once
// A mount namespace of the calling process alone (as root, or in a user
// namespace of its own where the kernel lets users make one), so that a test
// can put a small file system of its own over a folder: a folder whose disk
// is full. Call it in a child process: the mounts stay for the process's life.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tarnwick::testing {

// Empty once the process has mounts of its own; otherwise why not.
inline std::string enterOwnMounts() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
        auto write = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "no user namespace of its own";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts stay shared: ") + std::strerror(errno);
    return {};
}

// A file system of `kilobytes` over `folder` (made where missing); empty once it is there.
inline std::string mountSmallFolder(const std::filesystem::path& folder, int kilobytes) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("no small file system: ") + std::strerror(errno);
    return {};
}

}  // namespace tarnwick::testing
