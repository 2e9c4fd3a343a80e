/*
 * Builds the Noise protocol's cryptography on libsodium: two AEAD suites, SHA-256, HMAC, HKDF and
 * the X25519 exchange. During a handshake NoiseSymmetricState folds messages into the hash h and
 * key material into the chaining key ck, and hands each new key to its NoiseCipherState. That
 * state expands the key into a NoisePreparedKey, then seals or opens under a counter that grows by
 * one per success. Both ends must make matching calls in the same order, or their hashes and
 * counters part and messages stop opening.
 */
#include "pairing/NoiseCipher.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// The static is set up once, and threads that arrive meanwhile wait for it. If it throws, the next
// call tries again. sodium_init returns 1 when already done, so just a negative result is a
// failure.
void ensureSodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) throw NoiseError(NoiseErrorCode::randomFailure, "crypto library unavailable");
        return true;
    }();
    (void)ready;
}

// An empty view may hold a null pointer; libsodium gets a valid address with length zero instead.
const uint8_t* dataOrEmpty(ByteView v) {
    static const uint8_t empty = 0;
    return v.empty() ? &empty : v.data();
}

void requireAES() {
    if (!noiseAESGCMAvailable()) {
        throw NoiseError(NoiseErrorCode::invalidArgument, "AES-256-GCM is not available on this CPU");
    }
}

}  // namespace

// Outside the anonymous namespace because a prepared key holds one.
struct alignas(16) AesContext {
    crypto_aead_aes256gcm_state state;
};

// Not changed once built, which lets clones of a cipher state share one. `aes` is filled for the
// AES suite alone; ChaCha20-Poly1305 works from `raw`.
struct NoisePreparedKey {
    NoiseCipherSuite suite;
    std::array<uint8_t, kNoiseKeySize> raw{};
    std::unique_ptr<AesContext> aes;

    NoisePreparedKey(NoiseCipherSuite s, ByteView key) : suite(s) {
        // Copies the whole key without a length check: callers have to make sure first that it is
        // kNoiseKeySize bytes, as a longer one would run past `raw`.
        std::copy(key.begin(), key.end(), raw.begin());
        if (suite == NoiseCipherSuite::aesGCM) {
            requireAES();
            aes = std::make_unique<AesContext>();
            crypto_aead_aes256gcm_beforenm(&aes->state, raw.data());
        }
    }
    ~NoisePreparedKey() {
        sodium_memzero(raw.data(), raw.size());
        if (aes) sodium_memzero(&aes->state, sizeof aes->state);  // the expanded key schedule
    }
    NoisePreparedKey(const NoisePreparedKey&) = delete;
    NoisePreparedKey& operator=(const NoisePreparedKey&) = delete;

    // Appends ciphertext and tag of `plaintext` to `out`.
    void seal(uint64_t counter, ByteView ad, ByteView plaintext, Bytes& out) const {
        const auto nonce = noiseNonce(suite, counter);
        // What `out` already holds stays: with 10 bytes in it, 5 of plaintext and a 16-byte tag,
        // it grows to 31 and sealing starts at 10. `plaintext` must not point into `out`, since
        // the resize may move the buffer.
        const std::size_t start = out.size();
        out.resize(start + plaintext.size() + kNoiseTagSize);
        unsigned long long written = 0;
        int rc = 0;
        if (suite == NoiseCipherSuite::aesGCM) {
            rc = crypto_aead_aes256gcm_encrypt_afternm(out.data() + start, &written, dataOrEmpty(plaintext),
                                                        plaintext.size(), dataOrEmpty(ad), ad.size(), nullptr,
                                                        nonce.data(), &aes->state);
        } else {
            rc = crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + start, &written, dataOrEmpty(plaintext),
                                                            plaintext.size(), dataOrEmpty(ad), ad.size(), nullptr,
                                                            nonce.data(), raw.data());
        }
        if (rc != 0) {
            out.resize(start);
            throw NoiseError(NoiseErrorCode::invalidArgument, "AEAD refused to seal");
        }
    }

    Bytes open(uint64_t counter, ByteView ad, ByteView ciphertext) const {
        if (ciphertext.size() < kNoiseTagSize) throw NoiseError::invalidSize();
        const auto nonce = noiseNonce(suite, counter);
        Bytes out(ciphertext.size() - kNoiseTagSize);
        unsigned long long written = 0;
        // A message that is a tag alone has no plaintext, and an empty vector's data may be null;
        // scratch gives the call a valid target.
        uint8_t scratch = 0;
        uint8_t* target = out.empty() ? &scratch : out.data();
        int rc = 0;
        if (suite == NoiseCipherSuite::aesGCM) {
            rc = crypto_aead_aes256gcm_decrypt_afternm(target, &written, nullptr, ciphertext.data(), ciphertext.size(),
                                                        dataOrEmpty(ad), ad.size(), nonce.data(), &aes->state);
        } else {
            rc = crypto_aead_chacha20poly1305_ietf_decrypt(target, &written, nullptr, ciphertext.data(),
                                                            ciphertext.size(), dataOrEmpty(ad), ad.size(),
                                                            nonce.data(), raw.data());
        }
        if (rc != 0) throw NoiseError::authenticationFailed();
        return out;
    }
};

