/*
 * Draws random bytes and integers from libsodium, with randomBytes and randomUInt64 both going
 * through fillRandom; the library is initialised before the first draw.
 */
#include "platform/Random.hpp"

#include <sodium.h>

#include <cstdlib>

namespace tarnwick {

namespace {
void ensureSodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) std::abort();  // no entropy source: nothing secure can run
        return true;
    }();
    (void)ready;
}
}  // namespace

void fillRandom(std::span<uint8_t> out) {
    ensureSodium();
    if (!out.empty()) randombytes_buf(out.data(), out.size());
}

Bytes randomBytes(size_t count) {
    Bytes out(count);
    fillRandom(out);
    return out;
}

uint32_t randomUniform(uint32_t upperBound) {
    ensureSodium();
    // randombytes_uniform avoids the bias of a plain modulo; a bound of 0 leaves no valid result,
    // so it answers 0.
    return upperBound == 0 ? 0 : randombytes_uniform(upperBound);
}

uint64_t randomUInt64() {
    uint64_t v = 0;
    fillRandom(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&v), sizeof v));
    return v;
}

}  // namespace tarnwick
