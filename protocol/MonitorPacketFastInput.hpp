#pragma once
// The inputEvent packet written without a JSON encoder, for the Mac's own
// input relayed at pointer rate (desktop visit and prompt relay).

#include "platform/Bytes.hpp"
#include "protocol/InputMessages.hpp"

namespace tarnwick {

// {"kind":"…"} (the kind escaped as JSON text unless it is a plain
// identifier) followed, in this order and only when present, by dx, dy,
// preciseDX, preciseDY, scrollX, scrollY, isNatural and keyCode; no spaces.
// The other fields of the event are never written on this path. Framed as
// inputEvent. Throws JsonError for a precise value that is not finite.
Bytes makeFastPacket(const MonitorInputEvent& event);

}  // namespace tarnwick
