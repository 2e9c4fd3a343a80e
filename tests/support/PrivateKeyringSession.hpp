#pragma once
// Runs a shell script inside a private D-Bus session with its own unlocked
// gnome-keyring (the desktop's Secret Service), for tests of the keychain's
// Linux backend. The script's body runs after the keyring answers on the bus,
// with HOME set to a fresh folder under `dir`. Exit status 77 means no
// private keyring could start: the caller skips with the log.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

struct KeyringSessionRun {
    int status = -1;  // the script's exit status; 77: no private keyring
    std::string log;  // standard output and error of the whole session
    bool couldNotStart() const { return status == 77; }
};

// The programs a private keyring session needs besides the test's own.
inline const char* missingKeyringProgram() {
    for (const char* program : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon", "timeout"})
        if (!hasProgram(program)) return program;
    return nullptr;
}

inline KeyringSessionRun runInPrivateKeyringSession(const std::filesystem::path& dir, const std::string& body) {
    const auto script = dir / "session.sh";
    std::ofstream(script) << "set -e\n"
                          << "export HOME='" << (dir / "home").string() << "'\n"
                          << "mkdir -p \"$HOME\"\n"
                          << "printf secret | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || exit 77\n"
                          << "i=0\n"
                          << "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                             "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do\n"
                          << "  i=$((i+1)); [ $i -gt 50 ] && exit 77; sleep 0.1\n"
                          << "done\n"
                          << body;
    const auto log = dir / "session.log";
    const std::string command = "timeout 120 dbus-run-session -- sh '" + script.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(log)};
}

}  // namespace tarnwick::testing
