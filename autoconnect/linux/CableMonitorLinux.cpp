// The cable monitor's Linux readers: the rtnetlink table of links and
// addresses (each change wakes the monitor) and the XDomain entries of
// /sys/bus/thunderbolt, re-read when udev reports a Thunderbolt device coming
// or going, and by the monitor's 5 s reconcile.

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-device.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "autoconnect/CableMonitor.hpp"
#include "links/InterfaceKindReader.hpp"
#include "links/ThunderboltRegistry.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// Joins the store's callback, the readers and the watch. `changed` is empty until a watch begins,
// and link changes before that wake nobody.
struct NetlinkLinks {
    std::mutex mutex;
    std::function<void()> changed;  // guarded by mutex
    std::unique_ptr<InterfaceStore> store;
};

// udev's Thunderbolt events (an XDomain peer added or removed) on a thread of
// its own; `changed` runs there. Without udev (a container) nothing arrives
// and the reconcile alone finds the peers.
class ThunderboltDeviceWatch {
public:
    // The chain stops at the first step that fails. No thread is started then, and the destructor
    // frees whatever was made up to that point.
    explicit ThunderboltDeviceWatch(std::function<void()> changed) : changed_(std::move(changed)) {
        stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop_ < 0 || sd_event_new(&event_) < 0 || sd_device_monitor_new(&monitor_) < 0 ||
            sd_device_monitor_filter_add_match_subsystem_devtype(monitor_, "thunderbolt", nullptr) < 0 ||
            sd_device_monitor_attach_event(monitor_, event_) < 0 ||
            sd_device_monitor_start(monitor_, &ThunderboltDeviceWatch::onDevice, this) < 0 ||
            sd_event_add_io(event_, nullptr, stop_, EPOLLIN, &ThunderboltDeviceWatch::onStop, nullptr) < 0) {
            autoConnectLog().info("[autoconnect] no udev watch of Thunderbolt devices; the 5 s reconcile finds them");
            return;
        }
        thread_ = std::thread([this] { sd_event_loop(event_); });
    }
    // Must not run on the udev thread, which cannot join itself. An sd-event loop may not be
    // driven from another thread, so the eventfd wakes it and `onStop` ends it from within. The
    // join comes before the unrefs because the loop uses both objects until it returns.
    ~ThunderboltDeviceWatch() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (monitor_) sd_device_monitor_unref(monitor_);
        if (event_) sd_event_unref(event_);
        if (stop_ >= 0) ::close(stop_);
    }
    ThunderboltDeviceWatch(const ThunderboltDeviceWatch&) = delete;
    ThunderboltDeviceWatch& operator=(const ThunderboltDeviceWatch&) = delete;

private:
    // Passes on no detail of the device, as the monitor re-reads everything. A negative return
    // would make sd-event disable the handler.
    static int onDevice(sd_device_monitor*, sd_device*, void* self) {
        static_cast<ThunderboltDeviceWatch*>(self)->changed_();
        return 0;
    }
    static int onStop(sd_event_source* source, int, uint32_t, void*) {
        return sd_event_exit(sd_event_source_get_event(source), 0);
    }

    std::function<void()> changed_;
    int stop_ = -1;
    sd_event* event_ = nullptr;
    sd_device_monitor* monitor_ = nullptr;
    std::thread thread_;
};

}  // namespace

CableMonitor::System CableMonitor::System::onLinux(std::string sysfsRoot) {
    auto shared = std::make_shared<NetlinkLinks>();
    // The store belongs to this object, so a strong pointer in the store's callback would form a
    // cycle and neither would be freed.
    std::weak_ptr<NetlinkLinks> weak = shared;
    shared->store = openNetlinkInterfaceStore([weak] {
        auto links = weak.lock();
        if (!links) return;
        std::function<void()> changed;
        {
            std::lock_guard lock(links->mutex);
            // Copied under the lock and called after it is released, so the callback may begin or
            // end a watch without a deadlock. A copy taken just before a watch ends can still run
            // just after it.
            changed = links->changed;
        }
        if (changed) changed();
    });
    System system;
    system.links = [shared] {
        return shared->store ? shared->store->links() : std::vector<InterfaceStore::Link>();
    };
    // Reads sysfs anew on each call, so nothing has to be invalidated when a device comes or goes.
    system.peers = [sysfsRoot] { return ThunderboltRegistry(sysfsRoot).xdomainDomainUUIDs(); };
    system.isWifi = [sysfsRoot](const std::string& name) {
        return InterfaceKindReader(sysfsRoot).kind(name) == InterfaceHardwareKind::wifi;
    };
    system.watch = [shared](std::function<void()> changed) -> std::shared_ptr<void> {
        {
            std::lock_guard lock(shared->mutex);
            // There is one slot, so a later watch replaces the callback of an earlier one.
            shared->changed = std::move(changed);
        }
        auto devices = std::make_shared<ThunderboltDeviceWatch>([shared] {
            std::function<void()> changed;
            {
                std::lock_guard lock(shared->mutex);
                changed = shared->changed;
            }
            if (changed) changed();
        });
        // Holds no object, only the cleanup: a shared_ptr made with a deleter runs it even for a
        // null pointer once the last copy is gone. The lambda is mutable so that it can reset its
        // captured watch.
        return std::shared_ptr<void>(nullptr, [shared, devices](void*) mutable {
            {
                std::lock_guard lock(shared->mutex);
                shared->changed = nullptr;
            }
            // The mutex has to be free by now, because the udev thread takes it in its own
            // callback and a join under the lock could wait forever.
            devices.reset();  // joins the udev thread
        });
    };
    return system;
}

}  // namespace tarnwick
