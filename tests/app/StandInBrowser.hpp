#pragma once
// The desktop's browser for a test's home: xdg-open (the desktop's opener,
// which Qt asks) starts it for web pages and HTML documents; it writes each
// address it is given on a line of its own, which the test reads back.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::testing {

class StandInBrowser {
public:
    // Made in `home` before the app starts there.
    explicit StandInBrowser(const std::filesystem::path& home) : opened_(home / "opened.txt") {
        const auto script = home / "browser.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home / ".local/share/applications");
        std::ofstream(home / ".local/share/applications/stand-in-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;text/html;\n";
        std::filesystem::create_directories(home / ".config");
        std::ofstream(home / ".config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n"
               "x-scheme-handler/http=stand-in-browser.desktop\ntext/html=stand-in-browser.desktop\n";
    }

    // Every address it was given so far, in turn.
    std::vector<std::string> openedSoFar() const {
        std::vector<std::string> lines;
        std::ifstream in(opened_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The address it is given after the first `seen`, once it is (empty when none within `limit`).
    std::string nextOpened(size_t seen, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        for (const auto deadline = std::chrono::steady_clock::now() + limit;;) {
            if (const auto lines = openedSoFar(); lines.size() > seen) return lines[seen];
            if (std::chrono::steady_clock::now() >= deadline) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

private:
    std::filesystem::path opened_;
};

}  // namespace tarnwick::testing
