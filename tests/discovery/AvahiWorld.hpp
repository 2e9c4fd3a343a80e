#pragma once
// A private mDNS world for integration tests: a D-Bus system bus of its own,
// and avahi-daemon in a network namespace with two veth interfaces (d0, d1)
// carrying 10.77.0.1/24 and 10.78.0.1/24. Publishers run avahi-publish against
// that daemon. Everything started here is stopped by the destructor.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/NamedNetwork.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

class AvahiWorld {
public:
    AvahiWorld();
    ~AvahiWorld();
    AvahiWorld(const AvahiWorld&) = delete;
    AvahiWorld& operator=(const AvahiWorld&) = delete;

    // Empty when the world runs; otherwise why it could not start.
    std::optional<std::string> start();
    const std::string& busAddress() const { return busAddress_; }
    // Interface index of d0 or d1 inside the namespace.
    uint32_t interfaceIndex(const std::string& name) const;

    // Starts `avahi-publish -s <args>`; returns its process id.
    pid_t publish(const std::vector<std::string>& args);
    void stop(pid_t pid);
    // Runs an `ip` command inside the namespace ("addr del 10.78.0.1/24 dev d1").
    bool ip(const std::string& arguments) const;

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log);
    TempDir dir_;
    NamedNetwork network_{"tw-disc"};
    std::string busAddress_;
    std::vector<pid_t> children_;
};

// Pumps the test main queue in real time until `done` holds or `seconds` pass.
bool pumpUntil(const std::function<bool()>& done, double seconds = 10);

}  // namespace tarnwick::testing
