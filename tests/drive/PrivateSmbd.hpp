#pragma once
// A private smbd on port 445 for the user root, serving one share "Share"
// from its own folder; stopped (with the RPC helpers it starts) when the
// object goes. By default it listens on the loopback; given a network
// namespace it runs there, bound to that network's `address` (the iMac's end
// of a test cable), and is probed from the caller's network.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "drive/FileSharingProbe.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

class PrivateSmbd {
public:
    PrivateSmbd(const std::filesystem::path& dir, const std::string& password, std::string address = "127.0.0.1",
                const std::string& network = {})
        : dir_(dir), address_(std::move(address)) {
        for (const char* sub : {"share", "private", "lock", "state", "cache", "pid", "log"})
            std::filesystem::create_directories(dir / sub);
        const auto d = dir.string();
        const std::string interfaces = network.empty() ? "lo" : address_ + "/16";
        std::ofstream(dir / "smb.conf") << "[global]\n  interfaces = " << interfaces
                                        << "\n  bind interfaces only = yes\n"
                                        << "  smb ports = 445\n  private dir = " << d << "/private\n"
                                        << "  lock directory = " << d << "/lock\n  state directory = " << d
                                        << "/state\n"
                                        << "  cache directory = " << d << "/cache\n  pid directory = " << d << "/pid\n"
                                        << "  ncalrpc dir = " << d << "/lock/ncalrpc\n"
                                        << "  log file = " << d << "/log/smbd.log\n"
                                        << "  passdb backend = tdbsam:" << d << "/private/passdb.tdb\n"
                                        << "  disable spoolss = yes\n  load printers = no\n  printcap name = "
                                           "/dev/null\n"
                                        << "  server role = standalone server\n  map to guest = never\n"
                                        << "[Share]\n  path = " << d
                                        << "/share\n  read only = no\n  valid users = root\n";
        const std::string add = "printf '" + password + "\\n" + password + "\\n' | smbpasswd -c '" + d +
                                "/smb.conf' -s -a root >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) return;
        const std::string inNetwork = network.empty() ? "" : "ip netns exec " + network + " ";
        const std::string start = "setsid " + inNetwork + "smbd -s '" + d +
                                  "/smb.conf' --foreground --no-process-group > '" + d +
                                  "/log/out.txt' 2>&1 & echo $! > '" + d + "/smbd.pid'";
        if (std::system(start.c_str()) != 0) return;
        for (int i = 0; i < 100 && !up_; ++i) {
            up_ = TCPFileSharingProbe(445, 100).answers(address_);
            if (!up_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateSmbd() {
        std::ifstream in(dir_ / "smbd.pid");
        pid_t pid = 0;
        if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
        for (int i = 0; i < 100 && TCPFileSharingProbe(445, 100).answers(address_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // smbd starts the RPC helpers (samba-dcerpcd and its workers) in
        // sessions of their own; they outlive it unless stopped by name of
        // this server's configuration.
        stopHelpers();
    }
    PrivateSmbd(const PrivateSmbd&) = delete;
    PrivateSmbd& operator=(const PrivateSmbd&) = delete;

    bool up() const { return up_; }
    std::string log() const { return readFile(dir_ / "log" / "out.txt"); }
    std::filesystem::path shareFolder() const { return dir_ / "share"; }

private:
    void stopHelpers() const {
        const std::string config = (dir_ / "smb.conf").string();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string command = readFile(entry.path() / "cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            if (command.find(config) != std::string::npos) ::kill(static_cast<pid_t>(std::stol(name)), SIGTERM);
        }
    }

    std::filesystem::path dir_;
    std::string address_;
    bool up_ = false;
};

}  // namespace tarnwick::testing
