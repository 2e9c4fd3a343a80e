/*
 * Turns per-interface sightings into one answer per event: whether the merged view of a service
 * changed.
 */
#include "discovery/BrowseMerge.hpp"

namespace tarnwick {

bool BrowseMerge::added(const std::string& service, int32_t interface) {
    auto found = seenOn_.find(service);
    if (found != seenOn_.end()) {
        found->second.insert(interface);
        return false;
    }
    if (seenOn_.size() >= kMaxMergedServices) return false;
    seenOn_.emplace(service, std::set<int32_t>{interface});
    return true;
}

bool BrowseMerge::removed(const std::string& service, int32_t interface) {
    auto found = seenOn_.find(service);
    // Erasing an interface that is not recorded yields 0, so a repeated removal is no news.
    if (found == seenOn_.end() || !found->second.erase(interface)) return false;
    if (!found->second.empty()) return false;
    seenOn_.erase(found);
    return true;
}

}  // namespace tarnwick
