#pragma once
// The receiver's side of trackpad follows as an end-to-end test scripts it:
// the devices a "list" reports and the result each "release" and "takeBack"
// gets. Requests are read by the wire format's own rules (an object holding
// exactly "address", "method", "op", "seq" and "v": the version 1, a known
// op, the method "A" or "B"); every answer echoes the request's "op" and "seq".

#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick::peer {

struct PeerPointerHome {
    // The "devices" array a list answer carries (JSON text).
    std::string devices = "[]";
    std::string releaseResult = "ok";
    std::string takeBackResult = "ok";
};

// The `pointerHomeStatus` payload answering one `pointerHome` payload; none
// for a payload that breaks the request's rules (the receiver drops it).
std::optional<Bytes> pointerHomeAnswer(const PeerPointerHome& script, ByteView request);

}  // namespace tarnwick::peer
