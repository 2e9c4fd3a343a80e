#pragma once
// The SMB2 NEGOTIATE request in its session-service frame, and the test of
// whether the first bytes of a reply are a NEGOTIATE response.

#include "platform/Bytes.hpp"

namespace tarnwick::SmbNegotiate {

constexpr size_t requestSize = 112;
constexpr size_t replyBytesLooked = 24;

// Dialects 2.02, 2.10, 3.00, 3.02, signing enabled, a fresh random client GUID.
Bytes request();
// Looks at the first 24 bytes only; fewer answer false.
bool isNegotiateReply(ByteView firstBytes);

}  // namespace tarnwick::SmbNegotiate
