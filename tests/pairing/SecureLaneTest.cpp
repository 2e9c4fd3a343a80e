/*
 * Checks the sealed datagram format and the channel that wraps a pairing link. The lane tests seal
 * records with a fixed key and open them against a replay window, which open changes only on
 * success. The channel test checks the configuration, then takes an initiator channel and a bare
 * responder link through a whole pairing by handing packets across by hand. It follows the
 * visibility of the pairing code on the way and ends with a failure and a close.
 */
#include <gtest/gtest.h>

#include "pairing/SecureChannel.hpp"
#include "pairing/SecureLane.hpp"
#include "tests/pairing/PairingFixtures.hpp"

using namespace tarnwick;
using namespace tarnwick::pairingtest;

namespace {
const Bytes kLaneKey(32, 0x42);
}  // namespace

TEST(SecureLaneTest, RecordLayoutAndSizes) {
    const Bytes record = SecureLane::seal(bytesOf("x"), kLaneKey, 0x0102, NoiseCipherSuite::chachaPoly);
    // Four magic bytes, the suite byte (2 for chachaPoly), three zero bytes, then the counter as
    // eight big-endian bytes.
    EXPECT_EQ(toHex(ByteView(record).first(16)), "544b453102000000" "0000000000000102");
    // 16 header bytes, 1 byte of content and a 16-byte tag make 33. The largest content, 64 bytes,
    // gives 96 in the same way; 65 bytes and empty content are both refused.
    EXPECT_EQ(record.size(), 33u);
    EXPECT_EQ(SecureLane::seal(Bytes(64, 1), kLaneKey, 0, NoiseCipherSuite::chachaPoly).size(), 96u);
    EXPECT_EQ(errorOf([&] { SecureLane::seal(Bytes(65, 1), kLaneKey, 0, NoiseCipherSuite::chachaPoly); }),
              NoiseErrorCode::invalidSize);
    EXPECT_EQ(errorOf([&] { SecureLane::seal({}, kLaneKey, 0, NoiseCipherSuite::chachaPoly); }),
              NoiseErrorCode::invalidSize);
    // AES-GCM is not there on every machine, so its checks run only where it can be used.
    if (noiseAESGCMAvailable()) {
        const Bytes aes = SecureLane::seal(bytesOf("x"), kLaneKey, 5, NoiseCipherSuite::aesGCM);
        EXPECT_EQ(aes[4], 1);
        SecureLane::ReplayWindow w;
        EXPECT_EQ(SecureLane::open(aes, kLaneKey, NoiseCipherSuite::aesGCM, w), bytesOf("x"));
        // A chachaPoly record offered to an aesGCM channel is refused unopened.
        const Bytes chacha = SecureLane::seal(bytesOf("x"), kLaneKey, 6, NoiseCipherSuite::chachaPoly);
        EXPECT_EQ(errorOf([&] { SecureLane::open(chacha, kLaneKey, NoiseCipherSuite::aesGCM, w); }),
                  NoiseErrorCode::protocolViolation);
    }
}

TEST(SecureLaneTest, ReplayWindowRules) {
    const auto suite = NoiseCipherSuite::chachaPoly;
    auto record = [&](uint64_t counter) { return SecureLane::seal(bytesOf("d"), kLaneKey, counter, suite); };
    SecureLane::ReplayWindow w;
    EXPECT_EQ(SecureLane::open(record(0), kLaneKey, suite, w), bytesOf("d"));
    EXPECT_EQ(errorOf([&] { SecureLane::open(record(0), kLaneKey, suite, w); }), NoiseErrorCode::protocolViolation);

    // Bit n of seen stands for the counter highest - n. With highest at 100, counter 37 is 63
    // behind and takes the last bit, while 36 is 64 behind and has none.
    w = SecureLane::ReplayWindow{100, 1};
    EXPECT_TRUE(w.accepts(37));
    EXPECT_FALSE(w.accepts(36));
    SecureLane::open(record(37), kLaneKey, suite, w);
    EXPECT_EQ(w.seen, 1u | (uint64_t{1} << 63));
    EXPECT_EQ(errorOf([&] { SecureLane::open(record(37), kLaneKey, suite, w); }), NoiseErrorCode::protocolViolation);
    EXPECT_EQ(errorOf([&] { SecureLane::open(record(36), kLaneKey, suite, w); }), NoiseErrorCode::protocolViolation);
    // Moving highest up by one shifts seen left by one: the bit for 100 goes from 0 to 1, and the
    // bit for 37 is pushed out of the 64.
    SecureLane::open(record(101), kLaneKey, suite, w);
    EXPECT_EQ(w.highest, 101u);
    EXPECT_EQ(w.seen, 0b11u);  // 101 and 100; 37 fell off the end
    // A jump of 64 leaves no older counter inside the window. It is a case of its own, because C++
    // does not define shifting a 64-bit value by 64.
    SecureLane::open(record(101 + 64), kLaneKey, suite, w);
    EXPECT_EQ(w.seen, 1u);
    EXPECT_EQ(w.highest, 165u);
}

