#pragma once
// The one error enumeration of the secure session. It lives with the wire
// protocol because the strict packet reader raises it too.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.hpp"

namespace tarnwick {

enum class NoiseErrorCode {
    invalidArgument,       // a key or argument of the wrong size, or a combination not allowed
    invalidState,          // not allowed in the current state, or a needed key is missing
    authenticationFailed,  // an AEAD tag does not verify, or a commitment does not match
    nonceExhausted,        // a cipher state's nonce reached 2^64 - 1
    invalidPublicKey,      // X25519 refused a key or gave the all-zero shared secret
    invalidSize,           // a message, record or field is too short or too long
    randomFailure,         // the random source failed
    protocolViolation,     // the peer sent something malformed, unknown or out of order
};

std::string_view toString(NoiseErrorCode code);
std::optional<NoiseErrorCode> noiseErrorCodeFromString(std::string_view text);

class NoiseError : public CodedError<NoiseErrorCode> {
public:
    explicit NoiseError(NoiseErrorCode code) : CodedError(code, std::string(toString(code))) {}
    NoiseError(NoiseErrorCode code, const std::string& detail)
        : CodedError(code, std::string(toString(code)) + ": " + detail) {}

    static NoiseError invalidArgument() { return NoiseError(NoiseErrorCode::invalidArgument); }
    static NoiseError invalidState() { return NoiseError(NoiseErrorCode::invalidState); }
    static NoiseError authenticationFailed() { return NoiseError(NoiseErrorCode::authenticationFailed); }
    static NoiseError nonceExhausted() { return NoiseError(NoiseErrorCode::nonceExhausted); }
    static NoiseError invalidPublicKey() { return NoiseError(NoiseErrorCode::invalidPublicKey); }
    static NoiseError invalidSize() { return NoiseError(NoiseErrorCode::invalidSize); }
    static NoiseError randomFailure() { return NoiseError(NoiseErrorCode::randomFailure); }
    static NoiseError protocolViolation() { return NoiseError(NoiseErrorCode::protocolViolation); }
};

}  // namespace tarnwick
