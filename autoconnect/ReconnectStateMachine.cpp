/*
 * Turns each report about the followed stream into a new state and the actions the caller then
 * carries out. A running stream records the identity and transport and sets the attempt count to
 * zero, and a later drop reads these to choose between an immediate connect to the warm standby
 * and a growing delay. The standby is spent by the drop that uses it, and a stop or a pairing
 * block discards it.
 */
#include "autoconnect/ReconnectStateMachine.hpp"

#include "discovery/DiscoveredReceiver.hpp"

namespace tarnwick {

// The caller adds the drop before asking, so the first drop waits 0.5 s, the third 2 s, and the
// fifth and later ones 5 s.
double ReconnectStateMachine::backoffDelay(int64_t attempts) {
    if (attempts <= 1) return 0.5;
    if (attempts == 2) return 1;
    if (attempts == 3) return 2;
    if (attempts == 4) return 4;
    return 5;
}

void ReconnectStateMachine::noteStreaming(const std::string& identity, const std::string& interface,
                                          const std::string& ip, TransportKind transport) {
    // An offered standby outlives this report only while the stream still runs over the bridge to
    // the same identity.
    const bool keep = transport == TransportKind::thunderboltBridge && warmStandby_ &&
                      warmStandby_->identity == std::optional<std::string>(identity);
    if (!keep) warmStandby_.reset();
    streamingTransport_ = transport;
    attempts_ = 0;
    targetIdentity_ = identity;
    lastDropAt_.reset();
    state_ = Streaming{identity, interface, ip};
}

std::optional<std::string> ReconnectStateMachine::identityFromState() const {
    if (const auto* s = std::get_if<Streaming>(&state_)) return s->identity;
    if (const auto* s = std::get_if<BackingOff>(&state_)) return s->identity;
    if (const auto* s = std::get_if<SearchingBonjour>(&state_)) return s->identity;
    if (const auto* s = std::get_if<Connecting>(&state_)) {
        if (s->target.identity) return s->target.identity;
        return s->target.serviceName;
    }
    return std::nullopt;
}

std::vector<ReconnectStateMachine::Action> ReconnectStateMachine::streamDropped(double now) {
    // While pairing blocks, a drop neither counts nor schedules a retry.
    if (std::holds_alternative<SecurityBlocked>(state_)) return {};
    // The remembered identity outlives the state, so drops without a stream between them keep
    // counting: the first gives 0.5 s, the second 1 s.
    auto identity = targetIdentity_ ? targetIdentity_ : identityFromState();
    if (!identity) {
        state_ = Idle{};
        return {};
    }
    const bool wasStreaming = std::holds_alternative<Streaming>(state_);
    targetIdentity_ = identity;
    attempts_ += 1;
    lastDropAt_ = now;
    if (wasStreaming && streamingTransport_ == TransportKind::thunderboltBridge && warmStandby_ &&
        warmStandby_->identity == identity) {
        // Copied before the reset, because the new state and the action both need the target. If
        // this connect drops too, the state is no longer Streaming, so the second drop backs off
        // for 1 s.
        auto standby = *warmStandby_;
        warmStandby_.reset();
        state_ = Connecting{standby, attempts_};
        return {Connect{standby}};
    }
    warmStandby_.reset();
    const double delay = backoffDelay(attempts_);
    state_ = BackingOff{*identity, attempts_, delay};
    return {ScheduleBackoff{delay}};
}

std::vector<ReconnectStateMachine::Action> ReconnectStateMachine::stop() {
    state_ = Stopped{};
    attempts_ = 0;
    targetIdentity_.reset();
    warmStandby_.reset();
    streamingTransport_.reset();
    return {StopSession{}};
}

void ReconnectStateMachine::noteSecurityBlock(const PairingBlock& block) {
    warmStandby_.reset();
    state_ = SecurityBlocked{block};
}

void ReconnectStateMachine::clearSecurityBlock() {
    if (!std::holds_alternative<SecurityBlocked>(state_)) return;
    state_ = Idle{};
    attempts_ = 0;
}

void ReconnectStateMachine::offerWarmStandby(const AutoConnectLookup::Target& current,
                                             const std::optional<AutoConnectLookup::Target>& candidate) {
    // Both ends must carry the same non-empty identity and the same short host name, and the
    // candidate needs both addresses. A candidate that does not fit also removes the standby
    // offered earlier.
    const bool fits = current.transport == TransportKind::thunderboltBridge && candidate &&
                      candidate->transport == TransportKind::usbCable && current.identity &&
                      !current.identity->empty() && candidate->identity && *current.identity == *candidate->identity &&
                      current.serviceName && candidate->serviceName &&
                      shortHostName(*current.serviceName) == shortHostName(*candidate->serviceName) &&
                      !candidate->local.empty() && !candidate->receiver.empty();
    if (fits) warmStandby_ = candidate;
    else warmStandby_.reset();
}

}  // namespace tarnwick
