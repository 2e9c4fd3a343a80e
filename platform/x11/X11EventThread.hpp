#pragma once
// A named thread that waits on an X connection of its own and hands each
// batch of readiness to the caller, until stop() wakes and joins it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarnwick::x11 {

class Server;

class EventThread {
public:
    EventThread() = default;
    ~EventThread() { stop(); }
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // `onReadable` runs on the thread whenever the connection may hold events
    // (and once at the start); with `idleMs` of 0 or more also after that
    // long without any. The thread ends when the connection breaks. `name` is
    // cut to 15 characters. False when no wake-up can be made.
    bool start(std::shared_ptr<Server> server, const std::string& name, std::function<void()> onReadable,
               int idleMs = -1);
    // The same, with `onReadable` answering each time how long the next wait
    // may last without events before it runs again: milliseconds, or -1 to
    // sleep until the connection has something.
    bool startWithWaits(std::shared_ptr<Server> server, const std::string& name, std::function<int()> onReadable);
    // Wakes and joins the thread; safe when not started. Not from the thread itself.
    void stop();

private:
    std::thread thread_;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
};

}  // namespace tarnwick::x11
