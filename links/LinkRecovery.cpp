/*
 * Steps an attempt from None through Discovering to Connecting, and endRecovery() returns it to
 * None.
 */
#include "links/LinkRecovery.hpp"

namespace tarnwick {

std::vector<LinkRecovery::Action> LinkRecovery::noteInterruption(Interruption reason) {
    if (securityBlocked) return {};
    interruption = reason;
    if (reason == Interruption::addressChange) {
        // The old address is useless: forget it, and drop a connect to it.
        latestPeer.reset();
        if (std::holds_alternative<Connecting>(attempt)) attempt = None{};
    }
    // An attempt under way absorbs further interruptions: a cable drop followed by a wake yields
    // one Discover.
    if (!std::holds_alternative<None>(attempt)) return {};
    attempt = Discovering{};
    retryPending = true;
    return {Discover{}};
}

std::vector<LinkRecovery::Action> LinkRecovery::peerDiscovered(const std::string& identity, const std::string& address) {
    Peer peer{identity, address};
    latestPeer = peer;
    // The peer is remembered even when no search is running, but only Discovering leads to a
    // Connect, so repeated sightings do not start a second one.
    if (!std::holds_alternative<Discovering>(attempt)) return {};
    attempt = Connecting{peer};
    retryPending = true;
    return {Connect{peer}};
}

std::vector<LinkRecovery::Action> LinkRecovery::endRecovery() {
    if (std::holds_alternative<None>(attempt) && !retryPending) return {};
    retryPending = false;
    attempt = None{};
    return {CancelRetry{}};
}

}  // namespace tarnwick