std::string_view toString(NoiseCipherSuite suite) {
    return suite == NoiseCipherSuite::aesGCM ? "aesGCM" : "chachaPoly";
}

std::optional<NoiseCipherSuite> noiseCipherSuiteFromString(std::string_view text) {
    if (text == "chachaPoly") return NoiseCipherSuite::chachaPoly;
    if (text == "aesGCM") return NoiseCipherSuite::aesGCM;
    return std::nullopt;
}

bool noiseAESGCMAvailable() {
    static const bool available = [] {
        ensureSodium();
        const bool yes = crypto_aead_aes256gcm_is_available() != 0;
        if (!yes) {
            Log("pairing").notice("[pair] AES-256-GCM is not available on this CPU: the AES suite is neither offered nor chosen");
        }
        return yes;
    }();
    return available;
}

Bytes systemRandomBytes(std::size_t count) {
    ensureSodium();
    Bytes out(count);
    if (count > 0) randombytes_buf(out.data(), count);
    return out;
}

std::array<uint8_t, 12> noiseNonce(NoiseCipherSuite suite, uint64_t counter) {
    std::array<uint8_t, 12> nonce{};
    // Both layouts start with four zero bytes. Counter 0x0102 puts 02 at index 4 and 01 at 5 for
    // ChaCha, but 01 at 10 and 02 at 11 for AES.
    for (int i = 0; i < 8; ++i) {
        const auto byte = static_cast<uint8_t>(counter >> (8 * i));
        if (suite == NoiseCipherSuite::chachaPoly) {
            nonce[4 + i] = byte;  // little-endian
        } else {
            nonce[11 - i] = byte;  // big-endian
        }
    }
    return nonce;
}

