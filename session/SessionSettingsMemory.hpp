#pragma once
// The session's share of what it remembers per receiver and shows before the
// link is up: the colour profile for this receiver, the receiver list the
// colour profile is matched against, the newest fetch of the iMac's own log
// and the iMac's last answer to a show-on-iMac request.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "discovery/DiscoveredReceiver.hpp"
#include "display/ColourProfile.hpp"
#include "platform/Published.hpp"
#include "protocol/ShowOnIMacWire.hpp"

namespace tarnwick {

struct SessionSettingsMemory {
    Published<ColourProfileChoice> colourProfile{ColourProfileChoice::displayP3()};
    // Replaces the service's list of discovered receivers for the colour
    // profile when set.
    std::function<std::vector<DiscoveredReceiver>()> colourProfileReceiverDiscovery;
    // Counts the fetches of the iMac's log: only the newest one owns the waiter.
    uint64_t logFetches = 0;
    Published<std::optional<ShowOnIMacWire::Status>> showOnIMacAnswer;
};

}  // namespace tarnwick
