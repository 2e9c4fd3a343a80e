// The machine's sleep, wake and display events on Linux, read on one thread
// of the watch's own: logind's PrepareForSleep signal from the system bus
// (only from logind's own bus name), the X screen saver's on and off, and
// RandR's screen-change notifications, after which the monitors are listed
// again and compared with the previous list. A virtual display of this
// process on a spare output is listed where its output shows it: another
// program that moved the output alone (`xrandr --output … --pos …`) moved the
// display, and the monitor follows it before the lists are compared.

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "display/x11/X11DisplayRegistry.hpp"
#include "platform/Log.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/x11/X11Server.hpp"
#include "session/DisplayChangeFlags.hpp"
#include "session/SystemEventWatch.hpp"

namespace tarnwick {

namespace {

// One thread waits on the stop descriptor, the bus and the X connection, and calls the handlers
// from there. Either source may be missing: bus_ or x_ is then null and its part of the loop is
// skipped. What the callbacks use is set up in start before the thread exists, so it needs no
// lock.
class LinuxSystemEventWatch final : public SystemEventWatch {
public:
    LinuxSystemEventWatch(SystemEventHandlers handlers, LinuxSystemEventSources sources)
        : handlers_(std::move(handlers)), sources_(std::move(sources)) {}

    // Stops the thread first, then closes what it polled. A handler must not destroy the watch,
    // because the join would then wait for its own thread.
    ~LinuxSystemEventWatch() override {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
            thread_.join();
        }
        if (stopFd_ >= 0) ::close(stopFd_);
        if (bus_) sd_bus_flush_close_unref(bus_);
        if (x_) xcb_disconnect(x_);
    }

    bool start() {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd_ < 0) return false;
        // Both are tried whatever the other answers, and one working source is enough. With
        // neither, start fails before a thread exists, so the destructor has nothing to join.
        const bool bus = openBus(), x = openX();
        if (!bus && !x) return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

private:
    bool openBus() {
        int r = 0;
        // An empty address means the standard system bus. For a given address the connection is
        // put together by hand, and it has to be marked as a bus client so that sd-bus says Hello,
        // without which a message bus does not accept the match calls that follow.
        if (sources_.busAddress.empty()) {
            r = sd_bus_open_system(&bus_);
        } else if ((r = sd_bus_new(&bus_)) >= 0) {
            sd_bus_set_address(bus_, sources_.busAddress.c_str());
            sd_bus_set_bus_client(bus_, 1);
            r = sd_bus_start(bus_);
        }
        const std::string rule = "type='signal',sender='" + sources_.sleepSender +
                                 "',interface='org.freedesktop.login1.Manager',member='PrepareForSleep',"
                                 "path='/org/freedesktop/login1'";
        // The sleep signal decides whether the bus is kept: if this match fails, the connection is
        // dropped. The lock signals added next are optional, and their results do not change the
        // outcome.
        if (r >= 0) r = sd_bus_add_match(bus_, nullptr, rule.c_str(), &LinuxSystemEventWatch::onSleepSignal, this);
        if (r >= 0) watchLock();
        if (r < 0) {
            appLog().info("Tarnwick: no sleep and wake signals from logind ({})", r);
            if (bus_) sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
            return false;
        }
        return true;
    }

    // logind's Lock and Unlock of this process's login session. Its path is
    // asked without waiting; until logind names it (and where it names none: a
    // service, a test bus) the signals of any session count.
    void watchLock() {
        for (const char* member : {"Lock", "Unlock"}) {
            // The rule names no path, because this login's path is not known yet; onLockSignal
            // does that filtering once onOwnSession has stored it.
            const std::string rule = "type='signal',sender='" + sources_.sleepSender +
                                     "',interface='org.freedesktop.login1.Session',member='" + member + "'";
            sd_bus_add_match(bus_, nullptr, rule.c_str(), &LinuxSystemEventWatch::onLockSignal, this);
        }
        // The reply is delivered by sd_bus_process in run, so start is not held up by it.
        sd_bus_call_method_async(bus_, nullptr, sources_.sleepSender.c_str(), "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "GetSessionByPID",
                                 &LinuxSystemEventWatch::onOwnSession, this, "u", static_cast<uint32_t>(::getpid()));
    }

