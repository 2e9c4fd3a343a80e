#pragma once
// DNS-SD through avahi-daemon's client library. The client runs on Avahi's own
// poll thread; every event is handed to `queue`.

#include <memory>

#include "discovery/DnsSd.hpp"

namespace tarnwick {

class DispatchQueue;

// The app's DNS-SD: Avahi, or nothing under a test host (every discovery built
// on it stays inert) or when the daemon cannot be reached. Tests that want
// DNS-SD make an AvahiDnsSd or a scripted one themselves.
std::shared_ptr<DnsSd> systemDnsSd(std::shared_ptr<DispatchQueue> queue);

class AvahiDnsSd final : public DnsSd {
public:
    // Null when the daemon cannot be reached.
    static std::shared_ptr<AvahiDnsSd> make(std::shared_ptr<DispatchQueue> queue);
    ~AvahiDnsSd() override;

    std::unique_ptr<Operation> browse(uint32_t interfaceIndex, const std::string& type, const std::string& domain,
                                      bool mergeInterfaces, std::function<void(const BrowseEvent&)> handler) override;
    std::unique_ptr<Operation> resolve(uint32_t interfaceIndex, const std::string& name, const std::string& type,
                                       const std::string& domain, std::function<void(const ResolveEvent&)> handler) override;
    std::unique_ptr<Operation> lookUpAddresses(uint32_t interfaceIndex, const std::string& host,
                                               std::function<void(const AddressEvent&)> handler) override;

    struct Core;

private:
    explicit AvahiDnsSd(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

}  // namespace tarnwick
