/*
 * Checks the primitives under the Noise handshake: HKDF, nonce layout, cipher and symmetric
 * states, rekeying, X25519 key agreement and suite names. Expected values are either fixed vectors
 * or are rebuilt with the stateless functions, so a state object's result can be compared with a
 * separate calculation. Errors are caught through errorOf and compared by code. Tests that loop
 * over suites() cover AES-GCM only where noiseAESGCMAvailable() reports it.
 */
#include <gtest/gtest.h>

#include "pairing/NoiseCipher.hpp"
#include "tests/pairing/PairingFixtures.hpp"

using namespace tarnwick;
using tarnwick::pairingtest::errorOf;

namespace {
Bytes hex(std::string_view text) { return fromHex(text).value(); }

// Both ends are included. The counter is an int because a uint8_t would wrap from 255 to 0 and the
// loop would never end for range(0xb0, 0xff), which yields 80 bytes.
Bytes range(uint8_t first, uint8_t last) {
    Bytes out;
    for (int b = first; b <= last; ++b) out.push_back(static_cast<uint8_t>(b));
    return out;
}


std::vector<NoiseCipherSuite> suites() {
    std::vector<NoiseCipherSuite> out{NoiseCipherSuite::chachaPoly};
    if (noiseAESGCMAvailable()) out.push_back(NoiseCipherSuite::aesGCM);
    return out;
}
}  // namespace

