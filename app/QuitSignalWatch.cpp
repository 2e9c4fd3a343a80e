/*
 * Carries SIGTERM, SIGINT and SIGHUP from a signal handler to a quit function on the Qt event
 * loop, through a non-blocking pipe. The handler finds the pipe through one process-wide atomic,
 * which the constructor claims before it installs handlers. The destructor goes the other way:
 * handlers back, atomic cleared, notifier gone, pipe closed.
 */
#include "app/QuitSignalWatch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// The position in this list is also the index into State::previous.
constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe: the one thing a signal handler may reach.
std::atomic<int> gSignalPipe{-1};

// Limited to an atomic load and write(), which are allowed in a signal handler; logging or
// allocating here could deadlock. errno is put back because the interrupted code may be about to
// read it.
extern "C" void writeSignalToPipe(int signal) {
    const int saved = errno;
    const int fd = gSignalPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace

struct QuitSignalWatch::State {
    std::function<void(int)> quit;
    int readEnd = -1, writeEnd = -1;
    std::array<struct sigaction, kQuitSignals.size()> previous{};
    bool installed = false;
    std::unique_ptr<QSocketNotifier> notifier;

    // Ends when read gives nothing more: on the empty non-blocking pipe it returns -1. With a
    // blocking pipe this loop would stall the event loop.
    void drain() {
        unsigned char buffer[16];
        for (;;) {
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                appLog().notice("{} received: quitting as the Quit command does", signalName(buffer[i]));
                if (quit) quit(buffer[i]);
            }
        }
    }
};

QuitSignalWatch::QuitSignalWatch(std::function<void(int signal)> quit) : state_(std::make_unique<State>()) {
    state_->quit = std::move(quit);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        appLog().error("the quit signals are not followed: no pipe ({})", errno);
        return;
    }
    state_->readEnd = fds[0];
    state_->writeEnd = fds[1];
    int expected = -1;
    // Succeeds only while no watch holds the pipe. A second watch stays inactive, leaves the first
    // one's handlers alone, and closes its own pipe when destroyed.
    if (!gSignalPipe.compare_exchange_strong(expected, state_->writeEnd)) {
        appLog().error("the quit signals are already followed by another watch");
        return;
    }
    state_->notifier = std::make_unique<QSocketNotifier>(state_->readEnd, QSocketNotifier::Read);
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, [state = state_.get()] { state->drain(); });
    struct sigaction action {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &action, &state_->previous[i]);
    state_->installed = true;
}

QuitSignalWatch::~QuitSignalWatch() {
    if (state_->installed) {
        // The handlers go back before the pipe is closed, so that later signals do not write to a
        // closed or reused descriptor.
        for (size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &state_->previous[i], nullptr);
        int mine = state_->writeEnd;
        gSignalPipe.compare_exchange_strong(mine, -1);
    }
    // The notifier must stop watching the descriptor before it is closed.
    state_->notifier.reset();
    if (state_->readEnd >= 0) ::close(state_->readEnd);
    if (state_->writeEnd >= 0) ::close(state_->writeEnd);
}

bool QuitSignalWatch::active() const { return state_->installed; }

}  // namespace tarnwick
