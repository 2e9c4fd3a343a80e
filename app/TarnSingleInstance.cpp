/*
 * Uses a lock on an open file to decide which copy of the app runs, and the file's text merely to
 * tell others who holds it. acquire() returns either an object that owns the locked descriptor or
 * the pid parsed from the file. The caller must keep that object alive as long as it wants the
 * lock, since its destructor closes the descriptor.
 */
#include "app/TarnSingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "app/TextTrim.hpp"
#include "platform/HomePaths.hpp"

namespace tarnwick {

namespace {

[[noreturn]] void throwErrno(int code, const char* what) {
    // A zero code would describe success, so EIO takes its place.
    throw std::system_error(code != 0 ? code : EIO, std::generic_category(), what);
}

}  // namespace

TarnSingleInstance::~TarnSingleInstance() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

int TarnSingleInstance::parsePid(std::string_view text) {
    text = trimWhitespace(text);
    // from_chars accepts a minus but no plus, so the plus is removed by hand. "+42" gives 42, "-5"
    // stays -5, and "+-5" gives 0.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return 0;  // one sign only
    }
    if (text.empty()) return 0;
    int pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return pid;
}

TarnSingleInstance::Outcome TarnSingleInstance::acquire(const std::filesystem::path& lockFile) {
    // The folder is owner-only like every folder the app makes.
    errno = 0;
    if (!HomePaths::ensureDirectory(lockFile.parent_path())) throwErrno(errno ? errno : ENOTDIR, "create lock folder");
    // Opened without truncation, because a copy that fails to get the lock must leave the holder's
    // pid readable.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno(errno, "open lock file");
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        auto held = std::make_shared<TarnSingleInstance>(fd);
        const std::string text = std::to_string(::getpid()) + "\n";
        // Without this, writing "77" and a line feed over "12345" would leave "45" behind, and
        // parsePid() would return 0.
        if (::ftruncate(fd, 0) != 0) {
            // Saved before the reset, whose close may change errno.
            const int code = errno;
            held.reset();
            throwErrno(code, "truncate lock file");
        }
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
        if (written != static_cast<ssize_t>(text.size())) {
            const int code = written < 0 ? errno : EIO;
            held.reset();
            throwErrno(code, "write lock file");
        }
        return held;
    }
    const int code = errno;
    if (code != EWOULDBLOCK) {
        ::close(fd);
        throwErrno(code, "lock app lock file");
    }
    char buffer[32];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    // Invalid UTF-8 can never parse as a number, so the bytes are read as they are.
    return HeldBy{n > 0 ? parsePid(std::string_view(buffer, static_cast<size_t>(n))) : 0};
}

}  // namespace tarnwick