Bytes noiseSuiteEncrypt(NoiseCipherSuite suite, ByteView key, uint64_t nonce, ByteView ad, ByteView plaintext) {
    ensureSodium();
    if (key.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    Bytes out;
    NoisePreparedKey(suite, key).seal(nonce, ad, plaintext, out);
    return out;
}

Bytes noiseSuiteDecrypt(NoiseCipherSuite suite, ByteView key, uint64_t nonce, ByteView ad, ByteView ciphertext) {
    ensureSodium();
    if (ciphertext.size() < kNoiseTagSize) throw NoiseError::invalidSize();
    if (key.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    return NoisePreparedKey(suite, key).open(nonce, ad, ciphertext);
}

Bytes sha256(ByteView data) {
    ensureSodium();
    Bytes out(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(out.data(), dataOrEmpty(data), data.size());
    return out;
}

namespace {
// HMAC-SHA-256 of the concatenated `parts` under `key`.
SecretBytes hmacOfParts(ByteView key, std::initializer_list<ByteView> parts) {
    ensureSodium();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, dataOrEmpty(key), key.size());
    // The parts are fed in one after another, so no joined copy of secret input is made that would
    // need wiping.
    for (ByteView part : parts) crypto_auth_hmacsha256_update(&state, dataOrEmpty(part), part.size());
    SecretBytes out(crypto_auth_hmacsha256_BYTES);
    crypto_auth_hmacsha256_final(&state, out.data());
    sodium_memzero(&state, sizeof state);
    return out;
}

ByteView counterByte(const uint8_t& counter) { return ByteView(&counter, 1); }
}  // namespace

SecretBytes hmacSHA256(ByteView key, ByteView message) { return hmacOfParts(key, {message}); }

std::array<SecretBytes, 3> noiseHKDF(ByteView chainingKey, ByteView inputKeyMaterial) {
    static constexpr uint8_t one = 0x01, two = 0x02, three = 0x03;
    // Each output feeds the next: o1 = HMAC(temp, 1), o2 = HMAC(temp, o1 then 2), o3 = HMAC(temp,
    // o2 then 3).
    const SecretBytes temp = hmacSHA256(chainingKey, inputKeyMaterial);
    SecretBytes o1 = hmacOfParts(temp, {counterByte(one)});
    SecretBytes o2 = hmacOfParts(temp, {o1, counterByte(two)});
    SecretBytes o3 = hmacOfParts(temp, {o2, counterByte(three)});
    return {std::move(o1), std::move(o2), std::move(o3)};
}

SecretBytes hkdfSHA256(ByteView salt, ByteView inputKeyMaterial, ByteView info, std::size_t length) {
    // The block counter is one byte and starts at 1, so 255 blocks are the limit; at exactly that
    // length the counter wraps only after the last block.
    if (length > 255 * kNoiseHashSize) throw NoiseError::invalidArgument();
    static const Bytes zeroSalt(kNoiseHashSize, 0);
    const SecretBytes prk = hmacSHA256(salt.empty() ? ByteView(zeroSalt) : salt, inputKeyMaterial);
    SecretBytes out(length);
    SecretBytes t;
    std::size_t filled = 0;
    for (uint8_t i = 1; filled < length; ++i) {
        // For 42 bytes the first round copies 32 and the second 10. t is empty in the first round
        // and holds the previous block afterwards.
        t = hmacOfParts(prk, {t, info, counterByte(i)});
        const std::size_t take = std::min(t.size(), length - filled);
        std::copy_n(t.data(), take, out.data() + filled);
        filled += take;
    }
    return out;
}

SecretBytes noiseDH(ByteView privateKey, ByteView publicKey) {
    ensureSodium();
    if (privateKey.size() != kNoiseKeySize || publicKey.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    SecretBytes shared(crypto_scalarmult_BYTES);
    if (crypto_scalarmult(shared.data(), privateKey.data(), publicKey.data()) != 0) {
        throw NoiseError::invalidPublicKey();
    }
    // A low-order public key leads to an all-zero secret that anyone can predict, so it is refused
    // as invalid.
    if (sodium_is_zero(shared.data(), shared.size())) throw NoiseError::invalidPublicKey();
    return shared;
}

SecretBytes drawSecret(const NoiseRandomSource& random, std::size_t count) {
    Bytes drawn;
    try {
        // Whatever the source throws becomes randomFailure, and a draw of the wrong length is
        // wiped before it is refused.
        drawn = random(count);
    } catch (...) {
        throw NoiseError::randomFailure();
    }
    if (drawn.size() != count) {
        wipeBytes(drawn);
        throw NoiseError::randomFailure();
    }
    return SecretBytes::adopt(std::move(drawn));
}

NoiseKeyPair NoiseKeyPair::fromPrivateKey(ByteView privateKey) {
    ensureSodium();
    if (privateKey.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    NoiseKeyPair pair{SecretBytes(privateKey), Bytes(crypto_scalarmult_BYTES)};
    crypto_scalarmult_base(pair.publicKey.data(), pair.privateKey.data());
    return pair;
}

NoiseKeyPair NoiseKeyPair::generate(const NoiseRandomSource& random) {
    return fromPrivateKey(drawSecret(random, kNoiseKeySize));
}

NoiseCipherState::NoiseCipherState(NoiseCipherSuite s, ByteView k) : suite(s) { setKey(k); }

// The copy has the same key and nonce, so just one of the two may go on encrypting; otherwise a
// nonce is used twice under one key.
NoiseCipherState NoiseCipherState::clone() const {
    NoiseCipherState copy(suite);
    if (key) copy.key = key->clone();
    copy.symmetricKey = symmetricKey;  // immutable once made: shared, not copied
    copy.nonce = nonce;
    return copy;
}

void NoiseCipherState::setKey(ByteView newKey) {
    if (newKey.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    // Built before the members change, so a throw here leaves the old key working. The nonce is
    // not touched: mixKey resets it itself, and after rekey the count goes on.
    auto prepared = std::make_shared<const NoisePreparedKey>(suite, newKey);
    key = SecretBytes(newKey);
    symmetricKey = std::move(prepared);
}

Bytes NoiseCipherState::encryptWithAd(ByteView ad, ByteView plaintext) {
    // The highest nonce is reserved for rekeyedKey.
    if (nonce == kNoiseMaxNonce) throw NoiseError::nonceExhausted();
    // Until a key is set, data passes through as it is and the counter stays.
    if (!key) return Bytes(plaintext.begin(), plaintext.end());
    Bytes out;
    symmetricKey->seal(nonce, ad, plaintext, out);
    ++nonce;
    return out;
}

Bytes NoiseCipherState::decryptWithAd(ByteView ad, ByteView ciphertext) {
    if (nonce == kNoiseMaxNonce) throw NoiseError::nonceExhausted();
    if (!key) return Bytes(ciphertext.begin(), ciphertext.end());
    Bytes out = symmetricKey->open(nonce, ad, ciphertext);
    // Reached only if the tag was right: a damaged message throws above and leaves the counter at
    // the number the next genuine one needs.
    ++nonce;
    return out;
}

void NoiseCipherState::encryptAppending(ByteView plaintext, Bytes& out) {
    if (nonce == kNoiseMaxNonce) throw NoiseError::nonceExhausted();
    if (!key) {
        out.insert(out.end(), plaintext.begin(), plaintext.end());
        return;
    }
    symmetricKey->seal(nonce, {}, plaintext, out);
    ++nonce;
}

SecretBytes NoiseCipherState::rekeyedKey() const {
    if (!key) throw NoiseError::invalidState();
    static const Bytes zeros(kNoiseKeySize, 0);
    Bytes out;
    // Seals a block of zeros under the reserved nonce; the first kNoiseKeySize bytes become the
    // new key and the tag is dropped.
    symmetricKey->seal(kNoiseMaxNonce, {}, zeros, out);
    SecretBytes next(ByteView(out).first(kNoiseKeySize));
    wipeBytes(out);
    return next;
}

void NoiseCipherState::rekey() { setKey(rekeyedKey()); }

NoiseSymmetricState NoiseSymmetricState::init(std::string_view protocolName, NoiseCipherSuite suite) {
    NoiseSymmetricState state{NoiseCipherState(suite), {}, {}};
    const ByteView name(reinterpret_cast<const uint8_t*>(protocolName.data()), protocolName.size());
    // With a 32-byte hash, a 28-byte name gets four zero bytes, a 32-byte name is taken as it is
    // and a longer one is hashed, so h has the same size in each case.
    if (name.size() <= kNoiseHashSize) {
        state.h.assign(name.begin(), name.end());
        state.h.resize(kNoiseHashSize, 0);
    } else {
        state.h = sha256(name);
    }
    state.ck = SecretBytes(state.h);
    return state;
}

void NoiseSymmetricState::mixHash(ByteView data) {
    Bytes joined = h;
    joined.insert(joined.end(), data.begin(), data.end());
    h = sha256(joined);
}

void NoiseSymmetricState::mixKey(ByteView inputKeyMaterial) {
    auto outputs = noiseHKDF(ck, inputKeyMaterial);
    cipher.setKey(outputs[1]);
    ck = std::move(outputs[0]);
    // setKey leaves the counter alone, and both ends have to start a new key at zero.
    cipher.nonce = 0;
}

Bytes NoiseSymmetricState::encryptAndHash(ByteView plaintext) {
    // h goes in as associated data before the ciphertext is mixed into it, which ties the message
    // to everything hashed so far.
    Bytes ciphertext = cipher.encryptWithAd(h, plaintext);
    mixHash(ciphertext);
    return ciphertext;
}

Bytes NoiseSymmetricState::decryptAndHash(ByteView ciphertext) {
    Bytes plaintext = cipher.decryptWithAd(h, ciphertext);
    // Mixes the ciphertext, as the sender did; a failed open throws first and leaves h unchanged.
    mixHash(ciphertext);
    return plaintext;
}

}  // namespace tarnwick
