#pragma once
// A browse that merges interfaces tells of each service once: the first
// interface it is seen on announces it, the last one it leaves withdraws it.
// BrowseMerge keeps, per service, the interfaces it is on now; a service
// that left every interface is forgotten, so names that come and go leave
// nothing behind. At most kMaxMergedServices services are followed (a new
// one beyond that is not announced, and its withdrawal is then not news).
// One thread only (the browse's).

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "discovery/DnsSd.hpp"

namespace tarnwick {

// Services of one type followed at once across interfaces: as many as the
// per-interface lists keep, for a handful of interfaces.
inline constexpr std::size_t kMaxMergedServices = 4 * kMaxServicesPerInterface;

class BrowseMerge {
public:
    // Whether an add or a removal of `service` on `interface` is news for the
    // merged browse.
    bool added(const std::string& service, int32_t interface);
    bool removed(const std::string& service, int32_t interface);

    std::size_t size() const { return seenOn_.size(); }

private:
    std::map<std::string, std::set<int32_t>> seenOn_;
};

}  // namespace tarnwick
