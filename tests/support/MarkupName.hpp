#pragma once
// A name as anyone on the network may announce a receiver: written in markup,
// with a bold word, a link and an image whose source is a named pipe of the
// test's own. A text that Qt reads as markup shows "Den" in bold and loads the
// image: it opens the pipe to read, and with nobody writing that open never
// returns (the app's main thread would hang there).
//
// The watch sees whether anybody did: on a thread of its own it opens the
// pipe's write end without waiting, again and again. That open fails (ENXIO)
// while no reader has the pipe open; once it succeeds it is closed at once,
// which gives the reader an end of file, so a test that fails goes on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

class MarkupName {
public:
    MarkupName() {
        made_ = ::mkfifo(pipe_.c_str(), 0600) == 0;
        if (made_) watcher_ = std::thread([this] { watch(); });
    }
    ~MarkupName() {
        stop_ = true;
        if (watcher_.joinable()) watcher_.join();
    }
    MarkupName(const MarkupName&) = delete;
    MarkupName& operator=(const MarkupName&) = delete;

    bool ready() const { return made_; }
    const std::filesystem::path& pipe() const { return pipe_; }

    // `before` in bold, a link, the image and `after`: "<b>Den</b> <a …>in</a> …".
    std::string name(const std::string& before = "Den", const std::string& after = "the long room upstairs") const {
        return "<b>" + before + "</b> <a href=\"https://example.invalid/\">in</a> <img src=\"" + pipe_.string() + "\"> " +
               after + " & more";
    }

    // Whether anybody opened the pipe to read since the watch began.
    bool opened() const { return opened_; }
    // Nobody holds the pipe open to read now: the write end's open without
    // waiting fails with ENXIO.
    bool unreadNow() const {
        const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd < 0 && errno == ENXIO;
    }

private:
    void watch() {
        while (!stop_) {
            const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TempDir folder_;
    std::filesystem::path pipe_ = folder_.path() / "picture.png";
    bool made_ = false;
    std::atomic<bool> opened_{false};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace tarnwick::testing
