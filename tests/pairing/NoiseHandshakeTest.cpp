/*
 * Plays both ends of the XX and KK handshakes in one process, passing what one side's writeMessage
 * returns to the other side's readMessage. The sides must take turns, initiator first, because
 * each message moves the state on. When the last message is read, split() gives each side two
 * cipher states, from which a NoiseTransport is built. The tests pin message sizes, the errors for
 * misuse or altered input, and the moment at which both transports change keys.
 */
#include <gtest/gtest.h>

#include "pairing/NoiseHandshake.hpp"
#include "tests/pairing/PairingFixtures.hpp"

using namespace tarnwick;
using tarnwick::pairingtest::errorOf;
using Pattern = NoiseHandshakeState::Pattern;

namespace {

// Filling the whole private key with one byte makes the keys the same on each run.
NoiseKeyPair key(uint8_t seed) { return NoiseKeyPair::fromPrivateKey(Bytes(32, seed)); }

struct Pair {
    NoiseHandshakeState initiator;
    NoiseHandshakeState responder;
};

// Static keys are 1 and 2, ephemeral keys 11 and 12. KK requires each side to hold the other's
// static public key beforehand, whereas XX sends it during the handshake, so none is given. The
// prologues are separate parameters so that a test can make them differ.
Pair make(Pattern pattern, ByteView prologueI = bytesOf("p"), ByteView prologueR = bytesOf("p")) {
    const bool kk = pattern == Pattern::kk;
    return {NoiseHandshakeState::init(pattern, true, NoiseCipherSuite::chachaPoly, prologueI, key(1), key(11),
                                      kk ? std::optional<Bytes>(key(2).publicKey) : std::nullopt),
            NoiseHandshakeState::init(pattern, false, NoiseCipherSuite::chachaPoly, prologueR, key(2), key(12),
                                      kk ? std::optional<Bytes>(key(1).publicKey) : std::nullopt)};
}
}  // namespace

TEST(NoiseHandshakeTest, MessageSizesWithEmptyPayloads) {
    auto xx = make(Pattern::xx);
    const Bytes m0 = xx.initiator.writeMessage({});
    xx.responder.readMessage(m0);
    const Bytes m1 = xx.responder.writeMessage({});
    xx.initiator.readMessage(m1);
    const Bytes m2 = xx.initiator.writeMessage({});
    xx.responder.readMessage(m2);
    EXPECT_EQ(m0.size(), 32u);
    // e (32) + sealed s (48) + the payload's tag (16): the standard Noise size,
    // as the published vectors show.
    EXPECT_EQ(m1.size(), 96u);
    // The sealed static key takes 32 + 16 bytes and the empty payload's tag another 16. Message 0
    // is a bare 32-byte ephemeral key, as no cipher key exists yet.
    EXPECT_EQ(m2.size(), 64u);
    EXPECT_TRUE(xx.initiator.isComplete && xx.responder.isComplete);
    EXPECT_EQ(xx.initiator.handshakeHash(), xx.responder.handshakeHash());

    auto kk = make(Pattern::kk);
    const Bytes k0 = kk.initiator.writeMessage({});
    kk.responder.readMessage(k0);
    const Bytes k1 = kk.responder.writeMessage({});
    kk.initiator.readMessage(k1);
    // KK mixes in the known static keys before the first payload, so even message 0 has a tag: 32
    // + 16.
    EXPECT_EQ(k0.size(), 48u);
    EXPECT_EQ(k1.size(), 48u);

    // Crossed ciphers after Split.
    NoiseTransport a{kk.initiator.split().first, kk.initiator.split().second, {}};
    // split() puts each side's own sending cipher first, so both transports are built in the same
    // order and the initiator's first matches the responder's second.
    NoiseTransport b{kk.responder.split().first, kk.responder.split().second, {}};
    EXPECT_EQ(b.decrypt(a.encrypt(bytesOf("to responder"))), bytesOf("to responder"));
    EXPECT_EQ(a.decrypt(b.encrypt(bytesOf("to initiator"))), bytesOf("to initiator"));
}

TEST(NoiseHandshakeTest, DifferentProloguesFailAtTheFirstEncryptedPayload) {
    // The prologue is hashed into the transcript that each tag authenticates. KK notices the
    // mismatch in message 0, XX only in message 1.
    auto kk = make(Pattern::kk, bytesOf("a"), bytesOf("b"));
    EXPECT_EQ(errorOf([&] { kk.responder.readMessage(kk.initiator.writeMessage({})); }),
              NoiseErrorCode::authenticationFailed);
    EXPECT_TRUE(kk.responder.failed);

    auto xx = make(Pattern::xx, bytesOf("a"), bytesOf("b"));
    xx.responder.readMessage(xx.initiator.writeMessage({}));  // message 0 carries no tag
    EXPECT_EQ(errorOf([&] { xx.initiator.readMessage(xx.responder.writeMessage({})); }),
              NoiseErrorCode::authenticationFailed);
}

