#include "pairing/NoiseCipher.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "platform/Log.hpp"

namespace tarnwick {

namespace {

void ensureSodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) throw NoiseError(NoiseErrorCode::randomFailure, "crypto library unavailable");
        return true;
    }();
    (void)ready;
}

struct alignas(16) AesContext {
    crypto_aead_aes256gcm_state state;
};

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

struct NoisePreparedKey {
    NoiseCipherSuite suite;
    std::array<uint8_t, kNoiseKeySize> raw{};
    std::unique_ptr<AesContext> aes;

    NoisePreparedKey(NoiseCipherSuite s, ByteView key) : suite(s) {
        std::copy(key.begin(), key.end(), raw.begin());
        if (suite == NoiseCipherSuite::aesGCM) {
            requireAES();
            aes = std::make_unique<AesContext>();
            crypto_aead_aes256gcm_beforenm(&aes->state, raw.data());
        }
    }
    ~NoisePreparedKey() { sodium_memzero(raw.data(), raw.size()); }

    // Appends ciphertext and tag of `plaintext` to `out`.
    void seal(uint64_t counter, ByteView ad, ByteView plaintext, Bytes& out) const {
        const auto nonce = noiseNonce(suite, counter);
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

Bytes hmacSHA256(ByteView key, ByteView message) {
    ensureSodium();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, dataOrEmpty(key), key.size());
    crypto_auth_hmacsha256_update(&state, dataOrEmpty(message), message.size());
    Bytes out(crypto_auth_hmacsha256_BYTES);
    crypto_auth_hmacsha256_final(&state, out.data());
    sodium_memzero(&state, sizeof state);
    return out;
}

std::array<Bytes, 3> noiseHKDF(ByteView chainingKey, ByteView inputKeyMaterial) {
    const Bytes temp = hmacSHA256(chainingKey, inputKeyMaterial);
    const Bytes o1 = hmacSHA256(temp, Bytes{0x01});
    Bytes m2 = o1;
    m2.push_back(0x02);
    const Bytes o2 = hmacSHA256(temp, m2);
    Bytes m3 = o2;
    m3.push_back(0x03);
    return {o1, o2, hmacSHA256(temp, m3)};
}

Bytes hkdfSHA256(ByteView salt, ByteView inputKeyMaterial, ByteView info, std::size_t length) {
    if (length > 255 * kNoiseHashSize) throw NoiseError::invalidArgument();
    const Bytes zeroSalt(kNoiseHashSize, 0);
    const Bytes prk = hmacSHA256(salt.empty() ? ByteView(zeroSalt) : salt, inputKeyMaterial);
    Bytes out;
    out.reserve(length + kNoiseHashSize);
    Bytes t;
    for (uint8_t i = 1; out.size() < length; ++i) {
        Bytes message = t;
        message.insert(message.end(), info.begin(), info.end());
        message.push_back(i);
        t = hmacSHA256(prk, message);
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(length);
    return out;
}

Bytes noiseDH(ByteView privateKey, ByteView publicKey) {
    ensureSodium();
    if (privateKey.size() != kNoiseKeySize || publicKey.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    Bytes shared(crypto_scalarmult_BYTES);
    if (crypto_scalarmult(shared.data(), privateKey.data(), publicKey.data()) != 0) {
        throw NoiseError::invalidPublicKey();
    }
    if (sodium_is_zero(shared.data(), shared.size())) throw NoiseError::invalidPublicKey();
    return shared;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

NoiseKeyPair NoiseKeyPair::fromPrivateKey(ByteView privateKey) {
    ensureSodium();
    if (privateKey.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    NoiseKeyPair pair{Bytes(privateKey.begin(), privateKey.end()), Bytes(crypto_scalarmult_BYTES)};
    crypto_scalarmult_base(pair.publicKey.data(), pair.privateKey.data());
    return pair;
}

NoiseKeyPair NoiseKeyPair::generate(const NoiseRandomSource& random) {
    Bytes privateKey;
    try {
        privateKey = random(kNoiseKeySize);
    } catch (...) {
        throw NoiseError::randomFailure();
    }
    if (privateKey.size() != kNoiseKeySize) throw NoiseError::randomFailure();
    return fromPrivateKey(privateKey);
}

NoiseCipherState::NoiseCipherState(NoiseCipherSuite s, ByteView k) : suite(s) { setKey(k); }

void NoiseCipherState::setKey(ByteView newKey) {
    if (newKey.size() != kNoiseKeySize) throw NoiseError::invalidArgument();
    auto prepared = std::make_shared<const NoisePreparedKey>(suite, newKey);
    key = Bytes(newKey.begin(), newKey.end());
    symmetricKey = std::move(prepared);
}

Bytes NoiseCipherState::encryptWithAd(ByteView ad, ByteView plaintext) {
    if (nonce == kNoiseMaxNonce) throw NoiseError::nonceExhausted();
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

void NoiseCipherState::rekey() {
    if (!key) throw NoiseError::invalidState();
    const Bytes zeros(kNoiseKeySize, 0);
    Bytes out;
    symmetricKey->seal(kNoiseMaxNonce, {}, zeros, out);
    out.resize(kNoiseKeySize);
    setKey(out);
}

NoiseSymmetricState NoiseSymmetricState::init(std::string_view protocolName, NoiseCipherSuite suite) {
    NoiseSymmetricState state{NoiseCipherState(suite), {}, {}};
    const ByteView name(reinterpret_cast<const uint8_t*>(protocolName.data()), protocolName.size());
    if (name.size() <= kNoiseHashSize) {
        state.h.assign(name.begin(), name.end());
        state.h.resize(kNoiseHashSize, 0);
    } else {
        state.h = sha256(name);
    }
    state.ck = state.h;
    return state;
}

void NoiseSymmetricState::mixHash(ByteView data) {
    Bytes joined = h;
    joined.insert(joined.end(), data.begin(), data.end());
    h = sha256(joined);
}

void NoiseSymmetricState::mixKey(ByteView inputKeyMaterial) {
    auto outputs = noiseHKDF(ck, inputKeyMaterial);
    ck = outputs[0];
    cipher.setKey(outputs[1]);
    cipher.nonce = 0;
}

Bytes NoiseSymmetricState::encryptAndHash(ByteView plaintext) {
    Bytes ciphertext = cipher.encryptWithAd(h, plaintext);
    mixHash(ciphertext);
    return ciphertext;
}

Bytes NoiseSymmetricState::decryptAndHash(ByteView ciphertext) {
    Bytes plaintext = cipher.decryptWithAd(h, ciphertext);
    mixHash(ciphertext);
    return plaintext;
}

}  // namespace tarnwick
