#pragma once
// Owns one PairingLink behind a lock of its own, so that the connection's
// receive queue, the session's send path and the user-interface thread can all
// reach it. Lock order: a caller that also holds the SecureSessionTransport's
// lock takes that one first and the channel's lock second, never the reverse.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pairing/PairingLink.hpp"

namespace tarnwick {

class SecureChannel {
public:
    // Throws NoiseError invalidArgument for a transcript that is not 32 bytes,
    // a wire version other than 1 or 2, or aesGCM with wire version 1.
    explicit SecureChannel(const PairingLink::Config& config, std::optional<NoiseKeyPair> presetEphemeral = std::nullopt,
                           std::optional<SecretBytes> presetNonce = std::nullopt);
    static std::shared_ptr<SecureChannel> make(const PairingLink::Config& config) {
        return std::make_shared<SecureChannel>(config);
    }

    NoiseCipherSuite suite() const { return suite_; }

    // Hands a pairing packet to the link. Never throws: an error thrown by the
    // link is recorded in its `error` (protocolViolation for anything that is
    // not a NoiseError), the link is closed and the result is `failed`.
    PairingLink::Result receive(uint8_t kindCode, ByteView payload);
    // The six-digit code while a first pairing waits on it, else nothing.
    std::optional<std::string> pairingCode();
    // Closes the link and clears the code, hash, lane keys and peer name.
    void close();

    // Runs `f` with the link under the channel's lock.
    template <class F>
    decltype(auto) withLink(F&& f) {
        std::lock_guard lock(lock_);
        return std::forward<F>(f)(link_);
    }

private:
    std::mutex lock_;
    PairingLink link_;
    NoiseCipherSuite suite_;
};

}  // namespace tarnwick
