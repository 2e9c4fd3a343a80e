/*
 * Loads the driver library, gets the driver interface through its factory and initialises it, then
 * forwards property and IO calls through that interface's function table. Property changes come
 * back through a static callback, which looks up the current host in a process-wide slot, appends
 * the notice to that host's list and wakes whoever waits for it. Devices started here are
 * remembered, so that the destructor can stop what a test left running, reset the controls and
 * wait for the last notice before it closes the library.
 */
#include "tests/audio-driver/AudioDriverHost.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/BuildTree.hpp"

namespace tarnwick::testing {

namespace {

// The driver may still run a notice queued just before a host goes: the host
// interface it was given lives for the whole process and finds the current
// host, if any, under one lock.
struct HostSlot {
    std::mutex lock;
    AudioDriverHost* current = nullptr;  // guarded by lock
};

// Allocated once and never freed, so a notice that comes during process exit still finds a live
// mutex.
HostSlot& slot() {
    static HostSlot* made = new HostSlot;
    return *made;
}

}  // namespace

AudioDriverHost::AudioDriverHost() {
    const auto library = inBuild("audio-driver/TarnwickAudio.driver/Contents/Linux/libTarnwickAudio.so");
    library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) throw std::runtime_error(std::string("cannot load the audio driver: ") + dlerror());
    using Factory = void* (*)(void*, tk_uuid);
    auto create = reinterpret_cast<Factory>(dlsym(library_, "TarnwickAudio_Create"));
    if (!create) throw std::runtime_error("the audio driver has no factory");
    auto* made = static_cast<const tk_driver_interface*>(create(nullptr, TK_PLUGIN_TYPE_UUID));
    void* asked = nullptr;
    if (!made || made->query_interface(made, TK_DRIVER_INTERFACE_UUID, &asked) != TK_OK)
        throw std::runtime_error("the audio driver gives no driver interface");
    driver_ = static_cast<const tk_driver_interface*>(asked);
    {
        // The slot is filled before initialize, so a notice sent from that call onwards finds this
        // host.
        std::lock_guard hold(slot().lock);
        slot().current = this;
    }
    static const tk_host_interface host{&AudioDriverHost::changed, nullptr};
    if (driver_->initialize(driver_, &host) != TK_OK) throw std::runtime_error("the audio driver did not start");
}

AudioDriverHost::~AudioDriverHost() {
    // Cleared first, or a mute notice left over from the test would end the wait below at once.
    forgetNotices();
    // A device started twice is in the list twice and so gets two stops.
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) driver_->stop_io(driver_, *it, 0);
    const float full = 1.0f;
    const uint32_t off = 0;
    set(TK_OBJECT_VOLUME, TK_FOURCC('l', 'c', 's', 'v'), &full, 4);
    set(TK_OBJECT_MUTE, TK_FOURCC('b', 'c', 'v', 'l'), &off, 4);
    // The mute notice is queued last: once it is in, nothing of this host is left in the queue.
    {
        std::unique_lock hold(lock_);
        // The wait is bounded, so a notice that never comes delays the teardown by five seconds
        // instead of hanging it.
        arrived_.wait_for(hold, std::chrono::seconds(5), [&] {
            return std::find(notices_.begin(), notices_.end(), DriverNotice{TK_OBJECT_MUTE, {TK_FOURCC('b', 'c', 'v', 'l')}}) !=
                   notices_.end();
        });
    }
    {
        // lock_ has been let go by now. changed() takes the slot lock first and lock_ second, so
        // holding both here in the opposite order could deadlock.
        std::lock_guard hold(slot().lock);
        slot().current = nullptr;
    }
    driver_->release(driver_);
    dlclose(library_);
}

tk_status AudioDriverHost::changed(const tk_host_interface*, tk_object_id object, uint32_t count,
                                   const tk_property_address* addresses) {
    DriverNotice notice{object, {}};
    for (uint32_t i = 0; i < count; ++i) notice.selectors.push_back(addresses[i].selector);
    // Held until the return: the destructor needs this lock to clear current, so the host cannot
    // go away while its list is being written.
    std::lock_guard current(slot().lock);
    AudioDriverHost* self = slot().current;
    if (!self) return TK_OK;
    {
        std::lock_guard hold(self->lock_);
        self->notices_.push_back(std::move(notice));
    }
    self->arrived_.notify_all();
    return TK_OK;
}

tk_status AudioDriverHost::get(tk_object_id object, uint32_t selector, void* out, uint32_t inSize, uint32_t* outSize,
                               uint32_t scope, const void* qualifier, uint32_t qualifierSize) {
    const tk_property_address address{selector, scope, TK_ELEMENT_MAIN};
    return driver_->get_property_data(driver_, object, 0, &address, qualifierSize, qualifier, inSize, outSize, out);
}

tk_status AudioDriverHost::set(tk_object_id object, uint32_t selector, const void* data, uint32_t size) {
    const tk_property_address address{selector, TK_SCOPE_GLOBAL, TK_ELEMENT_MAIN};
    return driver_->set_property_data(driver_, object, 0, &address, 0, nullptr, size, data);
}

uint32_t AudioDriverHost::number(tk_object_id object, uint32_t selector) {
    uint32_t value = 0xFFFFFFFF, size = 0;
    if (get(object, selector, &value, 4, &size) != TK_OK) throw std::runtime_error("property not read");
    return value;
}

float AudioDriverHost::real32(tk_object_id object, uint32_t selector) {
    float value = -1000.0f;
    uint32_t size = 0;
    if (get(object, selector, &value, 4, &size) != TK_OK) throw std::runtime_error("property not read");
    return value;
}

std::vector<uint32_t> AudioDriverHost::ids(tk_object_id object, uint32_t selector, uint32_t scope, uint32_t capacity) {
    // One element more than fits, so a capacity that is no multiple of 4 stays in bounds: 11 bytes
    // get 3 elements, or 12 bytes. The size the driver reports then cuts the list, 8 bytes leaving
    // 2 ids.
    std::vector<uint32_t> ids(capacity / 4 + 1, 0xFFFFFFFF);
    uint32_t size = 0;
    if (get(object, selector, ids.data(), capacity, &size, scope) != TK_OK) throw std::runtime_error("list not read");
    ids.resize(size / 4);
    return ids;
}

std::string AudioDriverHost::text(tk_object_id object, uint32_t selector) {
    tk_value* value = nullptr;
    uint32_t size = 0;
    if (get(object, selector, &value, sizeof value, &size) != TK_OK || !value) throw std::runtime_error("no text");
    // The first call only measures. The extra byte is room for the terminator, which pop_back
    // drops again after the copy.
    std::string text(tk_value_string_copy_utf8(value, nullptr, 0) + 1, '\0');
    tk_value_string_copy_utf8(value, text.data(), static_cast<uint32_t>(text.size()));
    text.pop_back();
    tk_value_release(value);
    return text;
}

tk_status AudioDriverHost::setValue(tk_object_id object, uint32_t selector, tk_value* value) {
    // The property data is the pointer itself, hence its address and size. The value is released
    // on refusal too, so callers can pass a fresh one inline.
    const tk_status status = set(object, selector, &value, sizeof value);
    tk_value_release(value);
    return status;
}

tk_object_id AudioDriverHost::translate(const char* uid) {
    tk_value* text = tk_value_string_utf8(uid);
    // The status is not looked at: a driver that writes nothing leaves 0xFFFFFFFF, which differs
    // from the 0 it writes for an unknown device.
    tk_object_id device = 0xFFFFFFFF;
    uint32_t size = 0;
    get(TK_OBJECT_PLUGIN, TK_FOURCC('u', 'i', 'd', 'd'), &device, 4, &size, TK_SCOPE_GLOBAL, &text, sizeof text);
    tk_value_release(text);
    return device;
}

tk_status AudioDriverHost::start(tk_object_id device) {
    const tk_status status = driver_->start_io(driver_, device, 1);
    if (status == TK_OK) started_.push_back(device);
    return status;
}

tk_status AudioDriverHost::stop(tk_object_id device) {
    const tk_status status = driver_->stop_io(driver_, device, 1);
    if (status == TK_OK) {
        auto it = std::find(started_.rbegin(), started_.rend(), device);
        // Only the latest entry goes, so other starts of the same device stay recorded. base() of
        // a reverse iterator points one past its element, hence the step by next first.
        if (it != started_.rend()) started_.erase(std::next(it).base());
    }
    return status;
}

std::vector<DriverNotice> AudioDriverHost::notices(size_t count) {
    std::unique_lock hold(lock_);
    // On a timeout the shorter list is returned, and the caller's comparison fails on it.
    arrived_.wait_for(hold, std::chrono::seconds(5), [&] { return notices_.size() >= count; });
    return notices_;
}

void AudioDriverHost::forgetNotices() {
    std::lock_guard hold(lock_);
    notices_.clear();
}

}  // namespace tarnwick::testing
