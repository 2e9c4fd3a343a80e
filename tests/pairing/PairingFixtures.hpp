#pragma once
// Small helpers shared by the pairing tests: configurations, fixed keys and
// driving two links against each other.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "pairing/PairingLink.hpp"
#include "pairing/PairingPolicy.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick::pairingtest {

// The case of the NoiseError that `f` throws (a test failure when none is thrown).
template <class F>
NoiseErrorCode errorOf(F&& f) {
    try {
        f();
    } catch (const NoiseError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no NoiseError thrown";
    return NoiseErrorCode::invalidArgument;
}

// The pairing store failure that `call` throws; nothing when it answers.
inline std::optional<PairingStoreFailure::Case> storeFailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e).kind;
    }
    return std::nullopt;
}

// The packet codes of the pairing exchange: handshake messages and sealed records.
inline constexpr uint8_t kHandshake = 0x50;
inline constexpr uint8_t kRecord = 0x51;

inline NoiseKeyPair fixedKey(uint8_t seed) { return NoiseKeyPair::fromPrivateKey(Bytes(32, seed)); }
inline Bytes transcript(uint8_t fill = 0x5A) { return Bytes(32, fill); }

inline PairingLink::Config config(PairingLink::Role role, uint8_t keySeed, std::string name = "",
                                  NoiseCipherSuite suite = NoiseCipherSuite::chachaPoly) {
    PairingLink::Config c;
    c.role = role;
    c.wireVersion = 2;
    c.suite = suite;
    c.identity = fixedKey(keySeed);
    c.localName = std::move(name);
    c.transcript = transcript();
    return c;
}

// The framed packets in `bytes`, in order (throws on a bad frame).
inline std::vector<MonitorPacket> packetsIn(Bytes bytes) {
    std::vector<MonitorPacket> out;
    while (auto p = nextMonitorPacket(bytes, true)) out.push_back(std::move(*p));
    if (!bytes.empty()) throw std::runtime_error("trailing bytes");
    return out;
}

inline MonitorPacket onlyPacket(const Bytes& bytes) {
    auto packets = packetsIn(bytes);
    if (packets.size() != 1) throw std::runtime_error("expected one packet");
    return packets.front();
}

// Hands one framed packet to `link`.
inline PairingLink::Result deliver(PairingLink& link, const Bytes& framed) {
    auto p = onlyPacket(framed);
    return link.receive(monitorPacketCode(p.type), p.payload);
}

// Runs a first pairing until both sides show the code. Returns the reveal record.
inline void runUntilCode(PairingLink& initiator, PairingLink& responder) {
    const Bytes first = initiator.startPairing();
    auto r1 = deliver(responder, first);
    if (r1.event != PairingLink::Event::none || !r1.reply) throw std::runtime_error("no XX reply");
    auto r2 = deliver(initiator, *r1.reply);
    if (r2.event != PairingLink::Event::none || !r2.reply) throw std::runtime_error("no XX final");
    auto r3 = deliver(responder, *r2.reply);
    if (r3.event != PairingLink::Event::code || !r3.reply) throw std::runtime_error("no reveal");
    auto r4 = deliver(initiator, *r3.reply);
    if (r4.event != PairingLink::Event::code) throw std::runtime_error("no code at the initiator");
}

// Runs a whole first pairing to established on both sides.
inline void runFirstPairing(PairingLink& initiator, PairingLink& responder) {
    runUntilCode(initiator, responder);
    if (responder.confirmLocalCode() != PairingLink::Event::none) throw std::runtime_error("early savePin");
    auto c = deliver(responder, initiator.confirmCode());
    if (c.event != PairingLink::Event::savePin) throw std::runtime_error("no savePin");
    auto d = deliver(initiator, responder.pairingSaved());
    if (d.event != PairingLink::Event::established) throw std::runtime_error("no established");
}

}  // namespace tarnwick::pairingtest
