#pragma once
// The signals that end a desktop app from outside (SIGTERM from a shutdown or
// a service manager, SIGHUP from a logout, SIGINT from a terminal) end it the
// way its Quit command does. The signal handler only writes the signal's
// number into a pipe; the Qt event loop reads it on the main thread and runs
// `quit` there. A second signal while the quit runs is read and handed on the
// same way (the quit ignores a repeat).
//
// One watch per process, made and dropped on the main thread once the Qt
// application exists; dropping it puts the previous handlers back.

#include <functional>
#include <memory>

namespace tarnwick {

class QuitSignalWatch {
public:
    explicit QuitSignalWatch(std::function<void(int signal)> quit);
    ~QuitSignalWatch();
    QuitSignalWatch(const QuitSignalWatch&) = delete;
    QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

    // False when the pipe or the handlers could not be set up (the signals
    // then keep their default action).
    bool active() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick
