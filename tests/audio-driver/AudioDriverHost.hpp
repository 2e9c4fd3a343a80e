#pragma once
// A small host of the TarnwickAudio driver for the tests: loads the library
// as the sound server would, asks its factory for the driver, initialises
// it with a host that records every property-change notice, and gives typed
// calls into its properties and IO. The driver is one instance a process:
// a host leaves both devices idle and the controls at their defaults when
// it goes, so that the next test starts where a fresh server would.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio-driver/TarnwickAudioDriver.h"

namespace tarnwick::testing {

struct DriverNotice {
    tk_object_id object;
    std::vector<uint32_t> selectors;
    bool operator==(const DriverNotice&) const = default;
};

class AudioDriverHost {
public:
    AudioDriverHost();
    ~AudioDriverHost();
    AudioDriverHost(const AudioDriverHost&) = delete;
    AudioDriverHost& operator=(const AudioDriverHost&) = delete;

    tk_driver_ref driver() const { return driver_; }
    const tk_driver_interface& entries() const { return *driver_; }

    tk_status get(tk_object_id object, uint32_t selector, void* out, uint32_t inSize, uint32_t* outSize,
                  uint32_t scope = TK_SCOPE_GLOBAL, const void* qualifier = nullptr, uint32_t qualifierSize = 0);
    tk_status set(tk_object_id object, uint32_t selector, const void* data, uint32_t size);
    uint32_t number(tk_object_id object, uint32_t selector);
    float real32(tk_object_id object, uint32_t selector);
    std::vector<uint32_t> ids(tk_object_id object, uint32_t selector, uint32_t scope = TK_SCOPE_GLOBAL,
                              uint32_t capacity = 64);
    std::string text(tk_object_id object, uint32_t selector);  // a string property as UTF-8
    tk_status setValue(tk_object_id object, uint32_t selector, tk_value* value);  // releases value
    tk_object_id translate(const char* uid);

    tk_status start(tk_object_id device);
    tk_status stop(tk_object_id device);

    // Waits until at least `count` notices arrived (or a few seconds went by) and returns them all.
    std::vector<DriverNotice> notices(size_t count);
    void forgetNotices();

private:
    static tk_status changed(const tk_host_interface* host, tk_object_id object, uint32_t count,
                             const tk_property_address* addresses);

    void* library_ = nullptr;
    tk_driver_ref driver_ = nullptr;
    std::vector<tk_object_id> started_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<DriverNotice> notices_;  // guarded by lock_
};

}  // namespace tarnwick::testing
