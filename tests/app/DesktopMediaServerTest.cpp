// Whether the desktop's media server answers, found where its clients find
// it: PIPEWIRE_REMOTE (a path, or a name in the runtime folder), else
// "pipewire-0" in PIPEWIRE_RUNTIME_DIR, else in XDG_RUNTIME_DIR; a socket
// nothing listens on, or no runtime folder, does not answer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "app/DesktopMediaServer.hpp"
#include "platform/Environment.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// Sets the variables for the test's length and puts the old values back.
class Variables {
public:
    explicit Variables(std::map<std::string, std::optional<std::string>> values) {
        for (const auto& [name, value] : values) {
            kept_[name] = Environment::get(name);
            if (value) Environment::set(name, *value);
            else Environment::unset(name);
        }
    }
    ~Variables() {
        for (const auto& [name, value] : kept_) {
            if (value) Environment::set(name, *value);
            else Environment::unset(name);
        }
    }

private:
    std::map<std::string, std::optional<std::string>> kept_;
};

// A listening local socket at `path` while the object lives.
class Listener {
public:
    explicit Listener(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

TEST(DesktopMediaServer, TheSocketIsFoundWhereTheServersClientsLook) {
    struct Case {
        std::optional<std::string> remote, pipewireRuntime, xdgRuntime;
        std::optional<std::string> socket;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "/run/user/1000", "/run/user/1000/pipewire-0"},
        {std::nullopt, "/run/pw", "/run/user/1000", "/run/pw/pipewire-0"},
        {"pipewire-1", std::nullopt, "/run/user/1000", "/run/user/1000/pipewire-1"},
        {"/tmp/pw/socket", std::nullopt, std::nullopt, "/tmp/pw/socket"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "relative", std::nullopt},
    };
    for (const auto& c : cases) {
        Variables set({{"PIPEWIRE_REMOTE", c.remote}, {"PIPEWIRE_RUNTIME_DIR", c.pipewireRuntime},
                       {"XDG_RUNTIME_DIR", c.xdgRuntime}});
        const auto found = desktopMediaServerSocket();
        EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.socket)
            << c.socket.value_or("none");
    }
}

TEST(DesktopMediaServer, OnlyASocketSomethingListensOnAnswers) {
    testing::TempDir runtime;
    Variables set({{"PIPEWIRE_REMOTE", std::nullopt}, {"PIPEWIRE_RUNTIME_DIR", std::nullopt},
                   {"XDG_RUNTIME_DIR", runtime.path().string()}});
    EXPECT_FALSE(desktopMediaServerAnswers()) << "no socket";
    {
        Listener server(runtime.path() / "pipewire-0");
        ASSERT_TRUE(server.ok());
        EXPECT_TRUE(desktopMediaServerAnswers());
    }
    EXPECT_FALSE(desktopMediaServerAnswers()) << "a socket file nothing listens on";
}

}  // namespace
}  // namespace tarnwick
