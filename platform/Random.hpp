#pragma once
// Cryptographically strong random bytes.

#include <cstdint>
#include <span>

#include "platform/Bytes.hpp"

namespace tarnwick {

Bytes randomBytes(size_t count);
void fillRandom(std::span<uint8_t> out);
uint32_t randomUniform(uint32_t upperBound);  // in [0, upperBound)
uint64_t randomUInt64();

}  // namespace tarnwick
