#pragma once
// An unlocked Secret Service (gnome-keyring-daemon, secrets only) on a
// private session bus, for the app's keychain items; it ends with the object.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/app/AppProcess.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

// True when the Secret Service has a name on the bus at `address`.
inline bool hasSecretService(const std::string& address) {
    const std::string command = "dbus-send --bus='" + address +
                                "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                                "| grep -q 'boolean true'";
    return std::system(command.c_str()) == 0;
}

class PrivateKeyring {
public:
    // `folder` holds the daemon's password file and output.
    PrivateKeyring(const std::filesystem::path& folder, const std::string& busAddress) : address_(busAddress) {
        using namespace std::chrono_literals;
        if (!hasProgram("gnome-keyring-daemon") || !hasProgram("dbus-send")) {
            why_ = "no gnome-keyring-daemon or dbus-send";
            return;
        }
        const auto password = folder / "keyring-password";
        std::ofstream(password) << "secret";
        daemon_ = std::make_unique<AppProcess>(
            folder,
            std::vector<std::string>{"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < '" +
                                               password.string() + "'"},
            std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", busAddress}}, "/bin/sh");
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (answers()) return;
            if (daemon_->waitForExit(100ms)) break;
        }
        why_ = "no private keyring: " + daemon_->standardError();
    }
    // Empty when the Secret Service answers; otherwise why not.
    const std::string& failure() const { return why_; }

private:
    bool answers() const { return hasSecretService(address_); }

    std::string address_;
    std::string why_;
    std::unique_ptr<AppProcess> daemon_;
};

}  // namespace tarnwick::testing
