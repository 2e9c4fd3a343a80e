#pragma once
// The tests' own Secret Service (tests/support/FakeSecretService.py) on a
// private session bus, whose prompts wait as a person at their desktop's
// dialog does until answer() (or dismiss()). Without "SERVICE/ACCOUNT" items
// its store has no login keyring yet, so the first store into the default
// keyring opens the prompt that makes one; with them the login keyring holds
// those items and is locked, so reading their secrets or removing one opens
// the prompt that unlocks it. A "SERVICE/ACCOUNT=HEX" item (keptItem() makes
// one) lives in another keyring that is never locked and reads at once.
// Check failure() and skip with it when it is not empty.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Bytes.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

class FakeSecretService {
public:
    FakeSecretService(const std::filesystem::path& folder, const std::string& busAddress,
                      const std::vector<std::string>& items = {})
        : said_(folder / "secret-service.out") {
        using namespace std::chrono_literals;
        static constexpr const char* python = "/usr/bin/python3";
        if (std::system((std::string(python) + " -c 'import dbus, gi' 2>/dev/null").c_str()) != 0) {
            failure_ = "python3 with dbus and gi is not installed";
            return;
        }
        const auto ready = folder / "secret-service-ready";
        // Everything the child needs is made before the fork: it only opens, duplicates and execs.
        std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + busAddress};
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view(*entry).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments{python, inSource("tests/support/FakeSecretService.py").string(), ready.string()};
        arguments.insert(arguments.end(), items.begin(), items.end());
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string out = said_.string(), err = said_.string() + ".err";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (o >= 0 && e >= 0 && ::dup2(o, 1) == 1 && ::dup2(e, 2) == 2)
                ::execve(python, argv.data(), envp.data());
            ::_exit(127);
        }
        for (auto until = std::chrono::steady_clock::now() + 10s;
             pid_ > 0 && !std::filesystem::exists(ready) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(20ms);
        if (pid_ <= 0 || !std::filesystem::exists(ready))
            failure_ = "the tests' Secret Service did not start: " + readFile(said_.string() + ".err");
    }
    ~FakeSecretService() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    // An item of the keyring that is never locked, holding `secret`.
    static std::string keptItem(std::string_view service, std::string_view account, ByteView secret) {
        return std::string(service) + "/" + std::string(account) + "=" + toHex(secret);
    }

    const std::string& failure() const { return failure_; }
    // What it printed: one line for each thing it was asked ("prompt waiting", "stored an item").
    std::string said() const { return readFile(said_); }
    // How often it printed `line`.
    size_t times(const std::string& line) const {
        const std::string text = said();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    // Waits until it printed `line` `count` times.
    bool waitFor(const std::string& line, std::chrono::milliseconds limit, size_t count = 1) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (times(line) < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return times(line) >= count;
    }
    bool promptOpens(std::chrono::milliseconds limit) const { return waitFor("prompt waiting", limit); }
    // The person answers every open prompt: the login keyring is made.
    bool answer() const {
        const size_t before = times("prompt completed");
        return ::kill(pid_, SIGUSR1) == 0 && waitFor("prompt completed", std::chrono::seconds(10), before + 1);
    }
    // The person cancels every open prompt.
    bool dismiss() const {
        const size_t before = times("prompt dismissed");
        return ::kill(pid_, SIGUSR2) == 0 && waitFor("prompt dismissed", std::chrono::seconds(10), before + 1);
    }

private:
    std::filesystem::path said_;
    pid_t pid_ = -1;
    std::string failure_;
};

}  // namespace tarnwick::testing
