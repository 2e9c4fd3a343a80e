#pragma once
// The bottom layer of link security: the Noise cipher state and symmetric
// state over X25519, ChaCha20-Poly1305 or AES-256-GCM, and SHA-256, plus the
// key derivations, Diffie-Hellman, key pairs and random bytes that the rest of
// the secure session uses. Every type here is a plain value whose operations
// change it only when they succeed. Keys, chaining keys, Diffie-Hellman results
// and key-derivation intermediates live in SecretBytes: the types holding them
// move but copy only through their named `clone`.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/SecretBytes.hpp"
#include "protocol/NoiseError.hpp"

namespace tarnwick {

enum class NoiseCipherSuite { chachaPoly, aesGCM };

std::string_view toString(NoiseCipherSuite suite);
std::optional<NoiseCipherSuite> noiseCipherSuiteFromString(std::string_view text);

// AES-256-GCM needs the CPU's AES instructions; without them this machine
// neither offers nor chooses the AES suite (the first call logs the fact).
bool noiseAESGCMAvailable();

inline constexpr std::size_t kNoiseKeySize = 32;
inline constexpr std::size_t kNoiseHashSize = 32;
inline constexpr std::size_t kNoiseTagSize = 16;
inline constexpr uint64_t kNoiseMaxNonce = UINT64_MAX;

// A source of random bytes: given a count, returns that many bytes; may throw.
using NoiseRandomSource = std::function<Bytes(std::size_t)>;

// The system's cryptographically secure generator; the default source.
Bytes systemRandomBytes(std::size_t count);

// The 12-byte AEAD nonce of a suite for a 64-bit counter.
std::array<uint8_t, 12> noiseNonce(NoiseCipherSuite suite, uint64_t counter);

// ENCRYPT: ciphertext followed by the 16-byte tag.
Bytes noiseSuiteEncrypt(NoiseCipherSuite suite, ByteView key, uint64_t nonce, ByteView ad, ByteView plaintext);
// DECRYPT: input shorter than the tag throws invalidSize before any
// cryptography; a tag that does not verify throws authenticationFailed.
Bytes noiseSuiteDecrypt(NoiseCipherSuite suite, ByteView key, uint64_t nonce, ByteView ad, ByteView ciphertext);

Bytes sha256(ByteView data);
SecretBytes hmacSHA256(ByteView key, ByteView message);
// Noise's HKDF: three 32-byte outputs from the chaining key and the input.
std::array<SecretBytes, 3> noiseHKDF(ByteView chainingKey, ByteView inputKeyMaterial);
// RFC 5869 HKDF over HMAC-SHA-256; an empty salt stands for 32 zero bytes.
// `length` is at most 8160; more throws invalidArgument.
SecretBytes hkdfSHA256(ByteView salt, ByteView inputKeyMaterial, ByteView info, std::size_t length);
// X25519; keys of the wrong size throw invalidArgument, a refused key or an
// all-zero shared secret throws invalidPublicKey.
SecretBytes noiseDH(ByteView privateKey, ByteView publicKey);

// `count` bytes of `random` kept as a secret (randomFailure when it throws or
// returns a wrong count); the source's own buffer is wiped.
SecretBytes drawSecret(const NoiseRandomSource& random, std::size_t count);

struct NoiseKeyPair {
    SecretBytes privateKey;  // 32 bytes, raw X25519
    Bytes publicKey;         // 32 bytes

    // The pair of a 32-byte private key (invalidArgument otherwise).
    static NoiseKeyPair fromPrivateKey(ByteView privateKey);
    // A new pair from `random` (randomFailure when it throws or returns a wrong count).
    static NoiseKeyPair generate(const NoiseRandomSource& random = systemRandomBytes);
    NoiseKeyPair clone() const { return {privateKey.clone(), publicKey}; }
    bool operator==(const NoiseKeyPair&) const = default;
};

// The key prepared once for the crypto library; shared by copies of a
// cipher state, never changed after it is made.
struct NoisePreparedKey;

struct NoiseCipherState {
    std::optional<SecretBytes> key;                           // k; absent until the first MixKey
    std::shared_ptr<const NoisePreparedKey> symmetricKey;     // set and cleared together with key
    uint64_t nonce = 0;                                       // n
    NoiseCipherSuite suite = NoiseCipherSuite::chachaPoly;

    explicit NoiseCipherState(NoiseCipherSuite suite = NoiseCipherSuite::chachaPoly) : suite(suite) {}
    NoiseCipherState(NoiseCipherSuite suite, ByteView key);

    NoiseCipherState clone() const;

    bool hasKey() const { return key.has_value(); }
    void setKey(ByteView newKey);

    // Each advances the nonce only when it succeeds.
    Bytes encryptWithAd(ByteView ad, ByteView plaintext);
    Bytes decryptWithAd(ByteView ad, ByteView ciphertext);
    // The stream path: empty associated data, the prepared key, output appended.
    void encryptAppending(ByteView plaintext, Bytes& out);
    // The key REKEY would set, leaving this state as it is.
    SecretBytes rekeyedKey() const;
    void rekey();
};

struct NoiseSymmetricState {
    NoiseCipherState cipher;
    SecretBytes ck;  // chaining key, 32 bytes
    Bytes h;         // handshake hash, 32 bytes

    NoiseSymmetricState clone() const { return {cipher.clone(), ck.clone(), h}; }

    // InitializeSymmetric.
    static NoiseSymmetricState init(std::string_view protocolName, NoiseCipherSuite suite);
    void mixHash(ByteView data);
    void mixKey(ByteView inputKeyMaterial);
    Bytes encryptAndHash(ByteView plaintext);
    Bytes decryptAndHash(ByteView ciphertext);
};

}  // namespace tarnwick
