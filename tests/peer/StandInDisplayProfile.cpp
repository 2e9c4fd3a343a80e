#include "tests/peer/StandInDisplayProfile.hpp"

#include <charconv>

#include "protocol/SessionMessages.hpp"

namespace tarnwick::peer {

namespace {
constexpr int64_t kSmallestSide = 640;
constexpr int64_t kLargestSide = 8192;

bool parseSide(const char* begin, const char* end, int64_t& out) {
    int64_t value = 0;
    auto [rest, error] = std::from_chars(begin, end, value);
    // Stopping short of the end rejects "2560 " and "1440x", and an empty side is an error to
    // from_chars. A minus sign does parse, so "-2560" falls to the range check.
    if (error != std::errc() || rest != end || value < kSmallestSide || value > kLargestSide) return false;
    out = value;
    return true;
}
}  // namespace

Bytes standInDisplayProfile(const StandInDisplay& display) {
    MonitorDisplayProfile p;
    p.receiverName = display.name;
    p.computerName = display.computerName;
    p.panelWidth = display.width;
    p.panelHeight = display.height;
    p.modeWidth = display.width;
    p.modeHeight = display.height;
    p.refreshRate = 60;
    p.hiDPI = false;
    p.tileProtocol = display.bands ? 2 : 1;
    if (display.cursorOverlay) p.cursorImage = true;
    if (display.cursorLane > 0) p.cursorUDP = display.cursorLane;
    if (display.cursorV3) p.cursorV3 = 1;
    if (display.tileCopy > 0) p.tileCopy = display.tileCopy;
    if (display.deepTiles) p.tileDeep = 1;
    if (display.pointerHome > 0) p.pointerHome = display.pointerHome;
    if (display.pairProbe > 0) p.pairProbe = display.pairProbe;
    if (display.evenEdges) p.supportsPinkEdges = true;
    if (display.os) {
        PairCapability capability;
        capability.os = display.os;
        p.capability = capability;
    }
    Bytes json = p.toJson();
    if (display.pairingLevel > 0) {
        // The pairing level is the negotiation's key, not a profile field.
        const std::string level = "\"pairing\":" + std::to_string(display.pairingLevel) + ",";
        // Goes in right after the opening brace; the trailing comma relies on a field following
        // it.
        json.insert(json.begin() + 1, level.begin(), level.end());
    }
    return json;
}

bool parseDisplaySize(const std::string& text, StandInDisplay& display) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    int64_t width = 0, height = 0;
    const char* data = text.data();
    // Both sides land in locals first, so a good width with a bad height changes nothing.
    if (!parseSide(data, data + x, width) || !parseSide(data + x + 1, data + text.size(), height)) return false;
    display.width = width;
    display.height = height;
    return true;
}

}  // namespace tarnwick::peer
