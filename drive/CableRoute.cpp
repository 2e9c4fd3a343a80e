/*
 * Tests subnet membership on IPv4 addresses turned into host-order integers, and writes the
 * interface list as text. It keeps no state, and anything unparsable about the host or its own
 * interface refuses the route.
 */
#include "drive/CableRoute.hpp"

#include <arpa/inet.h>

#include <optional>

namespace tarnwick::CableRoute {
namespace {

std::optional<uint32_t> parse(const std::string& dotted) {
    in_addr a{};
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

}  // namespace

bool allows(const std::string& host, const std::string& local, const std::vector<Interface>& interfaces,
            const CableTest& isCable) {
    const auto h = parse(host);
    const auto l = parse(local);
    if (!h || !l || *h == *l) return false;
    const Interface* own = nullptr;
    for (const auto& i : interfaces)
        if (i.address == local) {
            own = &i;
            break;
        }
    if (!own || !isCable || !isCable(own->name)) return false;
    const auto mask = parse(own->netmask);
    if (!mask || *mask == 0 || ((*h ^ *l) & *mask) != 0) return false;
    for (const auto& other : interfaces) {
        // Further addresses of the same interface are no rival route.
        if (other.name == own->name) continue;
        const auto a = parse(other.address);
        const auto m = parse(other.netmask);
        // A zero mask would match every host, so such an entry is skipped.
        if (!a || !m || *m == 0) continue;
        if (((*h ^ *a) & *m) == 0) return false;
    }
    return true;
}

std::string describe(const std::vector<Interface>& interfaces) {
    if (interfaces.empty()) return "none";
    std::string out;
    for (const auto& i : interfaces) {
        if (!out.empty()) out += ", ";
        out += i.name + " " + i.address + "/" + i.netmask;
    }
    return out;
}

}  // namespace tarnwick::CableRoute