TEST(NoiseHandshakeTest, TurnsTruncationAndFailedStates) {
    auto xx = make(Pattern::xx);
    // Calls made out of turn or too early are refused without spoiling the handshake, and the same
    // two objects carry on below.
    EXPECT_EQ(errorOf([&] { xx.responder.writeMessage({}); }), NoiseErrorCode::invalidState);
    EXPECT_FALSE(xx.responder.failed);
    EXPECT_EQ(errorOf([&] { xx.initiator.split(); }), NoiseErrorCode::invalidState);
    const Bytes m0 = xx.initiator.writeMessage({});
    xx.responder.readMessage(m0);
    const Bytes m1 = xx.responder.writeMessage({});
    // After the 32-byte ephemeral key, 47 bytes remain, one short of the 48-byte sealed static
    // key. A failed read is final: even the intact message is refused afterwards.
    EXPECT_EQ(errorOf([&] { xx.initiator.readMessage(ByteView(m1).first(79)); }), NoiseErrorCode::invalidSize);
    EXPECT_TRUE(xx.initiator.failed);
    EXPECT_EQ(errorOf([&] { xx.initiator.readMessage(m1); }), NoiseErrorCode::invalidState);

    auto big = make(Pattern::xx);
    // Message 0 adds 32 bytes to the payload and the limit is 65535, so 65503 fits and 65504 does
    // not. The failure also ends this handshake, hence the new pair for the next case.
    EXPECT_EQ(errorOf([&] { big.initiator.writeMessage(Bytes(65504, 0)); }), NoiseErrorCode::invalidSize);
    EXPECT_TRUE(big.initiator.failed);
    auto fine = make(Pattern::xx);
    EXPECT_EQ(fine.initiator.writeMessage(Bytes(65503, 0)).size(), 65535u);
    auto tooLong = make(Pattern::xx);
    EXPECT_EQ(errorOf([&] { tooLong.responder.readMessage(Bytes(65536, 1)); }), NoiseErrorCode::invalidSize);

    auto badRandom = NoiseHandshakeState::init(Pattern::xx, true, NoiseCipherSuite::chachaPoly, {}, key(1),
                                               std::nullopt, std::nullopt, [](std::size_t) { return Bytes(3, 0); });
    // With no ephemeral key supplied, one is drawn when the message is written, so the bad source
    // shows up here and not in init.
    EXPECT_EQ(errorOf([&] { badRandom.writeMessage({}); }), NoiseErrorCode::randomFailure);
    EXPECT_TRUE(badRandom.failed);

    // KK has only messages 0 and 1. An index past the end yields an empty list, not an error.
    EXPECT_TRUE(NoiseHandshakeState::tokens(Pattern::kk, 2).empty());
    EXPECT_EQ(NoiseHandshakeState::tokens(Pattern::xx, 1).size(), 4u);
}

TEST(NoiseHandshakeTest, TransportRekeysBothSidesAtTheSameMessage) {
    auto kk = make(Pattern::kk);
    kk.responder.readMessage(kk.initiator.writeMessage({}));
    kk.initiator.readMessage(kk.responder.writeMessage({}));
    auto [is, ir] = kk.initiator.split();
    auto [rs, rr] = kk.responder.split();
    // The ciphers are cloned because later transports in this test start again from the same keys
    // at nonce 0.
    NoiseTransport a{is.clone(), ir.clone(), {2, 0}};
    NoiseTransport b{std::move(rs), std::move(rr), {2, 0}};
    const SecretBytes firstKey = a.send.key->clone();
    // Messages 0 and 1 use the first key, and reaching the count of 2 triggers the rekey on each
    // side. If one side switched a message earlier or later, the third message would not open.
    for (int i = 0; i < 2; ++i) b.decrypt(a.encrypt(bytesOf("m")));
    EXPECT_EQ(a.sendRekeys, 1u);
    EXPECT_EQ(b.receiveRekeys, 1u);
    EXPECT_NE(*a.send.key, firstKey);
    EXPECT_EQ(a.send.nonce, 2u);  // the third message uses nonce 2 under the new key
    const Bytes third = a.encrypt(bytesOf("third"));
    EXPECT_EQ(noiseSuiteDecrypt(NoiseCipherSuite::chachaPoly, *a.send.key, 2, {}, third), bytesOf("third"));
    EXPECT_EQ(b.decrypt(third), bytesOf("third"));

    // A count of 0 turns this rekeying off.
    NoiseTransport never{is.clone(), ir.clone(), {0, 0}};
    for (int i = 0; i < 5; ++i) never.encrypt(bytesOf("m"));
    EXPECT_EQ(never.sendRekeys, 0u);

    // This takes over the last copies, so is and ir must not be used after it. With the 16-byte
    // tag, 65519 bytes of text fill the 65535 limit exactly.
    NoiseTransport limits{std::move(is), std::move(ir), {}};
    EXPECT_EQ(limits.encrypt(Bytes(65519, 0)).size(), 65535u);
    EXPECT_EQ(errorOf([&] { limits.encrypt(Bytes(65520, 0)); }), NoiseErrorCode::invalidSize);
    EXPECT_EQ(errorOf([&] { limits.decrypt(Bytes(15, 0)); }), NoiseErrorCode::invalidSize);
    EXPECT_EQ(errorOf([&] { limits.decrypt(Bytes(65536, 0)); }), NoiseErrorCode::invalidSize);
    // Unlike a bare cipher state, a transport without a key refuses to work and does not pass
    // plain bytes through. The 16-byte input is long enough to get past the size check.
    NoiseTransport keyless{NoiseCipherState(), NoiseCipherState(), {}};
    EXPECT_EQ(errorOf([&] { keyless.encrypt(bytesOf("x")); }), NoiseErrorCode::invalidState);
    EXPECT_EQ(errorOf([&] { keyless.decrypt(Bytes(16, 0)); }), NoiseErrorCode::invalidState);
}
