/*
 * Turns the environment into one socket path, then probes it with a connection that is closed
 * again without a byte sent; nothing is kept between calls.
 */
#include "app/DesktopMediaServer.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Environment.hpp"

namespace tarnwick {

std::optional<std::filesystem::path> desktopMediaServerSocket() {
    const std::string remote = Environment::value("PIPEWIRE_REMOTE", "pipewire-0");
    // An absolute remote is the socket itself; a relative one such as "pipewire-1" is joined to a
    // runtime folder below.
    if (!remote.empty() && remote.front() == '/') return std::filesystem::path(remote);
    for (const char* folder : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const std::string dir = Environment::value(folder);
        if (!dir.empty() && dir.front() == '/') return std::filesystem::path(dir) / (remote.empty() ? "pipewire-0" : remote);
    }
    return std::nullopt;
}

bool desktopMediaServerAnswers() {
    const auto path = desktopMediaServerSocket();
    if (!path) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path->string();
    // The copy below includes the terminating zero, so a path exactly as long as sun_path is
    // refused too.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // A local listener accepts at once or refuses at once; a full backlog counts as answering.
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Settled before the close, which may overwrite errno.
    const bool answers = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answers;
}

}  // namespace tarnwick