TEST(NoiseCipherTest, HkdfFollowsRfc5869) {
    // The fields follow the order ikm, salt, info, but hkdfSHA256 takes the salt first. Keep this
    // in mind when adding a case.
    struct Case {
        Bytes ikm, salt, info;
        std::size_t length;
        const char* okm;
    };
    // The lengths are not multiples of the 32-byte hash, so the last block must be cut: 42 is 32 +
    // 10, and 82 is 32 + 32 + 18.
    const Case cases[] = {
        {Bytes(22, 0x0b), range(0x00, 0x0c), range(0xf0, 0xf9), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b"
         "8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {Bytes(22, 0x0b), {}, {}, 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(hkdfSHA256(c.salt, c.ikm, c.info, c.length)), c.okm);
    }
    // A missing salt must act like 32 zero bytes. HKDF numbers its blocks with one byte, so the
    // longest output is 255 * 32 = 8160 bytes, and 8161 would need a 256th block.
    const Bytes ikm = bytesOf("key material");
    EXPECT_EQ(hkdfSHA256({}, ikm, bytesOf("x"), 32), hkdfSHA256(Bytes(32, 0), ikm, bytesOf("x"), 32));
    EXPECT_EQ(hkdfSHA256({}, ikm, {}, 8160).size(), 8160u);
    EXPECT_EQ(errorOf([&] { hkdfSHA256({}, ikm, {}, 8161); }), NoiseErrorCode::invalidArgument);
}

// Both forms are four zero bytes followed by the 64-bit counter, big-endian for AES-GCM and
// little-endian for ChaChaPoly. Counter 1 therefore lands in the last byte or in the fifth.
TEST(NoiseCipherTest, NonceForms) {
    EXPECT_EQ(toHex(noiseNonce(NoiseCipherSuite::aesGCM, 1)), "000000000000000000000001");
    EXPECT_EQ(toHex(noiseNonce(NoiseCipherSuite::chachaPoly, 1)), "000000000100000000000000");
}

TEST(NoiseCipherTest, CipherStateWithoutKeyPassesBytesThrough) {
    NoiseSymmetricState sym = NoiseSymmetricState::init("Noise_KK_25519_AESGCM_SHA256", NoiseCipherSuite::chachaPoly);
    // Before a key is set, the text comes back unchanged and no nonce is used up, but h still
    // absorbs it, so the transcript covers unencrypted data too.
    const Bytes before = sym.h;
    EXPECT_EQ(sym.encryptAndHash(bytesOf("abc")), bytesOf("abc"));
    EXPECT_EQ(sym.cipher.nonce, 0u);
    EXPECT_NE(sym.h, before);

    // This state has no key either, yet the nonce limit is checked before the pass-through.
    // rekey() reports the missing key instead.
    NoiseCipherState exhausted;
    exhausted.nonce = kNoiseMaxNonce;
    EXPECT_EQ(errorOf([&] { exhausted.encryptWithAd({}, bytesOf("x")); }), NoiseErrorCode::nonceExhausted);
    EXPECT_EQ(errorOf([&] { exhausted.decryptWithAd({}, bytesOf("x")); }), NoiseErrorCode::nonceExhausted);
    EXPECT_EQ(errorOf([&] { exhausted.rekey(); }), NoiseErrorCode::invalidState);
}

// Names of up to 32 bytes are zero-padded and longer ones hashed. The three names have 28, 32 and
// 40 bytes, so both sides of the boundary are covered. ck starts out equal to h.
TEST(NoiseCipherTest, InitializeSymmetricPadsOrHashesTheName) {
    auto short28 = NoiseSymmetricState::init("Noise_XX_25519_AESGCM_SHA256", NoiseCipherSuite::aesGCM);
    Bytes expected = bytesOf("Noise_XX_25519_AESGCM_SHA256");
    expected.resize(32, 0);
    EXPECT_EQ(short28.h, expected);
    EXPECT_EQ(short28.ck, expected);
    auto exact32 = NoiseSymmetricState::init("Noise_XX_25519_ChaChaPoly_SHA256", NoiseCipherSuite::chachaPoly);
    EXPECT_EQ(exact32.h, bytesOf("Noise_XX_25519_ChaChaPoly_SHA256"));
    auto longer = NoiseSymmetricState::init("Noise_XXfallback_25519_ChaChaPoly_SHA256", NoiseCipherSuite::chachaPoly);
    EXPECT_EQ(longer.h, sha256(bytesOf("Noise_XXfallback_25519_ChaChaPoly_SHA256")));
}

TEST(NoiseCipherTest, DecryptChecksSizeTagAndKeepsNonceOnFailure) {
    for (auto suite : suites()) {
        SCOPED_TRACE(std::string(toString(suite)));
        const Bytes key(32, 7);
        NoiseCipherState sender(suite, key);
        NoiseCipherState receiver(suite, key);
        // Fifteen bytes cannot hold the 16-byte tag. This refusal must not use up nonce 0, which
        // the next message needs.
        EXPECT_EQ(errorOf([&] { receiver.decryptWithAd({}, Bytes(15, 0)); }), NoiseErrorCode::invalidSize);

        const Bytes empty = sender.encryptWithAd(bytesOf("ad"), {});
        ASSERT_EQ(empty.size(), 16u);
        EXPECT_TRUE(receiver.decryptWithAd(bytesOf("ad"), empty).empty());

        // This message is sealed under nonce 1. If the failed attempt advanced the receiver to 2,
        // the genuine message would no longer open and the two sides would stay out of step.
        Bytes genuine = sender.encryptWithAd({}, bytesOf("hello"));
        Bytes forged = genuine;
        forged.back() ^= 1;
        EXPECT_EQ(errorOf([&] { receiver.decryptWithAd({}, forged); }), NoiseErrorCode::authenticationFailed);
        EXPECT_EQ(receiver.nonce, 1u);
        EXPECT_EQ(receiver.decryptWithAd({}, genuine), bytesOf("hello"));
        EXPECT_EQ(receiver.nonce, 2u);
    }
}

TEST(NoiseCipherTest, RekeyChangesKeyButNotNonce) {
    for (auto suite : suites()) {
        NoiseCipherState a(suite, Bytes(32, 1));
        // A nonzero nonce makes a reset to 0 visible.
        a.nonce = 7;
        // The copy must be taken before rekey() replaces the key, as the expected value below is
        // derived from it.
        const SecretBytes oldKey = a.key->clone();
        a.rekey();
        EXPECT_NE(*a.key, oldKey);
        EXPECT_EQ(a.nonce, 7u);
        const Bytes sealed = a.encryptWithAd({}, bytesOf("m"));
        EXPECT_EQ(noiseSuiteDecrypt(suite, *a.key, 7, {}, sealed), bytesOf("m"));
        // The new key is the first 32 bytes of ENCRYPT(old key, 2^64-1, "", zeros).
        Bytes expected = noiseSuiteEncrypt(suite, oldKey, kNoiseMaxNonce, {}, Bytes(32, 0));
        // Sealing 32 bytes gives 48, and the cut drops the 16-byte tag.
        expected.resize(32);
        EXPECT_EQ(*a.key, expected);
    }
}

TEST(NoiseCipherTest, DiffieHellmanAndKeyPairs) {
    const auto a = NoiseKeyPair::fromPrivateKey(range(0, 31));
    const auto b = NoiseKeyPair::generate();
    EXPECT_EQ(noiseDH(a.privateKey, b.publicKey), noiseDH(b.privateKey, a.publicKey));
    // Input of the right length that is no usable public key has its own code, while wrong
    // lengths, 31 and 33 bytes here, give invalidArgument.
    EXPECT_EQ(errorOf([&] { noiseDH(a.privateKey, Bytes(32, 0)); }), NoiseErrorCode::invalidPublicKey);
    EXPECT_EQ(errorOf([&] { noiseDH(a.privateKey, Bytes(31, 9)); }), NoiseErrorCode::invalidArgument);
    EXPECT_EQ(errorOf([&] { NoiseKeyPair::fromPrivateKey(Bytes(33, 1)); }), NoiseErrorCode::invalidArgument);
    // A random source that returns too few bytes and one that throws must both surface as
    // randomFailure, so callers handle a single code.
    EXPECT_EQ(errorOf([&] { NoiseKeyPair::generate([](std::size_t) { return Bytes(31, 1); }); }),
              NoiseErrorCode::randomFailure);
    EXPECT_EQ(errorOf([&] {
                  NoiseKeyPair::generate([](std::size_t) -> Bytes { throw std::runtime_error("no entropy"); });
              }),
              NoiseErrorCode::randomFailure);
    // RFC 7748 section 6.1 key pair.
    const auto alice = NoiseKeyPair::fromPrivateKey(hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
    // The agreement check above would still pass if both sides shared the same mistake. A known
    // pair rules that out.
    EXPECT_EQ(toHex(alice.publicKey), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}

TEST(NoiseCipherTest, SuiteNamesRoundTrip) {
    for (auto suite : {NoiseCipherSuite::chachaPoly, NoiseCipherSuite::aesGCM}) {
        EXPECT_EQ(noiseCipherSuiteFromString(toString(suite)), suite);
    }
    // An unknown name gives an empty result, and a shortened one is not accepted.
    EXPECT_FALSE(noiseCipherSuiteFromString("aes"));
}
