/*
 * Maps secure-session error codes to their names and back through one table, so both directions
 * agree.
 */
#include "protocol/NoiseError.hpp"

#include <array>
#include <utility>

namespace tarnwick {

namespace {
// The names also begin every NoiseError message. A new code needs a row here and a larger count,
// or it prints as "unknown" and cannot be parsed back.
constexpr std::array<std::pair<NoiseErrorCode, std::string_view>, 8> kNames{{
    {NoiseErrorCode::invalidArgument, "invalidArgument"},
    {NoiseErrorCode::invalidState, "invalidState"},
    {NoiseErrorCode::authenticationFailed, "authenticationFailed"},
    {NoiseErrorCode::nonceExhausted, "nonceExhausted"},
    {NoiseErrorCode::invalidPublicKey, "invalidPublicKey"},
    {NoiseErrorCode::invalidSize, "invalidSize"},
    {NoiseErrorCode::randomFailure, "randomFailure"},
    {NoiseErrorCode::protocolViolation, "protocolViolation"},
}};
}  // namespace

std::string_view toString(NoiseErrorCode code) {
    for (const auto& [c, name] : kNames) {
        if (c == code) return name;
    }
    return "unknown";
}

// The match is exact and case-sensitive.
std::optional<NoiseErrorCode> noiseErrorCodeFromString(std::string_view text) {
    for (const auto& [c, name] : kNames) {
        if (name == text) return c;
    }
    return std::nullopt;
}

}  // namespace tarnwick
