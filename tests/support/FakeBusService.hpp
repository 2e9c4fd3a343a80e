#pragma once
// A stand-in D-Bus service for integration tests: a client connection to a
// private bus (see PrivateDBus) that exports the objects a test describes,
// takes a well-known name and answers calls on its own thread until the
// object goes. Check ready() and skip otherwise.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_vtable;

namespace tarnwick::testing {

class FakeBusService {
public:
    struct Object {
        std::string path;
        std::string interface;
        const sd_bus_vtable* table = nullptr;
        void* userdata = nullptr;
    };

    FakeBusService(const std::string& address, const std::string& name, const std::vector<Object>& objects);
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    bool ready() const { return ready_; }

private:
    sd_bus* bus_ = nullptr;
    std::atomic<bool> stop_{false};
    bool ready_ = false;
    std::thread thread_;
};

}  // namespace tarnwick::testing
