/*
 * Checks a pairing configuration, then serialises access to the one link built from it under a
 * non-recursive mutex. Packets go in through receive, which turns exceptions into a closed link
 * and a failed result, while close also clears the link's keys and code. A withLink callback must
 * not call the locking methods, or it would wait on the lock it already holds.
 */
#include "pairing/SecureChannel.hpp"

namespace tarnwick {

namespace {
// Runs inside the initialiser of link_, so a refused configuration throws before a link is built
// from it.
const PairingLink::Config& checked(const PairingLink::Config& config) {
    if (config.transcript.size() != 32) throw NoiseError::invalidArgument();
    if (config.wireVersion != 1 && config.wireVersion != 2) throw NoiseError::invalidArgument();
    if (config.suite == NoiseCipherSuite::aesGCM && config.wireVersion != 2) throw NoiseError::invalidArgument();
    return config;
}
}  // namespace

SecureChannel::SecureChannel(const PairingLink::Config& config, std::optional<NoiseKeyPair> presetEphemeral,
                             std::optional<SecretBytes> presetNonce)
    : link_(checked(config), std::move(presetEphemeral), std::move(presetNonce)), suite_(config.suite) {}

PairingLink::Result SecureChannel::receive(uint8_t kindCode, ByteView payload) {
    std::lock_guard lock(lock_);
    try {
        return link_.receive(kindCode, payload);
    } catch (const NoiseError& e) {
        link_.error = e;
    } catch (...) {
        link_.error = NoiseError::protocolViolation();
    }
    link_.close();
    return PairingLink::Result{PairingLink::Event::failed, std::nullopt, std::nullopt};
}

std::optional<std::string> SecureChannel::pairingCode() {
    std::lock_guard lock(lock_);
    using S = PairingLink::State;
    switch (link_.state) {
        case S::initiatorWaitUser:
        case S::initiatorWaitDone:
        case S::responderWaitConfirm:
        case S::responderWaitSave:
            if (link_.sas) return formatPairingCode(*link_.sas);
            return std::nullopt;
        // An established link gives no code here, even if sas is still set.
        default:
            return std::nullopt;
    }
}

void SecureChannel::close() {
    std::lock_guard lock(lock_);
    link_.close();
    link_.sas.reset();
    link_.handshakeHash.reset();
    link_.laneSendKey.reset();
    link_.laneReceiveKey.reset();
    link_.remoteNameBytes.clear();
}

}  // namespace tarnwick
