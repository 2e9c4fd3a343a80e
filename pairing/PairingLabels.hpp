#pragma once
// The fixed labels of the pairing exchange. Both ends of a link must use the
// same bytes, so every role (initiator, responder, the test peer) takes them
// from here.

#include <string_view>

namespace tarnwick::PairingLabels {

// Start of the prologue: version 2 for wire version 2, version 1 otherwise.
inline constexpr std::string_view version1 = "Tarnwick pair v1:";
inline constexpr std::string_view version2 = "Tarnwick pair v2:";
// Prefix of the responder's nonce commitment.
inline constexpr std::string_view commit = "Tarnwick pairing commitment";
// Info of the six-digit code derivation.
inline constexpr std::string_view code = "Tarnwick pairing code SAS";
// Info of the two datagram lane key derivations.
inline constexpr std::string_view lane1 = "Tarnwick lane key 1:";
inline constexpr std::string_view lane2 = "Tarnwick lane key 2:";
// First part of the hello/display-profile negotiation transcript.
inline constexpr std::string_view negotiation = "Tarnwick negotiation v2";

static_assert(version1.size() == 17 && version2.size() == 17);
static_assert(commit.size() == 27);
static_assert(code.size() == 25);
static_assert(lane1.size() == 20 && lane2.size() == 20);
static_assert(negotiation.size() == 23);

}  // namespace tarnwick::PairingLabels
