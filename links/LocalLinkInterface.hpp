#pragma once
// One local link interface of the sender service: its name, its IPv4 address
// and the link kind it offers.

#include <string>

#include "links/TransportKind.hpp"

namespace tarnwick {

struct LocalLinkInterface {
    std::string name;
    std::string ip;
    TransportKind transportKind = TransportKind::networkLink;
    bool operator==(const LocalLinkInterface&) const = default;
};

}  // namespace tarnwick