    static int onOwnSession(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LinuxSystemEventWatch*>(userdata);
        const char* object = nullptr;
        // object points into the reply, which does not outlast the callback, so the path is copied
        // into ownSession_.
        if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "o", &object) >= 0 && object)
            self->ownSession_ = object;
        return 0;
    }

    static int onLockSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LinuxSystemEventWatch*>(userdata);
        const char* member = sd_bus_message_get_member(message);
        const char* path = sd_bus_message_get_path(message);
        if (!member || !self->handlers_.screenLockChanged) return 0;
        if (!self->ownSession_.empty() && (!path || self->ownSession_ != path)) return 0;  // another login's
        // The two matches from watchLock let through Lock and Unlock alone, so a member other than
        // "Lock" is an unlock.
        self->handlers_.screenLockChanged(std::string(member) == "Lock");
        return 0;
    }

    bool openX() {
        const std::string name =
            sources_.xDisplay.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") : sources_.xDisplay;
        if (name.empty()) return false;
        // The connection the display backends share: they keep what they know
        // of their virtual displays by its name.
        server_ = x11::sharedServer(sources_.xDisplay);
        // A connection for events alone: the thread polls its socket and reads its queue, while
        // arrangement lists the monitors through server_.
        x_ = xcb_connect(name.c_str(), nullptr);
        // xcb_connect reports failure through the connection's error state and still returns an
        // object to release, hence the disconnect on this path.
        if (!server_ || xcb_connection_has_error(x_)) {
            appLog().info("Tarnwick: no display events from the X server {}", name);
            if (x_) xcb_disconnect(x_);
            x_ = nullptr;
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        const auto* randr = xcb_get_extension_data(x_, &xcb_randr_id);
        if (randr && randr->present) {
            // The server assigns extension event numbers, so the base is kept for handleX. It
            // stays 0 when the extension is absent, which handleX takes to mean that no such
            // events come.
            randrEvent_ = randr->first_event;
            xcb_randr_select_input(x_, root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
        const auto* saver = xcb_get_extension_data(x_, &xcb_screensaver_id);
        if (saver && saver->present) {
            saverEvent_ = saver->first_event;
            xcb_screensaver_select_input(x_, root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        }
        // XCB buffers requests; without the flush the selections could sit unsent while the thread
        // waits in poll.
        xcb_flush(x_);
        // The list that handleX compares with first; without it the first change would be held
        // against an empty list.
        arrangement_ = arrangement();
        return true;
    }

    static int onSleepSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LinuxSystemEventWatch*>(userdata);
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;  // malformed: dropped
        // logind sends true before the sleep and false after it. On waking, the screens are
        // reported first, then the system.
        if (sleeping) {
            if (self->handlers_.systemWillSleep) self->handlers_.systemWillSleep();
        } else {
            if (self->handlers_.screensDidWake) self->handlers_.screensDidWake();
            if (self->handlers_.systemDidWake) self->handlers_.systemDidWake();
        }
        return 0;
    }

    std::vector<ArrangedDisplay> arrangement() const {
        std::vector<ArrangedDisplay> displays;
        for (const auto& m : x11::monitorsFollowingOutputs(*server_))
            displays.push_back(ArrangedDisplay{m.name, m.x, m.y, m.width, m.height, m.primary});
        return displays;
    }

    // Empties the event queue, then lists the monitors at most once. One reconfiguration can bring
    // several RandR events: three of them in a batch still give one listing and one comparison.
    void handleX() {
        bool arrangementChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
            // The top bit marks an event that a client sent with SendEvent. Masking it leaves the
            // event number, so 217 is read as 89.
            const uint8_t type = event->response_type & 0x7f;
            if (randrEvent_ &&
                (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvent_ + XCB_RANDR_NOTIFY)) {
                arrangementChanged = true;
            } else if (saverEvent_ && type == saverEvent_ + XCB_SCREENSAVER_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_screensaver_notify_event_t*>(event);
                // The saver's other states, such as a cycle notice, call nothing.
                if (notify->state == XCB_SCREENSAVER_STATE_ON && handlers_.screensDidSleep) handlers_.screensDidSleep();
                if (notify->state == XCB_SCREENSAVER_STATE_OFF && handlers_.screensDidWake) handlers_.screensDidWake();
            }
            std::free(event);
        }
        if (!arrangementChanged) return;
        auto now = arrangement();
        const auto changes = displayChanges(arrangement_, now);
        // Replaced before the handlers run, and also when there is no handler, so the next batch
        // is compared with the latest list.
        arrangement_ = std::move(now);
        if (!handlers_.displayReconfigured) return;
        for (const auto& [display, flags] : changes) handlers_.displayReconfigured(display, flags);
    }

    void run() {
        while (true) {
            // poll ignores an entry whose descriptor is -1, so a missing source keeps its slot and
            // the indices stay fixed.
            pollfd fds[3] = {{stopFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
            uint64_t busTimeout = UINT64_MAX;
            if (bus_) {
                fds[1].fd = sd_bus_get_fd(bus_);
                fds[1].events = static_cast<short>(sd_bus_get_events(bus_));
                sd_bus_get_timeout(bus_, &busTimeout);
            }
            if (x_) fds[2].fd = xcb_get_file_descriptor(x_);
            // With no sd-bus deadline the wait is open-ended. With one, such as the pending
            // GetSessionByPID call, a round follows after at most 100 ms, so that sd_bus_process
            // can time the call out.
            if (::poll(fds, 3, busTimeout == UINT64_MAX ? -1 : 100) < 0) continue;
            // The stop goes ahead of pending events, so no further handler starts once it has been
            // seen.
            if (fds[0].revents) return;
            if (bus_) {
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
            }
            if (x_) {
                // A closed connection keeps its socket readable, and poll would return at once in
                // every round. With x_ null the slot goes back to -1, and bus events carry on.
                if (xcb_connection_has_error(x_)) {
                    appLog().info("Tarnwick: the X server went away; display events end");
                    xcb_disconnect(x_);
                    x_ = nullptr;
                } else {
                    handleX();
                }
            }
        }
    }

    SystemEventHandlers handlers_;
    LinuxSystemEventSources sources_;
    int stopFd_ = -1;
    sd_bus* bus_ = nullptr;
    xcb_connection_t* x_ = nullptr;
    std::shared_ptr<x11::Server> server_;
    uint8_t randrEvent_ = 0;
    uint8_t saverEvent_ = 0;
    std::vector<ArrangedDisplay> arrangement_;  // the watch thread's, after the start
    std::string ownSession_;                    // the watch thread's: logind's path of this login
    std::thread thread_;
};

}  // namespace

// Null when neither the bus nor the X server could be used, or no stop descriptor could be made.
// If just one source is missing, the watch runs on the other.
std::unique_ptr<SystemEventWatch> watchSystemEventsOnLinux(SystemEventHandlers handlers,
                                                           LinuxSystemEventSources sources) {
    auto watch = std::make_unique<LinuxSystemEventWatch>(std::move(handlers), std::move(sources));
    if (!watch->start()) return nullptr;
    return watch;
}

}  // namespace tarnwick
