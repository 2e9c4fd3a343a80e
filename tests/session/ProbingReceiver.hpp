#pragma once
// A receiver that offers the pair probe (model "iMac20,1", app "3.1+500",
// tiles) and a usable stored profile for a pair: shared by the probe tests of
// the session and of the app's wiring.

#include "protocol/PairProbeProfile.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/support/ReceiverProfile.hpp"

namespace tarnwick::testing {

inline MonitorDisplayProfile probingReceiverProfile() {
    MonitorDisplayProfile p = receiverProfile();
    p.pairProbe = 1;
    p.appVersion = "3.1+500";
    PairCapability capability;
    capability.model = "iMac20,1";
    p.capability = capability;
    return p;
}

inline PairProbeProfile usablePairProfile(PairProbeIdentity identity) {
    PairProbeProfile stored;
    stored.identity = std::move(identity);
    stored.linkGbps = 9.5;
    stored.imacFullFrameMs = 9;
    stored.macEncodeMs = 4;
    stored.probeSeconds = 1.2;
    return stored;
}

}  // namespace tarnwick::testing