TEST(SecureLaneTest, FailedOpenLeavesTheWindowAlone) {
    const auto suite = NoiseCipherSuite::chachaPoly;
    const Bytes good = SecureLane::seal(bytesOf("pointer"), kLaneKey, 3, suite);
    // Counter 3 is just ahead of this window, so a record accepted by mistake would show as a
    // changed window.
    SecureLane::ReplayWindow w{2, 1};
    const SecureLane::ReplayWindow before = w;
    Bytes flippedTag = good;
    flippedTag.back() ^= 0x80;
    Bytes badMagic = good;
    badMagic[0] = 'X';
    Bytes reserved = good;
    reserved[6] = 1;
    // The first case keeps 32 bytes, which is header and tag size with no content, one short of
    // the smallest record. The last one is well formed and fails only at the tag.
    const std::pair<Bytes, NoiseErrorCode> cases[] = {
        {Bytes(good.begin(), good.begin() + 32), NoiseErrorCode::invalidSize},
        {badMagic, NoiseErrorCode::invalidSize},
        {reserved, NoiseErrorCode::protocolViolation},
        {flippedTag, NoiseErrorCode::authenticationFailed},
    };
    for (const auto& [record, code] : cases) {
        EXPECT_EQ(errorOf([&] { SecureLane::open(record, kLaneKey, suite, w); }), code);
        EXPECT_EQ(w, before);
    }
    EXPECT_EQ(SecureLane::open(good, kLaneKey, suite, w), bytesOf("pointer"));
    EXPECT_EQ(w.highest, 3u);
}

TEST(SecureChannelTest, ConfigurationChecksAndCodeVisibility) {
    auto c = config(PairingLink::Role::initiator, 1);
    // Each refused configuration has one bad value or pair, and the fields before it are put back
    // first. Version 1 is refused with aesGCM but accepted with chachaPoly, so the last failure
    // comes from the combination.
    c.transcript = Bytes(31, 0);
    EXPECT_EQ(errorOf([&] { SecureChannel ch(c); }), NoiseErrorCode::invalidArgument);
    c.transcript = transcript();
    c.wireVersion = 3;
    EXPECT_EQ(errorOf([&] { SecureChannel ch(c); }), NoiseErrorCode::invalidArgument);
    c.wireVersion = 1;
    c.suite = NoiseCipherSuite::aesGCM;
    EXPECT_EQ(errorOf([&] { SecureChannel ch(c); }), NoiseErrorCode::invalidArgument);
    c.suite = NoiseCipherSuite::chachaPoly;
    EXPECT_NO_THROW(SecureChannel ch(c));

    SecureChannel channel(config(PairingLink::Role::initiator, 1));
    auto rc = config(PairingLink::Role::responder, 2);
    rc.pairingWindowOpen = true;
    PairingLink responder(rc);
    auto first = channel.withLink([](PairingLink& l) { return l.startPairing(); });
    auto r1 = deliver(responder, first);
    auto p2 = onlyPacket(*r1.reply);
    auto r2 = channel.receive(0x50, p2.payload);
    auto r3 = deliver(responder, *r2.reply);
    // The initiator has sent its third message by now, but there is no code to show until the
    // responder's reveal in p4 has been received.
    EXPECT_FALSE(channel.pairingCode());
    auto p4 = onlyPacket(*r3.reply);
    EXPECT_EQ(channel.receive(0x51, p4.payload).event, PairingLink::Event::code);
    EXPECT_EQ(channel.pairingCode(), formatPairingCode(*responder.sas));
    deliver(responder, channel.withLink([](PairingLink& l) { return l.confirmCode(); }));
    // Confirming on this side does not hide the code: it stays until the pairing is established.
    EXPECT_EQ(channel.pairingCode(), formatPairingCode(*responder.sas));
    responder.confirmLocalCode();
    auto done = onlyPacket(responder.pairingSaved());
    EXPECT_EQ(channel.receive(0x51, done.payload).event, PairingLink::Event::established);
    EXPECT_FALSE(channel.pairingCode());

    // A thrown link error becomes failed with the error recorded.
    auto garbage = channel.receive(0x51, Bytes(40, 0));
    EXPECT_EQ(garbage.event, PairingLink::Event::failed);
    channel.withLink([](PairingLink& l) {
        EXPECT_EQ(l.state, PairingLink::State::closed);
        ASSERT_TRUE(l.error);
        EXPECT_EQ(l.error->code(), NoiseErrorCode::authenticationFailed);
    });
    // The second close must do no harm. After it, the lane key, the handshake hash and the code
    // are all gone from the link.
    channel.close();
    channel.close();
    channel.withLink([](PairingLink& l) {
        EXPECT_FALSE(l.laneSendKey);
        EXPECT_FALSE(l.handshakeHash);
        EXPECT_FALSE(l.sas);
    });
}
