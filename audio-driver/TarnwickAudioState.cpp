/*
 * Holds the driver's shared state and carries property-change notices to the host off the calling
 * thread. A notify function passes an object and its selectors to tellHost, which queues a block;
 * the queue's one thread loads gHost when the block runs, not when it was queued. Notices raised
 * before makeNotifyQueue has run are dropped. The stored name owns one reference, and the
 * functions that return a name give the caller one to release.
 */
#include "audio-driver/TarnwickAudioState.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include <pthread.h>

namespace tarnwick_audio {

std::mutex gLock;
uint32_t gRefCount = 0;
std::atomic<const tk_host_interface*> gHost{nullptr};
std::atomic<double> gTicksPerFrame{0.0};
tk_loop gLoop;
std::atomic<uint32_t> gIMacPublished{0};
std::atomic<uint32_t> gRemoteVolume{0};
std::atomic<uint32_t> gIOCount[8];
std::atomic<uint32_t> gMute{0};
std::atomic<float> gVolumeScalar{1.0f};
std::atomic<uint64_t> gAnchor{0};

namespace {

std::mutex gNameLock;
tk_value* gOutputName = nullptr;  // guarded by gNameLock

// A serial queue: one thread runs the queued blocks in order. Made once and
// kept for the life of the process, as the driver's state is.
class NotifyQueue {
public:
    NotifyQueue() {
        // Started in the constructor body, when the members that run() uses are already built. The
        // thread is detached and holds this, so the queue must never be destroyed.
        std::thread worker([this] { run(); });
        pthread_setname_np(worker.native_handle(), "tk.audio.notify");
        worker.detach();
    }
    void async(std::function<void()> block) {
        {
            std::lock_guard hold(lock_);
            blocks_.push_back(std::move(block));
        }
        wake_.notify_one();
    }

private:
    [[noreturn]] void run() {
        while (true) {
            std::function<void()> block;
            {
                std::unique_lock hold(lock_);
                // The test runs under the lock before sleeping, so a block queued earlier is not
                // missed and a spurious wake goes back to waiting.
                wake_.wait(hold, [this] { return !blocks_.empty(); });
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            // Runs with lock_ released, so a block may queue another one.
            block();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;  // guarded by lock_
};

std::atomic<NotifyQueue*> gNotifyQueue{nullptr};
std::once_flag gNotifyQueueMade;

void tellHost(tk_object_id object, std::vector<uint32_t> selectors) {
    NotifyQueue* queue = gNotifyQueue.load(std::memory_order_acquire);
    if (!queue) return;
    queue->async([object, selectors = std::move(selectors)] {
        const tk_host_interface* host = gHost.load(std::memory_order_acquire);
        if (!host || !host->properties_changed) return;
        std::vector<tk_property_address> addresses;
        for (uint32_t selector : selectors) addresses.push_back({selector, TK_SCOPE_GLOBAL, TK_ELEMENT_MAIN});
        host->properties_changed(host, object, static_cast<uint32_t>(addresses.size()), addresses.data());
    });
}

}  // namespace

tk_value* copy_output_name() {
    {
        std::lock_guard hold(gNameLock);
        // Retained under the lock, or a concurrent set_output_name could release the last
        // reference between the read and the retain.
        if (gOutputName) return tk_value_retain(gOutputName);
    }
    return tk_value_string_utf8("iMac");
}

void set_output_name(tk_value* name) {
    tk_value* old = nullptr;
    {
        std::lock_guard hold(gNameLock);
        old = gOutputName;
        // The new name is retained before the old one is released, so setting the same value again
        // does not free it.
        gOutputName = tk_value_retain(name);
    }
    tk_value_release(old);
    notifyNameChanged();
}

tk_value* take_output_name() {
    std::lock_guard hold(gNameLock);
    tk_value* name = gOutputName;
    gOutputName = nullptr;
    return name;
}

void makeNotifyQueue() {
    // The release store pairs with the acquire load in tellHost: a thread that sees the pointer
    // sees a finished queue.
    std::call_once(gNotifyQueueMade, [] { gNotifyQueue.store(new NotifyQueue, std::memory_order_release); });
}

void notifyNameChanged() { tellHost(TK_OBJECT_IMAC_DEVICE, {TK_FOURCC('l', 'n', 'a', 'm')}); }

void notifyControlChanged(tk_object_id object, uint32_t selector) {
    tellHost(object, {selector});
    if (selector == TK_FOURCC('l', 'c', 's', 'v')) tellHost(object, {TK_FOURCC('l', 'c', 'd', 'v')});
}

void notifyDeviceListChanged() {
    tellHost(TK_OBJECT_PLUGIN, {TK_FOURCC('o', 'w', 'n', 'd'), TK_FOURCC('d', 'e', 'v', '#')});
}

double scalarToDecibels(double scalar) {
    // Written as a negated test so that NaN also lands on the floor.
    if (!(scalar > 0.0)) return -48.0;
    if (scalar >= 1.0) return 0.0;
    // Linear in decibels: 0.25 gives 0.75 * -48 = -36, and decibelsToScalar turns -36 back into
    // -0.75 + 1 = 0.25.
    return (1.0 - scalar) * -48.0;
}

double decibelsToScalar(double decibels) {
    if (!(decibels > -48.0)) return 0.0;
    if (decibels >= 0.0) return 1.0;
    return decibels / 48.0 + 1.0;
}

}  // namespace tarnwick_audio
